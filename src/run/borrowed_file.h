#pragma once
// A file handle that lends another one to code that closes what it is given, such as a loader:
// closing the loan leaves the file open for its owner, who goes on with the very file read.

#include "base/file_system.h"

namespace tvx {

class BorrowedFile final : public FileHandle {
 public:
  explicit BorrowedFile(FileHandle& owner) : owner_(owner) {}

  int Read(char* data, std::size_t size, std::size_t& got) override {
    return owner_.Read(data, size, got);
  }
  int Write(const char* data, std::size_t size) override { return owner_.Write(data, size); }
  int Sync() override { return owner_.Sync(); }
  int Close() override { return 0; }
  int Stat(FileInfo& info) override { return owner_.Stat(info); }
  int StatOpened(FileInfo& info) override { return owner_.StatOpened(info); }
  int SetOwner(std::uint32_t owner, std::uint32_t group) override {
    return owner_.SetOwner(owner, group);
  }
  int SetMode(std::uint32_t mode) override { return owner_.SetMode(mode); }
  int SetTimes(const timespec& access, const timespec& write) override {
    return owner_.SetTimes(access, write);
  }
  int CopyAccessFrom(FileHandle& original) override { return owner_.CopyAccessFrom(original); }
  bool MayHaveExtendedAttributes() override { return owner_.MayHaveExtendedAttributes(); }
  int AttributesUnlisted() override { return owner_.AttributesUnlisted(); }

 private:
  FileHandle& owner_;
};

}  // namespace tvx
