#pragma once
// Rewriting a file in place without ever destroying it: the new content goes into a new file in
// the same folder, which takes the original's permission bits, owner and times and then replaces
// the original by one rename. Until that rename the original is untouched; after any failure the
// new file is removed and the original stays exactly as it was.

#include <functional>
#include <string>

namespace tvx {

class FileSystem;

// Fills the file at the path it is given, which exists and is empty, by opening it for writing
// through the file system it is given (the open hands over the file already created, so it is not
// opened twice); raises on any failure.
using FileWriter = std::function<void(const std::string& newPath, FileSystem& files)>;

// Replaces the file at `path` with what `write` produces. A symbolic link is followed: its target
// is replaced and the link stays a link. Raises IoError for a failing step of its own and lets
// the writer's errors through; either way the original is unchanged and the new file is gone.
// Returns the folder that holds the replaced file: the new content is on the disk already, and
// FileSystem::SyncFolder on that folder makes the rename itself durable. Until then a crash leaves
// the old or the new content, both whole; a run syncs each folder once, after its last file.
std::string SaveInPlace(FileSystem& files, const std::string& path, const FileWriter& write);

}  // namespace tvx
