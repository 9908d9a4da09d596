#pragma once
// The folder a run keeps the originals of the sheets it replaces in, when they are not kept
// beside the sheets (BackupPolicy::Folder): the folders below it are made as backups need them,
// each through its parent's handle, so no name exchanged meanwhile can lead a backup elsewhere.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/file_system.h"

namespace tvx {

// Writes a backup's content and metadata into `copy`, open and empty; raises IoError (or another
// error, which passes through) on failure. It neither syncs nor closes.
using BackupFiller = std::function<void(FileHandle& copy)>;

// A copied backup, made where it cannot be a hard link: written whole under a hidden temporary
// name in `folder` (one a later run takes for a leftover), filled by `fill`, forced to the disk,
// and only then given the first free name of `names` (which gives the candidate for each number
// from `firstNumber` to `lastNumber`), never over anything: a hard link to it where the file
// system has them, else a rename that does not replace. So no name a user sees ever holds a cut
// backup, whatever stops the run. `made` gets the name; the caller forces the folder to the disk.
// Returns the failure's code (kFileExists when every name was taken, kNameTooLong when a name had
// no room); the temporary is gone then, and nothing else changed.
int CopyBackup(FolderHandle& folder, const std::string& name,
               const std::function<std::string(int)>& names, int firstNumber, int lastNumber,
               const BackupFiller& fill, std::string& made);

// The name among those `names` gives for 0, 1, ... that is the very file `original` (its other
// link, made by a run that stopped before its rename): the names are looked at in turn up to the
// first free one, as a run takes them. Empty when none is.
std::string FindOwnBackup(FolderHandle& folder, const std::function<std::string(int)>& names,
                          int lastNumber, const FileInfo& original);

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
  // An existing folder reached for the first time loses the copies of backups that a stopped run
  // cut, once they are quiet for ten minutes and their backup is there (so no copy is the only
  // one). Raises IoError when one cannot be made or opened; a file or link in the place of one
  // fails. The last folder reached is held, so the sheets of one folder cost no further calls. Not
  // for two threads at once.
  std::shared_ptr<FolderHandle> Reach(const std::vector<std::string>& steps);
  // The same without making anything: null (with the code) where a folder is missing.
  std::shared_ptr<FolderHandle> Find(const std::vector<std::string>& steps, int& code);

 private:
  std::shared_ptr<FolderHandle> Step(FolderHandle& parent, const std::string& name);
  // Whether the folder is new to the tree.
  bool Remember(FolderHandle& folder);

  std::shared_ptr<FolderHandle> root_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> held_;  // device and inode
  std::vector<std::string> lastSteps_;
  std::shared_ptr<FolderHandle> last_;
  // Copies of backups cut by a stopped run are removed from the folders reached (not in a dry
  // run, which makes nothing).
  bool sweep_ = false;
};

}  // namespace tvx
