/*
 * Announces calls to MeddlingFileSystem::Before, with a word for the kind and the path, ahead of
 * making them, so that whatever Before changes on disk is already there when the real call looks.
 * Files and folders opened through it are wrapped in MeddledFile and MeddledFolder, which keep the
 * joined path and announce their own calls in the same way. A file's close is the exception and is
 * announced afterwards. The wrappers hold a reference to the file system, which must outlive them.
 */
#include "support/meddling_file_system.h"

#include <utility>

namespace tvx::test {
namespace {

// Adds a slash unless the folder ends in one, so "/" and "a" give "/a" and not "//a". The result
// is both the path announced and the one a wrapped handle keeps.
std::string Join(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Announces reads, stats and closes; there is no override for writing, so a write brings no call
// to Before from here.
class MeddledFile final : public ForwardingFileHandle {
 public:
  MeddledFile(MeddlingFileSystem& fs, std::unique_ptr<FileHandle> inner, std::string path)
      : ForwardingFileHandle(std::move(inner)), fs_(fs), path_(std::move(path)) {}

  int Read(char* data, std::size_t size, std::size_t& got) override {
    fs_.Before("read", path_);
    return Inner().Read(data, size, got);
  }
  int Stat(FileInfo& info) override {
    fs_.Before("fstat", path_);
    return Inner().Stat(info);
  }
  // Told once it is done: a neighbour watching for a closed file strikes right after.
  int Close() override {
    // The inner result is kept and returned unchanged, so the announcement comes after a failed
    // close too.
    const int code = Inner().Close();
    fs_.Before("closed", path_);
    return code;
  }

 private:
  MeddlingFileSystem& fs_;
  std::string path_;
};

class MeddledFolder final : public ForwardingFolderHandle {
 public:
  MeddledFolder(MeddlingFileSystem& fs, std::unique_ptr<FolderHandle> inner, std::string path)
      : ForwardingFolderHandle(std::move(inner)), fs_(fs), path_(std::move(path)) {}

  std::unique_ptr<FolderHandle> OpenFolder(const std::string& name, int& code) override {
    // Announced before the opening is tried, so it comes even for a folder that turns out not to
    // open.
    fs_.Before("open-folder", Join(path_, name));
    auto inner = Inner().OpenFolder(name, code);
    if (inner == nullptr)
      return nullptr;
    return std::make_unique<MeddledFolder>(fs_, std::move(inner), Join(path_, name));
  }
  int List(std::vector<FolderEntry>& entries) override {
    fs_.Before("list", path_);
    return Inner().List(entries);
  }
  int ReadLink(const std::string& name, std::string& target) override {
    fs_.Before("readlink", Join(path_, name));
    return Inner().ReadLink(name, target);
  }
  int StatFolder(FileInfo& info) override {
    fs_.Before("folder-stat", path_);
    return Inner().StatFolder(info);
  }
  int AskVolume(VolumeInfo& volume) override {
    // The same word as StatFolder's: Before cannot tell the two apart, and code that counts these
    // calls sees both.
    fs_.Before("folder-stat", path_);
    return Inner().AskVolume(volume);
  }
  std::unique_ptr<FileHandle> OpenRead(const std::string& name, int& code) override {
    fs_.Before("open-read", Join(path_, name));
    auto inner = Inner().OpenRead(name, code);
    if (inner == nullptr)
      return nullptr;
    return std::make_unique<MeddledFile>(fs_, std::move(inner), Join(path_, name));
  }
  std::unique_ptr<FileHandle> CreateNew(const std::string& name, std::uint32_t mode,
                                        int& code) override {
    fs_.Before("create-new", Join(path_, name));
    auto inner = Inner().CreateNew(name, mode, code);
    if (inner == nullptr)
      return nullptr;
    // The new file is wrapped under its joined path, so its close is announced as "closed" with
    // the name it was created by, even if it has been renamed since.
    return std::make_unique<MeddledFile>(fs_, std::move(inner), Join(path_, name));
  }
  std::unique_ptr<FolderHandle> CreatePrivateFolder(const std::string& name, int& code) override {
    fs_.Before("create-folder", Join(path_, name));
    auto inner = Inner().CreatePrivateFolder(name, code);
    if (inner == nullptr)
      return nullptr;
    return std::make_unique<MeddledFolder>(fs_, std::move(inner), Join(path_, name));
  }
  int StatFresh(const std::string& name, FileInfo& info) override {
    // Shares "lstat" with Stat, so a change timed by that word may come at either call.
    fs_.Before("lstat", Join(path_, name));
    return Inner().StatFresh(name, info);
  }
  int MoveIn(FolderHandle& source, const std::string& from, const std::string& to) override {
    // Only the target path is announced, as for ExchangeWith and Replace; the source name does not
    // reach Before. The source is a folder handle that may be wrapped itself, so the move is left
    // to the forwarding base and not handed straight to Inner().
    fs_.Before("rename", Join(path_, to));
    return ForwardingFolderHandle::MoveIn(source, from, to);
  }
  int ExchangeWith(FolderHandle& source, const std::string& from, const std::string& to) override {
    fs_.Before("rename", Join(path_, to));
    return ForwardingFolderHandle::ExchangeWith(source, from, to);
  }
  int Stat(const std::string& name, FileInfo& info) override {
    fs_.Before("lstat", Join(path_, name));
    return Inner().Stat(name, info);
  }
  int Replace(const std::string& from, const std::string& to, FileHandle& replaced) override {
    fs_.Before("rename", Join(path_, to));
    return ForwardingFolderHandle::Replace(from, to, replaced);
  }

 private:
  MeddlingFileSystem& fs_;
  std::string path_;
};

}  // namespace

std::unique_ptr<FileHandle> MeddlingFileSystem::OpenRead(const std::string& path, int& code) {
  Before("open-read", path);
  auto inner = ForwardingFileSystem::OpenRead(path, code);
  if (inner == nullptr)
    return nullptr;
  // The path is kept as the caller gave it, so later announcements for this file carry the same
  // text and not a resolved form.
  return std::make_unique<MeddledFile>(*this, std::move(inner), path);
}

std::unique_ptr<FolderHandle> MeddlingFileSystem::OpenFolder(const std::string& path, int& code) {
  Before("open-folder", path);
  auto inner = ForwardingFileSystem::OpenFolder(path, code);
  if (inner == nullptr)
    return nullptr;
  return std::make_unique<MeddledFolder>(*this, std::move(inner), path);
}

int MeddlingFileSystem::Stat(const std::string& path, FileInfo& info) {
  Before("stat", path);
  return ForwardingFileSystem::Stat(path, info);
}

int MeddlingFileSystem::RealPath(const std::string& path, std::string& resolved) {
  Before("realpath", path);
  return ForwardingFileSystem::RealPath(path, resolved);
}

}  // namespace tvx::test
