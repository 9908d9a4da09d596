#pragma once
// A file system for a dry run: everything that reads passes to the real one, everything that
// writes succeeds without touching anything. A dry run thus goes through the very same loading,
// adjusting and saving code as a real run, and changes no byte and no time.

#include "base/forwarding_file_system.h"

namespace tvx {

class DryRunFileSystem final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  // A handle that takes every byte and keeps none.
  std::unique_ptr<FileHandle> OpenWrite(const std::string& path, int& code) override;
  std::unique_ptr<FileHandle> CreateNew(const std::string& path, std::uint32_t mode,
                                        int& code) override;

  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int SetMode(const std::string& path, std::uint32_t mode) override;
  int SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group) override;
  int SetTimes(const std::string& path, const timespec& access, const timespec& write) override;
  int SyncFolder(const std::string& path) override;
};

}  // namespace tvx
