#pragma once
// The walk of a run: from a start folder, breadth first (a folder's own files before those of its
// subfolders), each folder's entries in the order of their names' bytes, so that a tree gives one
// protocol on every file system. Each folder is opened from its parent's handle without following
// a link and listed through it; below the start folder, a folder whose path holds a "." (".svn",
// "old.versions") is not entered, a folder listed already in the run is not listed again, and a
// link is followed only beneath the start folder unless every link is. What the walk finds it
// hands to the run (WalkSink): each sheet file with the place to read and save it, and the events
// of what it does not enter.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/file_system.h"
#include "run/beneath_start.h"
#include "run/folder_cache.h"
#include "run/folder_run.h"
#include "run/folders_listed_ahead.h"
#include "run/protocol_event.h"
#include "run/sheet_conversion.h"

namespace tvx {

EntryType TypeOf(const FileInfo& info);

// What the walk hands on to the run it walks for, and asks of it.
class WalkSink {
 public:
  virtual ~WalkSink() = default;
  // An event of the walk's own: a folder not entered, a link out of the folder.
  virtual void Tell(ProtocolEvent event) = 0;
  // The sheet file at `path`, in the folder shown as `shownFolder`, read and saved at `place`.
  virtual void TakeUp(const std::string& path, const std::string& shownFolder,
                      SheetPlace place) = 0;
  // The folder shown as `shown` is listed now (`ahead`: it was listed ahead of the walk).
  virtual void Listing(const std::string& shown, bool ahead) = 0;
  // Whether the walk may change anything (remove what an interrupted run left behind): not
  // after a file failed to be saved, nor in a walk that only counts.
  virtual bool MayChange() const = 0;
  // Whether `folder` is the run's backup folder, which is never walked.
  virtual bool IsBackupFolder(const FileInfo& folder) const = 0;
  // What became of a new file an interrupted run left behind.
  virtual void Notice(RunNotice::Kind what, const std::string& path) = 0;
};

class Walk {
 public:
  // Holds up to `keptFolders` folders open besides the start folder (folder_cache.h).
  Walk(FileSystem& files, const RunOptions& options, std::size_t keptFolders, WalkSink& sink);

  // The walk from the start folder `start` (ending in a separator), open as `handle`; links lead
  // only below `inside`, its real path, unless every link is followed.
  void Begin(const std::string& start, std::shared_ptr<FolderHandle> handle, std::string inside);
  // Lists the start folder, which `info` describes, unless it was listed already in this run
  // (named twice, or below another); returns the code of a failure to list it.
  int ListStart(const FileInfo& info);
  // On a file server: up to `most` folders are opened and listed ahead of the walk, beside it.
  void ListAhead(std::size_t most);

  // Whether every entry listed is taken up.
  bool Done() const { return work_.empty(); }
  // Takes up the next entry: hands on a sheet file, enters a folder, or passes over the entry.
  void Step();

 private:
  // One entry of a listed folder, waiting its turn.
  struct WalkEntry {
    std::string Path;  // as the protocol shows it
    std::shared_ptr<FolderNode> Folder;
    EntryType Type = EntryType::Unknown;
    std::uint64_t Turn = 0;  // its place in the walk

    std::string Name() const { return Path.substr(Folder->Path.size()); }
  };

  // What the walk makes of an entry: a sheet file to take up, a folder to enter (or what may be
  // one), or neither.
  enum class What { Sheet, Folder, Passed };
  What WhatOf(const WalkEntry& entry) const;
  // Lists the folder at `node` through its handle, unless it was listed ahead (`listed`),
  // appending its entries to the work list; returns the code of a folder that cannot be listed,
  // which adds no entries.
  int List(const std::shared_ptr<FolderNode>& node, FolderHandle& folder, const std::string& shown,
           std::vector<FolderEntry>* listed = nullptr);
  void EnterFolder(const WalkEntry& entry);
  void HandleSheetFile(const WalkEntry& entry);
  // A folder that holds sheets nobody will see converted must not pass in silence.
  void NotEntered(const std::string& path, int code);
  void ExchangedLine(const std::string& path);
  // Where the link `entry` leads. Unless every link is followed, only beneath the start folder and
  // through handles; `node` learns how to reach a folder it leads to again.
  LinkTarget Follow(const WalkEntry& entry, const std::shared_ptr<FolderHandle>& folder,
                    FolderNode& node);
  // Every link followed, the platform resolving the path, as the user asked for.
  LinkTarget FollowAnywhere(const std::string& path, FolderNode& node);

  FileSystem& files_;
  const RunOptions& options_;
  WalkSink& sink_;
  // The "." test of a folder looks at the path past the start folder's, so that the start
  // folder's own path is not held against the folders below it.
  std::size_t folderTestFrom_ = 0;
  std::unique_ptr<BeneathStart> beneath_;
  FolderCache cache_;
  std::deque<WalkEntry> work_;
  std::uint64_t nextTurn_ = 0;
  // On a file server, the folders ahead of the walk, opened and listed beside it.
  std::unique_ptr<FoldersListedAhead> listedAhead_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> visited_;
};

}  // namespace tvx
