#pragma once
// The folder a run keeps the originals of the sheets it replaces in, when they are not kept
// beside the sheets (BackupPolicy::Folder): the folders below it are made as backups need them,
// each through its parent's handle, so no name exchanged meanwhile can lead a backup elsewhere.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/file_system.h"

namespace tvx {

class BackupTree {
 public:
  // Opens the folder at `path`, making it, and the folders missing above it, first. Raises
  // IoError when it cannot be had. `make`: false leaves a missing folder missing (a dry run), and
  // the tree is then empty (Holds nothing, Reach fails).
  BackupTree(FileSystem& files, const std::string& path, bool make);

  // Whether `folder` is this tree's folder or one it made or reached below it: a walk passes over
  // those, or it would take the backups for sheets.
  bool Holds(const FileInfo& folder) const;

  // The folder `steps` below the tree's, each made where it is missing (and its parent forced to
  // the disk, so the backup's way there survives a crash), and opened without following a link.
  // Raises IoError when one cannot be made or opened; a file or link in the place of one fails.
  // The last folder reached is held, so the sheets of one folder cost no further calls. Not for
  // two threads at once.
  std::shared_ptr<FolderHandle> Reach(const std::vector<std::string>& steps);

 private:
  std::shared_ptr<FolderHandle> Step(FolderHandle& parent, const std::string& name);
  void Remember(FolderHandle& folder);

  std::shared_ptr<FolderHandle> root_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> held_;  // device and inode
  std::vector<std::string> lastSteps_;
  std::shared_ptr<FolderHandle> last_;
};

}  // namespace tvx
