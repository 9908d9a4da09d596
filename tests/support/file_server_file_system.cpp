/*
 * Slows calls down to a server's pace and keeps track of who opens what. Folders opened through
 * the file system are wrapped in Folder, whose overridden calls wait for a round trip before going
 * on, and whose openings are wrapped again by the server's Wrapped. Each wrapper adds one to the
 * shared open count for as long as it lives, so the server must outlive its handles.
 */
#include "support/file_server_file_system.h"

#include <chrono>
#include <utility>

namespace tvx::test {

namespace {

// Far above a local disk's answer, as a network's round trip is; a whole millisecond, since
// Windows sleeps no shorter.
void RoundTrip() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

class FileServerFileSystem::File final : public ForwardingFileHandle {
 public:
  File(FileServerFileSystem& server, std::unique_ptr<FileHandle> inner)
      : ForwardingFileHandle(std::move(inner)), server_(server) {
    // Paired with the destructor: the count drops when the handle is destroyed, not when Close is
    // called. Copying is ruled out because a copy would be taken off without having been added.
    ++server_.open_;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() override { --server_.open_; }

 private:
  FileServerFileSystem& server_;
};

class FileServerFileSystem::Folder final : public ForwardingFolderHandle {
 public:
  Folder(FileServerFileSystem& server, std::unique_ptr<FolderHandle> inner)
      : ForwardingFolderHandle(std::move(inner)), server_(server) {
    ++server_.open_;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() override { --server_.open_; }

  std::unique_ptr<FolderHandle> OpenFolder(const std::string& name, int& code) override {
    RoundTrip();
    return server_.Wrapped(ForwardingFolderHandle::OpenFolder(name, code));
  }
  int StatFolder(FileInfo& info) override {
    RoundTrip();
    return ForwardingFolderHandle::StatFolder(info);
  }
  // Only the time tells a server here: the volume is named local.
  int AskVolume(VolumeInfo& volume) override {
    RoundTrip();
    return ForwardingFolderHandle::AskVolume(volume);
  }
  std::unique_ptr<FileHandle> OpenRead(const std::string& name, int& code) override {
    RoundTrip();
    {
      // Held for the insert alone; holding it over the wait or the opening would make the threads
      // take turns. The thread is noted before the opening, so one whose opening fails counts too.
      const std::lock_guard lock(server_.mutex_);
      server_.openingThreads_.insert(std::this_thread::get_id());
    }
    return server_.Wrapped(ForwardingFolderHandle::OpenRead(name, code));
  }
  std::unique_ptr<FileHandle> CreateNew(const std::string& name, std::uint32_t mode,
                                        int& code) override {
    RoundTrip();
    return server_.Wrapped(ForwardingFolderHandle::CreateNew(name, mode, code));
  }
  std::unique_ptr<FolderHandle> CreatePrivateFolder(const std::string& name, int& code) override {
    RoundTrip();
    return server_.Wrapped(ForwardingFolderHandle::CreatePrivateFolder(name, code));
  }

 private:
  FileServerFileSystem& server_;
};

std::unique_ptr<FolderHandle> FileServerFileSystem::OpenFolder(const std::string& path, int& code) {
  return Wrapped(ForwardingFileSystem::OpenFolder(path, code));
}

std::size_t FileServerFileSystem::OpeningThreads() {
  const std::lock_guard lock(mutex_);
  // A set of ids, so a thread that opens many files counts once.
  return openingThreads_.size();
}

std::size_t FileServerFileSystem::FolderOpeningThreads() {
  const std::lock_guard lock(mutex_);
  return folderOpeningThreads_.size();
}

// Openings and private folders made by Folder come through here as well as those by path. The
// thread is noted only after a folder was really opened, since a null handle returns first.
std::unique_ptr<FolderHandle> FileServerFileSystem::Wrapped(std::unique_ptr<FolderHandle> inner) {
  if (inner == nullptr)
    return nullptr;
  {
    const std::lock_guard lock(mutex_);
    folderOpeningThreads_.insert(std::this_thread::get_id());
  }
  return std::make_unique<Folder>(*this, std::move(inner));
}

std::unique_ptr<FileHandle> FileServerFileSystem::Wrapped(std::unique_ptr<FileHandle> inner) {
  return inner == nullptr ? nullptr : std::make_unique<File>(*this, std::move(inner));
}

}  // namespace tvx::test
