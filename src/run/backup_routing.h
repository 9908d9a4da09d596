#pragma once
// Where the originals go when they are kept in a folder of their own (--backup-dir): each below a
// folder named as the path the user gave, at the path below it that the protocol shows. A sheet
// file given by itself goes straight into the backup folder.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "run/backup_tree.h"
#include "run/run_result.h"
#include "run/safe_save.h"

namespace tvx {

class BackupRouting {
 public:
  // Opens or makes (unless `dryRun`, which keeps none) the backup folder of `backup` through
  // `files`, the real file system even in a dry run: the failure to, if any. Without a backup
  // folder asked for, routes nothing.
  std::optional<RunFailure> Open(FileSystem& files, const BackupPolicy& backup, bool dryRun);

  // The backups of the start folder `start`'s sheets go below a folder of its own name in the
  // backup folder; "." and ".." are named by their real path (`real`, when known, else asked of
  // `files`).
  void BeginFolder(const std::string& start, const std::string& real, FileSystem& files);
  // The backup of the sheet file `path`, given by itself, goes straight into the backup folder,
  // under its own name.
  void BeginFile(const std::string& path);

  // Where the original of the sheet at `path` (below the path begun) goes: beside it (an empty
  // place) unless a backup folder is open.
  BackupPlace PlaceOf(const std::string& path) const;
  // Whether `folder` is the backup folder, which a walk never enters.
  bool Holds(const FileInfo& folder) const { return tree_ != nullptr && tree_->Holds(folder); }

 private:
  std::unique_ptr<BackupTree> tree_;
  bool dryRun_ = false;
  // The folders below the backup folder's that the backups of the path begun go to, and where the
  // part of a sheet's path below that path begins.
  std::vector<std::string> steps_;
  std::size_t from_ = 0;
};

}  // namespace tvx
