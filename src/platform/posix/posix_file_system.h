#pragma once
// The file system through POSIX calls. Descriptors are opened close-on-exec, interrupted calls are
// repeated, and every failure comes back as a code of os_codes.h.

#include "base/file_system.h"

namespace tvx {

class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem();

  std::unique_ptr<FileHandle> OpenRead(const std::string& path, int& code) override;
  std::unique_ptr<FileHandle> OpenWrite(const std::string& path, int& code) override;
  std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override;

  int Stat(const std::string& path, FileInfo& info) override;
  int RealPath(const std::string& path, std::string& resolved) override;
  // The soft limit on descriptors less those open now.
  std::size_t HandlesLeft() override;

 private:
  const int umask_;  // the process's file mode mask when made, or -1 where it is not known
};

}  // namespace tvx
