#include "window/sheet_count.h"

#include <memory>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/file_system.h"
#include "base/os_codes.h"

namespace tvx::window {

namespace {

bool IsSheetName(const std::string& name) {
  return IsSheetFileName(name);
}

// A listed folder and the folders in it still to be entered.
struct Listed {
  std::unique_ptr<FolderHandle> Folder;
  std::vector<std::string> Below;
};

// Counts the sheet names in `folder` and notes the folders in it a run would enter.
bool ListInto(std::unique_ptr<FolderHandle> folder, std::vector<FolderEntry>& entries,
              std::int64_t& count, std::vector<Listed>& path) {
  entries.clear();
  if (folder == nullptr || folder->List(entries) != oscode::kOk)
    return false;
  Listed listed{std::move(folder), {}};
  for (FolderEntry& entry : entries) {
    if (IsSheetName(entry.Name)) {
      ++count;
    } else if (entry.Name.find('.') == std::string::npos &&
               (entry.Type == EntryType::Folder || entry.Type == EntryType::Unknown)) {
      // An unknown entry that is a file fails to open as a folder and counts nothing.
      listed.Below.push_back(std::move(entry.Name));
    }
  }
  path.push_back(std::move(listed));
  return true;
}

}  // namespace

std::optional<std::int64_t> CountSheetFiles(FileSystem& files, const std::string& startFolder,
                                            const std::atomic<bool>& stop,
                                            std::atomic<std::int64_t>* soFar) {
  std::int64_t count = 0;
  std::vector<FolderEntry> entries;
  // Depth first, each folder opened from its parent's handle: no path is looked up again, and
  // only the folders on the way down to the one listed are held open.
  std::vector<Listed> path;
  int code = oscode::kOk;
  if (stop.load() || !ListInto(files.OpenFolder(startFolder, code), entries, count, path))
    return std::nullopt;
  while (!path.empty()) {
    if (stop.load())
      return std::nullopt;
    if (soFar != nullptr)
      soFar->store(count, std::memory_order_relaxed);
    Listed& top = path.back();
    if (top.Below.empty()) {
      path.pop_back();
      continue;
    }
    const std::string name = std::move(top.Below.back());
    top.Below.pop_back();
    // One that cannot be entered is the run's to name.
    ListInto(top.Folder->OpenFolder(name, code), entries, count, path);
  }
  return count;
}

}  // namespace tvx::window
