#include "run/leftovers.h"

#include <algorithm>
#include <ctime>

#include "base/os_codes.h"
#include "run/safe_save.h"

namespace tvx {

void RemoveLeftovers(FolderHandle& folder, const std::string& prefix,
                     const std::vector<FolderEntry>& entries, bool dryRun,
                     const std::string& backupSuffix,
                     const std::function<void(RunNotice::Kind, const std::string&)>& notice) {
  constexpr std::time_t kQuietSeconds = 10 * 60;
  for (const FolderEntry& entry : entries) {
    if (!IsNewFileName(entry.Name) ||
        (entry.Type != EntryType::Regular && entry.Type != EntryType::Unknown)) {
      continue;
    }
    const bool sheetThere = std::any_of(entries.begin(), entries.end(), [&](const auto& other) {
      return !IsNewFileName(other.Name) && (IsNewFileOf(entry.Name, other.Name) ||
                                            IsNewFileOf(entry.Name, other.Name + backupSuffix));
    });
    if (!sheetThere) {
      notice(RunNotice::Kind::LeftoverKeptNoSheet, prefix + entry.Name);
      continue;
    }
    FileInfo info;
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
