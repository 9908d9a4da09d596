#pragma once
// What an interrupted run left behind: new files under the save's own name pattern (safe_save.h)
// that never took their sheet's place.

#include <functional>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "run/folder_run.h"

namespace tvx {

// Removes what an interrupted run left in a folder just listed: files under the saver's own
// name pattern, untouched for a while (a run that is writing one right now changes it every
// moment). One whose sheet is not there is kept: a replace that failed halfway may have left it
// as the only copy of that sheet.
// Each is told to `notice` with its path (`prefix` + its name); a dry run removes none and says
// which it would remove. `backupSuffix`: a backup's copy is written under a name made from the
// backup's (the sheet's name and the suffix).
void RemoveLeftovers(FolderHandle& folder, const std::string& prefix,
                     const std::vector<FolderEntry>& entries, bool dryRun,
                     const std::string& backupSuffix,
                     const std::function<void(RunNotice::Kind, const std::string&)>& notice);

}  // namespace tvx
