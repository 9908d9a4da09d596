#pragma once
// A file system that passes every call to another one: the base of file systems that change only
// a few calls of the one beneath them.

#include "base/file_system.h"

namespace tvx {

class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}
  // Made from another forwarding file system, one must wrap it. A copy would pass every call to
  // the other's inner file system and skip the other silently, and the copy constructor is the
  // closer match, so it is ruled out.
  ForwardingFileSystem(const ForwardingFileSystem&) = delete;
  ForwardingFileSystem& operator=(const ForwardingFileSystem&) = delete;

  std::unique_ptr<FileHandle> OpenRead(const std::string& path, int& code) override {
    return inner_.OpenRead(path, code);
  }
  std::unique_ptr<FileHandle> OpenWrite(const std::string& path, int& code) override {
    return inner_.OpenWrite(path, code);
  }
  std::unique_ptr<FileHandle> CreateNew(const std::string& path, std::uint32_t mode,
                                        int& code) override {
    return inner_.CreateNew(path, mode, code);
  }
  int ListFolder(const std::string& path, std::vector<std::string>& names) override {
    return inner_.ListFolder(path, names);
  }
  int Stat(const std::string& path, FileInfo& info) override { return inner_.Stat(path, info); }
  int Lstat(const std::string& path, FileInfo& info) override { return inner_.Lstat(path, info); }
  int RealPath(const std::string& path, std::string& resolved) override {
    return inner_.RealPath(path, resolved);
  }
  int Rename(const std::string& from, const std::string& to) override {
    return inner_.Rename(from, to);
  }
  int Remove(const std::string& path) override { return inner_.Remove(path); }
  int SetMode(const std::string& path, std::uint32_t mode) override {
    return inner_.SetMode(path, mode);
  }
  int SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group) override {
    return inner_.SetOwner(path, owner, group);
  }
  int SetTimes(const std::string& path, const timespec& access, const timespec& write) override {
    return inner_.SetTimes(path, access, write);
  }
  int SyncFolder(const std::string& path) override { return inner_.SyncFolder(path); }

 protected:
  FileSystem& Inner() { return inner_; }

 private:
  FileSystem& inner_;
};

}  // namespace tvx
