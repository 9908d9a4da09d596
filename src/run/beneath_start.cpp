/*
 * Takes a link's path one name at a time, keeping the open folder, its route from the start folder
 * and the queue of names to come in step. A link's text goes to the front of that queue, so a link
 * met on the way needs no recursion. An absolute text is cut to its part below the real path and
 * begins again at the start handle. Success and failure alike come back as a LinkTarget.
 */
#include "run/beneath_start.h"

#include <deque>
#include <utility>
#include <vector>

#include "base/os_codes.h"
#include "base/paths.h"

namespace tvx {
namespace {

bool IsAbsolute(const std::string& path) {
  if (!path.empty() && IsPathSeparator(path.front()))
    return true;
  // "C:\..." on Windows.
  return kPathSeparator == '\\' && path.size() >= 2 && path[1] == ':';
}

LinkTarget Ended(LinkTarget::Kind what, int code = oscode::kOk) {
  LinkTarget target;
  target.What = what;
  target.Code = code;
  return target;
}

LinkTarget FailedWith(int code) {
  return Ended(oscode::IsGone(code) ? LinkTarget::Kind::Missing : LinkTarget::Kind::Failed, code);
}

}  // namespace

BeneathStart::BeneathStart(std::shared_ptr<FolderHandle> start, std::string realPath)
    : start_(std::move(start)), realPath_(std::move(realPath)) {
  // Below looks for a separator right after this prefix, so none may be left at its end; a bare
  // root keeps its one.
  while (realPath_.size() > 1 && IsPathSeparator(realPath_.back()))
    realPath_.pop_back();
}

bool BeneathStart::Below(const std::string& path, std::string& rest) const {
  // Under a root start folder the test further down would turn "/usr" away, as the character after
  // "/" is no separator.
  if (realPath_.size() == 1 && IsPathSeparator(realPath_.front())) {
    rest = path;
    return true;
  }
  if (!path.starts_with(realPath_))
    return false;
  if (path.size() > realPath_.size() && !IsPathSeparator(path[realPath_.size()]))
    return false;  // "/tree-other" is not below "/tree"
  // "/tree/a" leaves "/a", and "/tree" itself leaves nothing. Only text is compared: "/tree/../x"
  // passes too, and Resolve turns it away at the "..".
  rest = path.substr(realPath_.size());
  return true;
}

std::shared_ptr<FolderHandle> BeneathStart::Open(const Route& route, int& code) const {
  code = oscode::kOk;
  std::shared_ptr<FolderHandle> folder = start_;
  for (const std::string& name : route) {
    folder = folder->OpenFolder(name, code);
    if (folder == nullptr)
      return nullptr;
  }
  return folder;
}

LinkTarget BeneathStart::Resolve(const std::shared_ptr<FolderHandle>& folder, Route where,
                                 const std::string& name) const {
  std::shared_ptr<FolderHandle> current = folder;
  std::deque<std::string> rest{name};
  // Counted over all texts together, the first link included: the 40th is still followed, the 41st
  // ends the walk.
  int links = 0;
  while (!rest.empty()) {
    const std::string step = std::move(rest.front());
    rest.pop_front();
    if (step == ".")
      continue;
    int code = oscode::kOk;
    if (step == "..") {
      if (where.empty())
        return Ended(LinkTarget::Kind::Outside);
      // Back from the start rather than through "..": a folder moved meanwhile has another "..".
      where.pop_back();
      current = Open(where, code);
      if (current == nullptr)
        return FailedWith(code);
      continue;
    }
    FileInfo info;
    code = current->Stat(step, info);
    if (code != oscode::kOk)
      return FailedWith(code);
    if (info.IsLink) {
      // A loop of links leads nowhere, like a link to nothing.
      if (++links > kMaxLinks)
        return Ended(LinkTarget::Kind::Missing, oscode::kOther);
      std::string text;
      code = current->ReadLink(step, text);
      if (code != oscode::kOk)
        return FailedWith(code);
      if (text.empty())
        return Ended(LinkTarget::Kind::Missing, oscode::kFileNotFound);
      if (IsAbsolute(text)) {
        std::string below;
        if (!Below(text, below))
          return Ended(LinkTarget::Kind::Outside);
        text = std::move(below);
        // Handle and route must go back together, as ".." reopens by the route alone; the names
        // after the link stay queued.
        current = start_;
        where.clear();
      }
      const std::vector<std::string> names = NamesOf(text);
      // With "d" still to come, a link to "b/c" makes the queue b, c, d. A relative text goes on
      // from the folder that holds the link, so handle and route stay.
      rest.insert(rest.begin(), names.begin(), names.end());
      continue;
    }
    if (rest.empty() && !info.IsFolder) {
      LinkTarget target = Ended(LinkTarget::Kind::File);
      target.Folder = std::move(current);
      target.Where = std::move(where);
      target.Name = step;
      target.Info = info;
      return target;
    }
    if (!info.IsFolder)
      return Ended(LinkTarget::Kind::Missing, oscode::kPathNotFound);
    std::shared_ptr<FolderHandle> next = current->OpenFolder(step, code);
    if (next == nullptr)
      return FailedWith(code);
    current = std::move(next);
    where.push_back(step);
  }
  // The steps ended at a folder: the last one named, or one reached by "." or "..".
  LinkTarget target = Ended(LinkTarget::Kind::Folder);
  // Asked of the handle, since after "." or ".." there is no name to look up in a parent.
  if (const int code = current->StatFolder(target.Info); code != oscode::kOk)
    return FailedWith(code);
  target.Folder = std::move(current);
  target.Where = std::move(where);
  return target;
}

}  // namespace tvx
