#pragma once
// A file system for tests that passes every call on, but first tells a hook which call comes
// ("open-read /in/a.tvx", "list /in/sub"), so a test can change the tree at that very moment, as a
// neighbour sharing the folder may: exchange two names, remove a sheet. Folders and files it opens
// do the same, and a folder opened in a folder is known by the two paths joined. The hook runs on
// whichever thread makes the call, with no lock of the file system beneath held.

#include <functional>
#include <memory>
#include <string>

#include "base/forwarding_file_system.h"

namespace tvx::test {

class MeddlingFileSystem final : public ForwardingFileSystem {
 public:
  using Hook = std::function<void(const std::string& call)>;

  MeddlingFileSystem(FileSystem& inner, Hook before)
      : ForwardingFileSystem(inner), before_(std::move(before)) {}

  std::unique_ptr<FileHandle> OpenRead(const std::string& path, int& code) override;
  std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override;
  int Stat(const std::string& path, FileInfo& info) override;
  int RealPath(const std::string& path, std::string& resolved) override;

  // Used by its folders and files.
  void Before(const char* call, const std::string& path) {
    before_(std::string(call) + " " + path);
  }

 private:
  Hook before_;
};

}  // namespace tvx::test
