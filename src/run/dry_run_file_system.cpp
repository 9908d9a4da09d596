#include "run/dry_run_file_system.h"

#include <map>
#include <mutex>
#include <utility>

#include "base/os_codes.h"

namespace tvx {
namespace {

// Takes every byte and keeps none. It stands for a file of its own (device 0, a serial number of
// the folder's), so the save can check that its name still leads to it.
class DiscardingHandle final : public FileHandle {
 public:
  explicit DiscardingHandle(std::uint64_t serial = 0) { info_.Inode = serial; }
  int Read(char*, std::size_t, std::size_t& got) override {
    got = 0;
    return oscode::kAccessDenied;
  }
  int Write(const char*, std::size_t) override { return oscode::kOk; }
  int Sync() override { return oscode::kOk; }
  int Close() override { return oscode::kOk; }
  int Stat(FileInfo& info) override {
    info = info_;
    return oscode::kOk;
  }
  int SetOwner(std::uint32_t, std::uint32_t) override { return oscode::kOk; }
  int SetMode(std::uint32_t) override { return oscode::kOk; }
  int SetTimes(const timespec&, const timespec&) override { return oscode::kOk; }
  int CopyAccessFrom(FileHandle&) override { return oscode::kOk; }

 private:
  FileInfo info_;
};

// The saves of a run's threads share one folder handle: what it pretends to hold is guarded.
class DryRunFolder final : public ForwardingFolderHandle {
 public:
  using ForwardingFolderHandle::ForwardingFolderHandle;

  // The folders below are dry too.
  std::unique_ptr<FolderHandle> OpenFolder(const std::string& name, int& code) override {
    std::unique_ptr<FolderHandle> real = Inner().OpenFolder(name, code);
    if (real == nullptr)
      return nullptr;
    return std::make_unique<DryRunFolder>(std::move(real));
  }
  std::unique_ptr<FileHandle> CreateNew(const std::string& name, std::uint32_t,
                                        int& code) override {
    const std::lock_guard lock(mutex_);
    code = oscode::kOk;
    const std::uint64_t serial = ++serials_;
    created_[name] = serial;
    return std::make_unique<DiscardingHandle>(serial);
  }
  int Stat(const std::string& name, FileInfo& info) override {
    {
      const std::lock_guard lock(mutex_);
      if (const auto it = created_.find(name); it != created_.end())
        return DiscardingHandle(it->second).Stat(info);
    }
    return Inner().Stat(name, info);
  }
  int Rename(const std::string& from, const std::string&) override {
    const std::lock_guard lock(mutex_);
    created_.erase(from);
    return oscode::kOk;
  }
  int Replace(const std::string& from, const std::string& to, FileHandle&) override {
    return Rename(from, to);
  }
  int Remove(const std::string& name) override {
    const std::lock_guard lock(mutex_);
    created_.erase(name);
    return oscode::kOk;
  }
  // A backup of the original is not made either.
  int LinkFile(FileHandle&, const std::string&) override { return oscode::kOk; }
  // Nor is a folder made for one: the run makes none in a dry run.
  int CreateFolder(const std::string&) override { return oscode::kOk; }
  int Sync() override { return oscode::kOk; }
  // No staging folder either: the saves pretend to write beside their files, which is all a
  // dry run can tell apart.
  std::unique_ptr<FolderHandle> CreatePrivateFolder(const std::string&, int& code) override {
    code = oscode::kNotSupported;
    return nullptr;
  }
  int RemoveFolder(const std::string&) override { return oscode::kOk; }
  int MoveIn(FolderHandle&, const std::string&, const std::string&) override {
    return oscode::kNotSupported;
  }
  int ExchangeWith(FolderHandle&, const std::string&, const std::string&) override {
    return oscode::kNotSupported;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::uint64_t> created_;
  std::uint64_t serials_ = 0;
};

}  // namespace

std::unique_ptr<FileHandle> DryRunFileSystem::OpenWrite(const std::string&, int& code) {
  code = oscode::kOk;
  return std::make_unique<DiscardingHandle>();
}

std::unique_ptr<FolderHandle> DryRunFileSystem::OpenFolder(const std::string& path, int& code) {
  std::unique_ptr<FolderHandle> real = Inner().OpenFolder(path, code);
  if (real == nullptr)
    return nullptr;
  return std::make_unique<DryRunFolder>(std::move(real));
}

}  // namespace tvx
