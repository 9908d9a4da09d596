#pragma once
// The small sheet files of the run tests, and what the tests check of a folder on the disk.

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/small_sheets.h"
#include "support/temp_dir.h"

namespace tvx::test {

// What a run must not change about a file: its bytes, permission bits and last-write time.
struct FileState {
  std::string Bytes;
  std::uint32_t Mode = 0;
  std::int64_t WriteSeconds = 0;
  long WriteNanoseconds = 0;
  bool operator==(const FileState&) const = default;
};

// Every entry below `folder` (links not followed), by path relative to it; a folder's bytes
// are empty, a link's are its target.
inline std::map<std::string, FileState> Snapshot(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, FileState> states;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
      throw std::runtime_error("lstat " + path);
    FileState state;
    state.Mode = st.st_mode;
    state.WriteSeconds = st.st_mtim.tv_sec;
    state.WriteNanoseconds = st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode))
      state.Bytes = ReadFileBytes(path);
    if (S_ISLNK(st.st_mode))
      state.Bytes = fs::read_symlink(entry.path()).string();
    states[path.substr(folder.size())] = state;
  }
  return states;
}

// Sets the permission bits and an exact last-write time.
inline void SetModeAndTime(const std::string& path, mode_t mode, timespec writeTime) {
  const timespec times[2] = {writeTime, writeTime};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0 || ::chmod(path.c_str(), mode) != 0) {
    throw std::runtime_error("cannot set mode and time of " + path);
  }
}

}  // namespace tvx::test
