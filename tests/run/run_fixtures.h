#pragma once
// Small sheet files for the folder run tests, written byte by byte in code page 1251, and what the
// tests check of a folder on the disk.

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/load_status.h"
#include "support/temp_dir.h"

namespace tvx::test {

inline const std::string kCrLf = "\r\n";
inline const std::string kOldHeader = std::string(kHeaderLiteral);
inline const std::string kAHeader = std::string(kHeaderLiteral) + " A";
inline const std::string kFontRecordItem = "\"\"\"MS Sans Serif\"\",1,8,0,0\"";

// One diagram with one element of `kind`; the element's extents are top/bottom.
inline std::string OldSheet(int kind = 0, int extTop = 0, int extBottom = 0) {
  return kOldHeader + kCrLf + "1 1 \xC8\xEC\xFF,,,,01.09.2010," + kFontRecordItem + kCrLf +
         "0 1 a,b,c," + kCrLf + std::to_string(kind) + " 10 20 0 " + std::to_string(extTop) +
         " 0 " + std::to_string(extBottom) + " 0 -1 -1 -1 0 ,,,,,,," + kCrLf;
}

// An old sheet whose only element is of the symmetric group with a zero top extent: the data
// adjustment halves its bottom extent and reports "C".
inline std::string OldSheetNeedingAdjustment() {
  return OldSheet(6, 0, 10);
}

inline std::string ASheet() {
  return kAHeader + kCrLf + "1,\xC8\xEC\xFF,,,,01.09.2010," + kFontRecordItem + kCrLf +
         "0,1,1,a,b,c,,," + kCrLf + "0,10,20,0" + std::string(15, ',') + kCrLf;
}

inline std::string NotASheet() {
  return "just some text\r\nin a file\r\n";
}

// The header right, the second line not a count.
inline std::string BrokenSheet() {
  return kOldHeader + kCrLf + "x y z" + kCrLf;
}

inline std::string FirstLine(const std::string& bytes) {
  return bytes.substr(0, bytes.find(kCrLf));
}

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
