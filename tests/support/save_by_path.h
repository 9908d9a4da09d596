#pragma once
// Saving a sheet in place by its path, for tests that set up their files by name; the run itself
// saves every file through the folder handle it read it through.

#include <string>

#include "base/file_system.h"
#include "run/safe_save.h"

namespace tvx {

// Writes what `write` produces into a new file beside the file at `path` (beside the target of a
// symbolic link, which stays a link) and hands it back pending. `loaded` describes the file as
// the run read it (FileHandle::Stat on the descriptor it read). Raises LeftAloneError when the
// file changed since or has several names, IoError for a failing step of its own, and lets the
// writer's errors through; in every case no new file is left.
PendingSave PrepareSave(FileSystem& files, const std::string& path, const FileInfo& loaded,
                        const FileWriter& write);
// PrepareSave up to the writing: the new file is there, still empty, for PendingSave::Write. The
// folder is found by the path, links resolved.
PendingSave OpenSave(FileSystem& files, const std::string& path, const FileInfo& loaded);
// PrepareSave and Commit in one.
void SaveInPlace(FileSystem& files, const std::string& path, const FileInfo& loaded,
                 const FileWriter& write);

}  // namespace tvx
