/*
 * Opens listed folders again on demand and keeps the handles used last in a short list, newest
 * first. Reach climbs from a node to the nearest folder still open, then steps down again,
 * checking device and inode before it keeps a handle. A failure or an exchange is marked in the
 * node, and a later climb that comes to the mark stops there. Begin must come first, as the climb
 * needs the start node.
 */
#include "run/folder_cache.h"

#include <algorithm>
#include <vector>

#include "base/paths.h"

namespace tvx {

FolderCache::FolderCache(FileSystem& files, std::size_t most,
                         std::function<void(const std::string& path)> exchanged)
    : files_(files), most_(most), exchanged_(std::move(exchanged)) {}

void FolderCache::Begin(std::shared_ptr<FolderNode> start, std::shared_ptr<FolderHandle> handle) {
  start_ = std::move(start);
  startHandle_ = std::move(handle);
}

std::shared_ptr<FolderHandle> FolderCache::HeldOpen(const std::shared_ptr<FolderNode>& node) {
  if (node->Exchanged || node->LostCode != oscode::kOk)
    return nullptr;
  return node == start_ ? startHandle_ : KeptHandle(*node);
}

Route FolderCache::RouteOf(const FolderNode& node) const {
  if (node.Parent == nullptr)
    return {};
  Route route = RouteOf(*node.Parent);
  route.insert(route.end(), node.Steps.begin(), node.Steps.end());
  return route;
}

std::shared_ptr<FolderHandle> FolderCache::Reach(const std::shared_ptr<FolderNode>& node,
                                                 int& code) {
  code = oscode::kOk;
  std::vector<std::shared_ptr<FolderNode>> down;  // deepest first
  std::shared_ptr<FolderHandle> handle;
  // Each chain must end at the start node or at one with Absolute set: a parent is not tested for
  // null.
  for (std::shared_ptr<FolderNode> at = node;; at = at->Parent) {
    if (at->Exchanged || at->LostCode != oscode::kOk) {
      // For an exchanged folder LostCode is still kOk, which is how the caller tells it from a
      // failure.
      code = at->LostCode;
      return nullptr;
    }
    if (at == start_) {
      handle = startHandle_;
      break;
    }
    if ((handle = KeptHandle(*at)) != nullptr)
      break;
    if (!at->Absolute.empty()) {
      handle = files_.OpenFolder(at->Absolute, code);
      if (handle == nullptr) {
        at->LostCode = code;
        return nullptr;
      }
      if (!StillThere(*at, *handle, code))
        return nullptr;
      KeepOpen(at, handle);
      break;
    }
    down.push_back(at);
  }
  for (auto it = down.rbegin(); it != down.rend(); ++it) {
    FolderNode& next = **it;
    for (const std::string& step : next.Steps) {
      std::shared_ptr<FolderHandle> inner = handle->OpenFolder(step, code);
      if (inner == nullptr) {
        // The failed open alone does not tell why: a folder still there or gone is lost with a
        // code, anything else in its place counts as exchanged.
        const int now = NowAFolder(*handle, step, code);
        if (now == oscode::kOk || oscode::IsGone(now)) {
          next.LostCode = now == oscode::kOk ? code : now;
        } else {
          Exchanged(next);
          code = oscode::kOk;
        }
        return nullptr;
      }
      handle = std::move(inner);
    }
    if (!StillThere(next, *handle, code))
      return nullptr;
    // Parents are kept before their children, so the deepest ends up newest, and a sibling can
    // begin at the shared parent while that is held.
    KeepOpen(*it, handle);
  }
  return handle;
}

bool FolderCache::StillThere(FolderNode& node, FolderHandle& handle, int& code) {
  FileInfo info;
  code = handle.StatFolder(info);
  if (code != oscode::kOk) {
    node.LostCode = code;
    return false;
  }
  if (info.Device == node.Device && info.Inode == node.Inode)
    return true;
  Exchanged(node);
  code = oscode::kOk;
  return false;
}

void FolderCache::Exchanged(FolderNode& node) {
  node.Exchanged = true;
  std::string shown = node.Path;
  if (shown.size() > 1 && IsPathSeparator(shown.back()))
    shown.pop_back();
  exchanged_(shown);
}

std::shared_ptr<FolderHandle> FolderCache::KeptHandle(const FolderNode& node) {
  // Comparing addresses works because the list owns its nodes: none can be freed and its address
  // used again while listed.
  const auto it = std::find_if(kept_.begin(), kept_.end(),
                               [&node](const auto& kept) { return kept.first.get() == &node; });
  if (it == kept_.end())
    return nullptr;
  // Being looked up counts as use. splice relinks the entry without moving it, so `it` stays
  // valid.
  kept_.splice(kept_.begin(), kept_, it);
  return it->second;
}

void FolderCache::KeepOpen(std::shared_ptr<FolderNode> node, std::shared_ptr<FolderHandle> handle) {
  if (KeptHandle(*node) != nullptr)
    return;
  kept_.emplace_front(std::move(node), std::move(handle));
  // One entry was added, so at most one is over; a handle let go here stays open for whoever still
  // shares it.
  if (kept_.size() > most_)
    kept_.pop_back();
}

int NowAFolder(FolderHandle& parent, const std::string& name, int code) {
  if (oscode::CodeClass(code) == oscode::kFileNotFound)
    return code;
  FileInfo now;
  const int stat = parent.Stat(name, now);
  // A Stat that fails for another reason proves no exchange, so the open's own failure stands.
  if (stat != oscode::kOk)
    return oscode::IsGone(stat) ? stat : oscode::kOk;
  return now.IsFolder ? oscode::kOk : oscode::kAccessDenied;
}

}  // namespace tvx
