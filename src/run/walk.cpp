#include "run/walk.h"

#include <algorithm>
#include <utility>

#include "base/ascii.h"
#include "base/os_codes.h"
#include "base/paths.h"
#include "run/leftovers.h"

namespace tvx {
namespace {

using Kind = ProtocolEvent::Kind;
using Reason = ProtocolEvent::Reason;

}  // namespace

EntryType TypeOf(const FileInfo& info) {
  return info.IsLink      ? EntryType::Link
         : info.IsFolder  ? EntryType::Folder
         : info.IsRegular ? EntryType::Regular
                          : EntryType::Other;
}

Walk::Walk(FileSystem& files, const RunOptions& options, std::size_t keptFolders, WalkSink& sink)
    : files_(files),
      options_(options),
      sink_(sink),
      cache_(files, keptFolders, [this](const std::string& path) { ExchangedLine(path); }) {}

void Walk::Begin(const std::string& start, std::shared_ptr<FolderHandle> handle,
                 std::string inside) {
  folderTestFrom_ = start.size();
  beneath_ = std::make_unique<BeneathStart>(handle, std::move(inside));
  auto node = std::make_shared<FolderNode>();
  node->Path = start;
  cache_.Begin(std::move(node), std::move(handle));
}

int Walk::ListStart(const FileInfo& info) {
  if (!visited_.insert({info.Device, info.Inode}).second)
    return oscode::kOk;
  const std::shared_ptr<FolderNode>& start = cache_.Start();
  return List(start, *cache_.HeldOpen(start), start->Path);
}

void Walk::ListAhead(std::size_t most) {
  listedAhead_ = std::make_unique<FoldersListedAhead>(most);
}

void Walk::Step() {
  const WalkEntry entry = std::move(work_.front());
  work_.pop_front();
  switch (WhatOf(entry)) {
    case What::Sheet:
      HandleSheetFile(entry);
      break;
    case What::Folder:
      EnterFolder(entry);
      break;
    case What::Passed:
      break;
  }
}

Walk::What Walk::WhatOf(const WalkEntry& entry) const {
  if (options_.Excluded && options_.Excluded(entry.Name()))
    return What::Passed;
  if (IsSheetFileName(entry.Path))
    return What::Sheet;
  if (entry.Path.find('.', folderTestFrom_) != std::string::npos)
    return What::Passed;
  return entry.Type != EntryType::Regular && entry.Type != EntryType::Other ? What::Folder
                                                                            : What::Passed;
}

int Walk::List(const std::shared_ptr<FolderNode>& node, FolderHandle& folder,
               const std::string& shown, std::vector<FolderEntry>* listed) {
  sink_.Listing(shown, listed != nullptr);
  std::vector<FolderEntry> entries;
  if (listed != nullptr) {
    entries = std::move(*listed);
  } else if (const int code = folder.List(entries); code != oscode::kOk) {
    return code;
  }
  // In the order of the names' bytes, not the file system's: a tree gives one protocol on
  // every disk and share, and saved protocols compare between machines.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.Name < b.Name; });
  for (FolderEntry& entry : entries) {
    work_.push_back(WalkEntry{node->Path + entry.Name, node, entry.Type, nextTurn_++});
    // Only a folder the listing names as one: a link is looked at by the walk first.
    if (listedAhead_ != nullptr && entry.Type == EntryType::Folder &&
        WhatOf(work_.back()) == What::Folder) {
      listedAhead_->Expect(
          work_.back().Turn, [this, node] { return cache_.HeldOpen(node); }, entry.Name);
    }
  }
  // Nothing changes after a failed save, leftovers included.
  if (sink_.MayChange())
    RemoveLeftovers(
        folder, node->Path, entries, options_.DryRun, options_.Backup.Suffix,
        [this](RunNotice::Kind what, const std::string& path) { sink_.Notice(what, path); });
  return oscode::kOk;
}

void Walk::EnterFolder(const WalkEntry& entry) {
  std::optional<FoldersListedAhead::Listing> ahead;
  if (listedAhead_ != nullptr)
    ahead = listedAhead_->Take(entry.Turn);
  int code = oscode::kOk;
  const std::shared_ptr<FolderHandle> parent = cache_.Reach(entry.Folder, code);
  if (parent == nullptr) {
    // A parent exchanged was named already, one gone took this folder with it.
    if (code != oscode::kOk && !oscode::IsGone(code))
      NotEntered(entry.Path, code);
    return;
  }
  const std::string name = entry.Name();
  EntryType type = entry.Type;
  if (type == EntryType::Unknown) {
    FileInfo info;
    code = parent->Stat(name, info);
    if (code != oscode::kOk) {
      if (!oscode::IsGone(code))
        NotEntered(entry.Path, code);
      return;
    }
    type = TypeOf(info);
    if (type == EntryType::Regular || type == EntryType::Other)
      return;
  }
  auto node = std::make_shared<FolderNode>();
  node->Path = WithTrailingSeparator(entry.Path);
  std::shared_ptr<FolderHandle> folder;
  if (type == EntryType::Link) {
    const LinkTarget target = Follow(entry, parent, *node);
    switch (target.What) {
      case LinkTarget::Kind::Outside:
        sink_.Tell(ProtocolEvent::Of(Kind::NotEntered, entry.Path, Reason::LinkOutside));
        return;
      case LinkTarget::Kind::Failed:
        NotEntered(entry.Path, target.Code);
        return;
      case LinkTarget::Kind::Missing:  // a link to nothing lists nothing
      case LinkTarget::Kind::File:
        return;
      case LinkTarget::Kind::Folder:
        break;
    }
    folder = target.Folder;
  } else {
    folder = ahead ? ahead->Folder : parent->OpenFolder(name, code);
    if (folder == nullptr) {
      // Gone since the listing, which is no failure; a folder that became a link or a file
      // meanwhile was exchanged, and no link is followed in its place.
      if (const int now = NowAFolder(*parent, name, code); now != oscode::kOk) {
        if (!oscode::IsGone(now))
          ExchangedLine(entry.Path);
        return;
      }
      NotEntered(entry.Path, code);
      return;
    }
    node->Parent = entry.Folder;
    node->Steps = {name};
  }
  FileInfo info;
  if (ahead)
    info = ahead->Info;
  else
    code = folder->StatFolder(info);
  if (code != oscode::kOk) {
    NotEntered(entry.Path, code);
    return;
  }
  // The backups are no sheets to convert; their folder is named, so that no sheets kept there by
  // the user pass in silence.
  if (sink_.IsBackupFolder(info)) {
    sink_.Tell(ProtocolEvent::Of(Kind::NotEntered, entry.Path, Reason::BackupFolder));
    return;
  }
  // A folder reached again (a link back up the tree) is not listed twice, so the walk always
  // ends.
  if (!visited_.insert({info.Device, info.Inode}).second)
    return;
  node->Device = info.Device;
  node->Inode = info.Inode;
  cache_.KeepOpen(node, folder);
  if (const int listed = List(node, *folder, entry.Path, ahead ? &ahead->Entries : nullptr);
      listed != oscode::kOk) {
    NotEntered(entry.Path, listed);
  }
}

void Walk::NotEntered(const std::string& path, int code) {
  sink_.Tell(UnreadEvent(Kind::NotEntered, path, code));
}

void Walk::ExchangedLine(const std::string& path) {
  sink_.Tell(ProtocolEvent::Of(Kind::NotEntered, path, Reason::Exchanged));
}

LinkTarget Walk::Follow(const WalkEntry& entry, const std::shared_ptr<FolderHandle>& folder,
                        FolderNode& node) {
  if (options_.FollowLinks)
    return FollowAnywhere(entry.Path, node);
  LinkTarget target = beneath_->Resolve(folder, cache_.RouteOf(*entry.Folder), entry.Name());
  node.Parent = cache_.Start();
  node.Steps = target.Where;
  return target;
}

LinkTarget Walk::FollowAnywhere(const std::string& path, FolderNode& node) {
  LinkTarget target;
  const auto failed = [&target](int code) {
    target.What = oscode::IsGone(code) ? LinkTarget::Kind::Missing : LinkTarget::Kind::Failed;
    target.Code = code;
    return target;
  };
  std::string real;
  if (const int code = files_.RealPath(path, real); code != oscode::kOk)
    return failed(code);
  if (const int code = files_.Stat(real, target.Info); code != oscode::kOk)
    return failed(code);
  int code = oscode::kOk;
  if (target.Info.IsFolder) {
    target.What = LinkTarget::Kind::Folder;
    target.Folder = files_.OpenFolder(real, code);
    node.Absolute = real;
  } else {
    std::string folder;
    SplitLastName(real, folder, target.Name);
    target.What = LinkTarget::Kind::File;
    target.Folder = files_.OpenFolder(folder, code);
  }
  return target.Folder != nullptr ? target : failed(code);
}

void Walk::HandleSheetFile(const WalkEntry& entry) {
  SheetPlace place;
  place.Name = entry.Name();
  place.Type = entry.Type;
  place.Folder = cache_.Reach(entry.Folder, place.Code);
  if (place.Folder == nullptr && place.Code == oscode::kOk)
    return;  // in a folder exchanged meanwhile, named already
  if (place.Folder != nullptr && place.Type == EntryType::Unknown) {
    // Only where the listing does not say: a link must be known before anything is opened.
    FileInfo info;
    if (place.Folder->Stat(place.Name, info) == oscode::kOk)
      place.Type = TypeOf(info);
  }
  if (place.Folder != nullptr && place.Type == EntryType::Link) {
    FolderNode unused;
    LinkTarget target = Follow(entry, place.Folder, unused);
    switch (target.What) {
      case LinkTarget::Kind::Outside:
        sink_.Tell(ProtocolEvent::Of(Kind::LeftAlone, entry.Path, Reason::LinkOutside));
        return;
      case LinkTarget::Kind::Missing:
        place.Dangling = true;
        break;
      case LinkTarget::Kind::Failed:
        place.Folder = nullptr;
        place.Code = target.Code;
        break;
      case LinkTarget::Kind::Folder:
        place.Type = EntryType::Folder;
        break;
      case LinkTarget::Kind::File:
        // The sheet where it lives, through that folder's handle; the link stays a link.
        place.Folder = std::move(target.Folder);
        place.Name = std::move(target.Name);
        place.Type = target.Info.IsRegular ? EntryType::Regular : EntryType::Other;
        break;
    }
  }
  sink_.TakeUp(entry.Path, entry.Folder->Path, std::move(place));
}

}  // namespace tvx
