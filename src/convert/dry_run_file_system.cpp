#include "convert/dry_run_file_system.h"

#include "base/os_codes.h"

namespace tvx {
namespace {

class DiscardingHandle final : public FileHandle {
 public:
  int Read(char*, std::size_t, std::size_t& got) override {
    got = 0;
    return oscode::kAccessDenied;
  }
  int Write(const char*, std::size_t) override { return oscode::kOk; }
  int Sync() override { return oscode::kOk; }
  int Close() override { return oscode::kOk; }
};

}  // namespace

std::unique_ptr<FileHandle> DryRunFileSystem::OpenWrite(const std::string&, int& code) {
  code = oscode::kOk;
  return std::make_unique<DiscardingHandle>();
}

std::unique_ptr<FileHandle> DryRunFileSystem::CreateNew(const std::string&, std::uint32_t,
                                                        int& code) {
  code = oscode::kOk;
  return std::make_unique<DiscardingHandle>();
}

int DryRunFileSystem::Rename(const std::string&, const std::string&) {
  return oscode::kOk;
}
int DryRunFileSystem::Remove(const std::string&) {
  return oscode::kOk;
}
int DryRunFileSystem::SetMode(const std::string&, std::uint32_t) {
  return oscode::kOk;
}
int DryRunFileSystem::SetOwner(const std::string&, std::uint32_t, std::uint32_t) {
  return oscode::kOk;
}
int DryRunFileSystem::SetTimes(const std::string&, const timespec&, const timespec&) {
  return oscode::kOk;
}
int DryRunFileSystem::SyncFolder(const std::string&) {
  return oscode::kOk;
}

}  // namespace tvx
