#pragma once
// Small sheet files for the folder run tests, written byte by byte in code page 1251, and a file
// system decorator that fixes the order in which folders are enumerated.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/file_system.h"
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

// Passes every call through, but lists each folder's names sorted by `before`.
class OrderedListing final : public FileSystem {
 public:
  using Before = std::function<bool(const std::string&, const std::string&)>;
  explicit OrderedListing(FileSystem& inner, Before before = std::less<std::string>())
      : inner_(inner), before_(std::move(before)) {}

  std::unique_ptr<FileHandle> OpenRead(const std::string& p, int& code) override {
    return inner_.OpenRead(p, code);
  }
  std::unique_ptr<FileHandle> OpenWrite(const std::string& p, int& code) override {
    return inner_.OpenWrite(p, code);
  }
  std::unique_ptr<FileHandle> CreateNew(const std::string& p, std::uint32_t mode,
                                        int& code) override {
    return inner_.CreateNew(p, mode, code);
  }
  int ListFolder(const std::string& p, std::vector<std::string>& names) override {
    const int code = inner_.ListFolder(p, names);
    std::sort(names.begin(), names.end(), before_);
    return code;
  }
  int Stat(const std::string& p, FileInfo& info) override { return inner_.Stat(p, info); }
  int Lstat(const std::string& p, FileInfo& info) override { return inner_.Lstat(p, info); }
  int RealPath(const std::string& p, std::string& resolved) override {
    return inner_.RealPath(p, resolved);
  }
  int Rename(const std::string& from, const std::string& to) override {
    return inner_.Rename(from, to);
  }
  int Remove(const std::string& p) override { return inner_.Remove(p); }
  int SetMode(const std::string& p, std::uint32_t mode) override { return inner_.SetMode(p, mode); }
  int SetOwner(const std::string& p, std::uint32_t owner, std::uint32_t group) override {
    return inner_.SetOwner(p, owner, group);
  }
  int SetTimes(const std::string& p, const timespec& access, const timespec& write) override {
    return inner_.SetTimes(p, access, write);
  }
  int SyncFolder(const std::string& p) override { return inner_.SyncFolder(p); }

 private:
  FileSystem& inner_;
  Before before_;
};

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
