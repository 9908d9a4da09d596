#pragma once
// The file system through POSIX calls. Descriptors are opened close-on-exec, interrupted calls are
// repeated, and every failure comes back as a code of os_codes.h.

#include "base/file_system.h"

namespace tvx {

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<FileHandle> OpenRead(const std::string& path, int& code) override;
  std::unique_ptr<FileHandle> OpenWrite(const std::string& path, int& code) override;
  std::unique_ptr<FileHandle> CreateNew(const std::string& path, std::uint32_t mode,
                                        int& code) override;

  int ListFolder(const std::string& path, std::vector<std::string>& names) override;
  int Stat(const std::string& path, FileInfo& info) override;
  int Lstat(const std::string& path, FileInfo& info) override;
  int RealPath(const std::string& path, std::string& resolved) override;

  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int SetMode(const std::string& path, std::uint32_t mode) override;
  int SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group) override;
  int SetTimes(const std::string& path, const timespec& access, const timespec& write) override;
  int SyncFolder(const std::string& path) override;
};

}  // namespace tvx
