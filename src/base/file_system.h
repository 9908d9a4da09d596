#pragma once
// The file system as the core sees it. Every call reports failure as a code in the numbering the
// text files expect (see os_codes.h); 0 is success. Paths are byte strings with "/" separators.
// PosixFileSystem is the real one; tests wrap it to make any step fail.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace tvx {

// An open file. Close must be called once; the destructor of an unclosed handle closes it
// silently (a path taken only after another failure).
class FileHandle {
 public:
  virtual ~FileHandle() = default;
  // Reads up to `size` bytes; `got` is 0 at the end of the file.
  virtual int Read(char* data, std::size_t size, std::size_t& got) = 0;
  // Writes all `size` bytes or fails.
  virtual int Write(const char* data, std::size_t size) = 0;
  // Forces the written data to the disk.
  virtual int Sync() = 0;
  virtual int Close() = 0;
};

struct FileInfo {
  bool IsFolder = false;
  bool IsLink = false;  // only from Lstat
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint32_t Mode = 0;  // permission bits (07777)
  std::uint32_t Owner = 0;
  std::uint32_t Group = 0;
  std::int64_t Size = 0;
  timespec AccessTime{};
  timespec WriteTime{};
};

// An owner or group that SetOwner leaves as it is.
inline constexpr std::uint32_t kUnchangedId = 0xFFFFFFFFu;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // An existing file, for reading. A folder cannot be opened (code 5).
  virtual std::unique_ptr<FileHandle> OpenRead(const std::string& path, int& code) = 0;
  // Creates the file, or empties it when it exists, for writing.
  virtual std::unique_ptr<FileHandle> OpenWrite(const std::string& path, int& code) = 0;
  // Creates a file that must not exist yet (exclusive), for writing, with the permission bits.
  virtual std::unique_ptr<FileHandle> CreateNew(const std::string& path, std::uint32_t mode,
                                                int& code) = 0;

  // The names in a folder, in the order the enumeration delivers them, without "." and "..".
  virtual int ListFolder(const std::string& path, std::vector<std::string>& names) = 0;
  // Follows symbolic links.
  virtual int Stat(const std::string& path, FileInfo& info) = 0;
  // Does not follow a final symbolic link.
  virtual int Lstat(const std::string& path, FileInfo& info) = 0;
  // The path with every symbolic link resolved.
  virtual int RealPath(const std::string& path, std::string& resolved) = 0;

  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Remove(const std::string& path) = 0;
  virtual int SetMode(const std::string& path, std::uint32_t mode) = 0;
  // kUnchangedId leaves the owner or the group as it is.
  virtual int SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group) = 0;
  // Exact to the nanosecond.
  virtual int SetTimes(const std::string& path, const timespec& access, const timespec& write) = 0;
  // Forces a folder's entries (a rename in it) to the disk.
  virtual int SyncFolder(const std::string& path) = 0;
};

}  // namespace tvx
