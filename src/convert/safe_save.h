#pragma once
// Rewriting a file in place without ever destroying it: the new content goes into a new file in
// the same folder, which takes the original's permission bits, owner and times and then replaces
// the original by one rename. Until that rename the original is untouched; after any failure the
// new file is removed and the original stays exactly as it was.

#include <functional>
#include <memory>
#include <string>

#include "base/file_system.h"

namespace tvx {

// Fills the new file, open and empty, without closing it; raises on any failure. Syncing and
// closing are the save's: only it knows when the content must be on the disk.
using FileWriter = std::function<void(FileHandle& out)>;

// A new file written beside the original and not yet in its place. Commit forces it to the disk,
// gives it the original's owner, permission bits and times and renames it over the original;
// Abandon removes it. One that is destroyed while still pending is abandoned, so the original
// stays as it was whatever happens in between.
class PendingSave {
 public:
  PendingSave(FileSystem& files, std::string newPath, std::string target, const FileInfo& original,
              std::unique_ptr<FileHandle> handle);
  PendingSave(PendingSave&& other) noexcept;
  PendingSave& operator=(PendingSave&& other) = delete;
  PendingSave(const PendingSave&) = delete;
  PendingSave& operator=(const PendingSave&) = delete;
  ~PendingSave();

  // Raises IoError for a failing step; the new file is then removed and the original unchanged.
  // Returns the folder that holds the replaced file: the new content is on the disk already, and
  // FileSystem::SyncFolder on that folder makes the rename itself durable. Until then a crash
  // leaves the old or the new content, both whole.
  std::string Commit();
  void Abandon();
  const std::string& NewPath() const { return newPath_; }
  const std::string& Target() const { return target_; }

 private:
  void KeepOwner();

  FileSystem* files_;
  std::string newPath_;
  std::string target_;
  FileInfo original_;
  std::unique_ptr<FileHandle> handle_;
  bool pending_ = true;
};

// Writes what `write` produces into a new file beside the file at `path` (beside the target of a
// symbolic link, which stays a link) and hands it back pending. Raises IoError for a failing step
// of its own and lets the writer's errors through; either way the new file is gone.
PendingSave PrepareSave(FileSystem& files, const std::string& path, const FileWriter& write);

// PrepareSave and Commit in one.
std::string SaveInPlace(FileSystem& files, const std::string& path, const FileWriter& write);

}  // namespace tvx
