#pragma once
// A start folder opened once, for a count of its sheet files before a run and for the run that
// follows: both go through the one handle, so whatever its name is made to lead to in between
// (another folder renamed into its place, a link), they see the folder that was opened, and the
// run refuses to begin when the name no longer leads there.

#include <memory>
#include <string>

#include "base/file_system.h"
#include "run/folder_run.h"

namespace tvx {

struct StartFolder {
  std::string Path;  // as the run is given it, with a separator at its end
  // Null when it could not be opened, with the code; shared by a count and the run, which may
  // list it at the same time: its listings take turns.
  std::shared_ptr<FolderHandle> Handle;
  int Code = 0;
  // Its path with every link resolved when it was opened: links below it are followed only
  // beneath it. Empty when every link is followed.
  std::string Inside;
  // Opened for a dry run: nothing is changed through it.
  bool DryRun = false;
};

// Opens the start folder `path` (a separator at its end) through `files`, following the links in
// the path, and finds the real path below which links are followed (`inside`), unless every link
// is. Returns 0, or the code of the step that failed; never raises.
int OpenStartHandle(FileSystem& files, const std::string& path, bool followLinks,
                    std::unique_ptr<FolderHandle>& handle, std::string& inside);

// Opens the folder `path` (a separator at its end) as a run with `options` would: following the
// links in the path, which the user named, and for a dry run through a file system that writes
// nothing. Never raises for a failure of the file system: Handle is then null and Code tells it.
std::shared_ptr<const StartFolder> OpenStartFolder(FileSystem& files, const std::string& path,
                                                   const RunOptions& options);

}  // namespace tvx
