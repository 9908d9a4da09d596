#include "window/sheet_count.h"

#include <vector>

#include "base/file_system.h"
#include "base/os_codes.h"

namespace tvx::window {

namespace {

bool IsSheetName(const std::string& name) {
  constexpr std::string_view kSuffix = ".tvx";
  if (name.size() < kSuffix.size())
    return false;
  for (std::size_t i = 0; i < kSuffix.size(); ++i) {
    char c = name[name.size() - kSuffix.size() + i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i])
      return false;
  }
  return true;
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/')
    path += '/';
  return path;
}

}  // namespace

std::optional<std::int64_t> CountSheetFiles(FileSystem& files, const std::string& startFolder,
                                            const std::atomic<bool>& stop) {
  std::int64_t count = 0;
  // Folders by path, one open at a time, so a deep tree holds no handles open.
  std::vector<std::string> pending{WithSlash(startFolder)};
  bool first = true;
  std::vector<FolderEntry> entries;
  while (!pending.empty()) {
    if (stop.load())
      return std::nullopt;
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    int code = oscode::kOk;
    const std::unique_ptr<FolderHandle> handle = files.OpenFolder(folder, code);
    entries.clear();
    if (handle == nullptr || handle->List(entries) != oscode::kOk) {
      if (first)
        return std::nullopt;
      continue;  // the run will say what it cannot enter
    }
    first = false;
    for (const FolderEntry& entry : entries) {
      if (IsSheetName(entry.Name)) {
        ++count;
      } else if (entry.Name.find('.') == std::string::npos &&
                 (entry.Type == EntryType::Folder || entry.Type == EntryType::Unknown)) {
        // An unknown entry that is a file fails to open as a folder and counts nothing.
        pending.push_back(folder + entry.Name + "/");
      }
    }
  }
  return count;
}

}  // namespace tvx::window
