#pragma once
// Files held in memory, so a fuzz run touches no disk: enough of the file system for loading
// and saving sheet files. Everything else fails with the code of an unknown failure.

#include <map>
#include <string>

#include "base/file_system.h"

namespace tvx::fuzz {

class MemoryFileSystem final : public FileSystem {
 public:
  void Put(const std::string& path, std::string bytes) { files_[path] = std::move(bytes); }
  const std::string* Get(const std::string& path) const;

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

 private:
  std::map<std::string, std::string> files_;
};

}  // namespace tvx::fuzz
