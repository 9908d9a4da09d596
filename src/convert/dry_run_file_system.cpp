/*
 * Answers the writing calls of a save with success while the data goes nowhere. OpenFolder wraps
 * the real folder in a DryRunFolder, whose CreateNew hands out a DiscardingHandle and records its
 * serial number under the new name. Stat answers from that record until Rename, Replace or Remove
 * drops the name, and asks the real folder about other names.
 */
#include "convert/dry_run_file_system.h"

#include <map>
#include <utility>

#include "base/os_codes.h"

namespace tvx {
namespace {

// Takes every byte and keeps none. It stands for a file of its own (device 0, a serial number of
// the folder's), so the save can check that its name still leads to it.
class DiscardingHandle final : public FileHandle {
 public:
  explicit DiscardingHandle(std::uint64_t serial = 0) { info_.Inode = serial; }
  // No bytes were kept, so reading is refused, and `got` is zeroed so that the caller doesn't
  // count stale data.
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

class DryRunFolder final : public ForwardingFolderHandle {
 public:
  using ForwardingFolderHandle::ForwardingFolderHandle;

  std::unique_ptr<FileHandle> CreateNew(const std::string& name, std::uint32_t,
                                        int& code) override {
    code = oscode::kOk;
    const std::uint64_t serial = created_.size() + 1;
    created_[name] = serial;
    return std::make_unique<DiscardingHandle>(serial);
  }
  int Stat(const std::string& name, FileInfo& info) override {
    // A file from CreateNew exists only in this record, so the real folder can't describe it. A
    // temporary handle with the same serial gives the same FileInfo as the one the caller holds.
    if (const auto it = created_.find(name); it != created_.end()) {
      return DiscardingHandle(it->second).Stat(info);
    }
    return Inner().Stat(name, info);
  }
  // The target name is not recorded: unless it was created here too, a later Stat of it describes
  // what the real folder has under that name.
  int Rename(const std::string& from, const std::string&) override {
    created_.erase(from);
    return oscode::kOk;
  }
  int Replace(const std::string& from, const std::string& to, FileHandle&) override {
    return Rename(from, to);
  }
  int Remove(const std::string& name) override {
    created_.erase(name);
    return oscode::kOk;
  }
  int Sync() override { return oscode::kOk; }

 private:
  std::map<std::string, std::uint64_t> created_;
};

}  // namespace

std::unique_ptr<FileHandle> DryRunFileSystem::OpenWrite(const std::string&, int& code) {
  code = oscode::kOk;
  return std::make_unique<DiscardingHandle>();
}

std::unique_ptr<FolderHandle> DryRunFileSystem::OpenFolder(const std::string& path, int& code) {
  std::unique_ptr<FolderHandle> real = Inner().OpenFolder(path, code);
  // A folder that can't be opened fails here as well, with `code` as the inner call left it; the
  // wrapper needs a real folder to forward to.
  if (real == nullptr)
    return nullptr;
  return std::make_unique<DryRunFolder>(std::move(real));
}

}  // namespace tvx
