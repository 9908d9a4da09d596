/*
 * Goes once through a folder's listing and deals with new files that never took their sheet's
 * place, both in the folder itself and in staging folders below it. Whether a sheet is there is
 * judged from the listing alone; a file's age is asked of the file system just before it is
 * removed.
 */
#include "run/leftovers.h"

#include <algorithm>
#include <ctime>
#include <string_view>

#include "base/os_codes.h"
#include "run/safe_save.h"
#include "run/staging_folder.h"

namespace tvx {

void RemoveLeftovers(FolderHandle& folder, const std::string& prefix,
                     const std::vector<FolderEntry>& entries, bool dryRun,
                     const std::string& backupSuffix,
                     const std::function<void(RunNotice::Kind, const std::string&)>& notice) {
  constexpr std::time_t kQuietSeconds = 10 * 60;
  // New-file names do not count as sheets, so one leftover cannot vouch for another.
  const auto stagedSheetThere = [&entries](std::string_view newName) {
    return std::any_of(entries.begin(), entries.end(), [&](const auto& other) {
      return !IsNewFileName(other.Name) && IsNewFileOf(newName, other.Name);
    });
  };
  for (const FolderEntry& entry : entries) {
    // A staging folder a crashed run left: its files are leftovers of the sheets in this folder.
    if (IsStagingFolderName(entry.Name) &&
        (entry.Type == EntryType::Folder || entry.Type == EntryType::Unknown)) {
      RemoveStagingLeftovers(
          folder, entry.Name, stagedSheetThere, !dryRun, kQuietSeconds,
          [&](StagedLeftover what, const std::string& file) {
            notice(what == StagedLeftover::Removed       ? RunNotice::Kind::LeftoverRemoved
                   : what == StagedLeftover::ToBeRemoved ? RunNotice::Kind::LeftoverToBeRemoved
                                                         : RunNotice::Kind::LeftoverKeptNoSheet,
                   prefix + entry.Name + "/" + file);
          });
      continue;
    }
    // An Unknown type passes here, since the Stat below settles whether it is a regular file.
    if (!IsNewFileName(entry.Name) ||
        (entry.Type != EntryType::Regular && entry.Type != EntryType::Unknown)) {
      continue;
    }
    const bool ownerThere = std::any_of(entries.begin(), entries.end(), [&](const auto& other) {
      // With the suffix ".bak", a new file made from "a.bak" belongs to the sheet "a", even when
      // no "a.bak" is listed.
      return !IsNewFileName(other.Name) && (IsNewFileOf(entry.Name, other.Name) ||
                                            IsNewFileOf(entry.Name, other.Name + backupSuffix));
    });
    if (!ownerThere) {
      notice(RunNotice::Kind::LeftoverKeptNoSheet, prefix + entry.Name);
      continue;
    }
    FileInfo info;
    // At time 10000 a file changed at 9400 goes and one changed at 9401 stays, without a notice.
    if (folder.Stat(entry.Name, info) != oscode::kOk || !info.IsRegular ||
        info.ChangeTime.tv_sec > std::time(nullptr) - kQuietSeconds) {
      continue;
    }
    if (dryRun) {
      notice(RunNotice::Kind::LeftoverToBeRemoved, prefix + entry.Name);
    } else if (folder.Remove(entry.Name) == oscode::kOk) {
      notice(RunNotice::Kind::LeftoverRemoved, prefix + entry.Name);
    }
  }
}

}  // namespace tvx
