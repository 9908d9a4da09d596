#pragma once
// A file system for tests that passes every call to another one as a file server would answer
// it: each folder call and each opening of a file waits for a round trip, so that a run takes it
// for a server and widens. It counts the folders and files open through it, and the threads that
// opened files and folders.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/forwarding_file_system.h"

namespace tvx::test {

class FileServerFileSystem final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override;

  // Folders and files opened through it and not closed yet.
  int Open() const { return open_; }
  // Threads that opened a file through it, and those that opened a folder.
  std::size_t OpeningThreads();
  std::size_t FolderOpeningThreads();

 private:
  class Folder;
  class File;
  std::unique_ptr<FolderHandle> Wrapped(std::unique_ptr<FolderHandle> inner);
  std::unique_ptr<FileHandle> Wrapped(std::unique_ptr<FileHandle> inner);

  std::atomic<int> open_{0};
  std::mutex mutex_;
  std::set<std::thread::id> openingThreads_;
  std::set<std::thread::id> folderOpeningThreads_;
};

}  // namespace tvx::test
