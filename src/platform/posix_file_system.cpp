/*
 * Works on files by path and keeps an opened file's descriptor in a PosixFile, which owns it until
 * closed. Opens go through OpenFd and simple path calls through Retry; both pass errno and the
 * path to CodeFor, which tells a missing folder from a missing file. Work on an open descriptor
 * has no path to examine, so it translates errno directly. The file system methods share no state
 * between calls.
 */
#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/os_codes.h"
#include "platform/errno_codes.h"

namespace tvx {

namespace {

// A missing entry is "file not found" only when the folder that should hold it exists; a
// missing folder on the way is a bad path.
bool ParentFolderMissing(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return false;  // the current folder
  // A run of slashes counts as one separator: for "a//b" the last slash is at 2, the loop moves it
  // to 1, and the parent is "a". For "/b" it stays at 0, which stands for the root.
  while (slash > 0 && path[slash - 1] == '/')
    --slash;
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat st {};
  // Any failure of stat counts as missing, and so does a parent that exists but is not a folder.
  return ::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

// The error arrives by value because the stat in ParentFolderMissing may overwrite errno.
int CodeFor(int err, const std::string& path) {
  if (err == ENOENT && ParentFolderMissing(path))
    return oscode::kPathNotFound;
  return oscode::FromErrno(err);
}

// Sole owner of one descriptor; copying is barred because two owners would close the same number
// twice.
class PosixFile final : public FileHandle {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;
  ~PosixFile() override {
    if (fd_ >= 0)
      ::close(fd_);
  }

  // One successful read may bring fewer bytes than asked, so callers go by `got`; with a non-zero
  // size, kOk and 0 mean the end of the file.
  int Read(char* data, std::size_t size, std::size_t& got) override {
    got = 0;
    if (fd_ < 0)
      return oscode::kOther;
    for (;;) {
      const ssize_t n = ::read(fd_, data, size);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return oscode::kOk;
      }
      if (errno != EINTR)
        return oscode::FromErrno(errno);
    }
  }

  int Write(const char* data, std::size_t size) override {
    if (fd_ < 0)
      return oscode::kOther;
    // A write may take only part of the data: if 4 of 10 bytes go out, the next turn starts 4
    // further on with 6 left. A size of 0 succeeds without a system call.
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR)
          continue;
        return oscode::FromErrno(errno);
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return oscode::kOk;
  }

  int Sync() override {
    if (fd_ < 0)
      return oscode::kOther;
    while (::fsync(fd_) != 0) {
      if (errno != EINTR)
        return oscode::FromErrno(errno);
    }
    return oscode::kOk;
  }

  int Close() override {
    if (fd_ < 0)
      return oscode::kOther;
    const int fd = fd_;
    // Cleared before closing, so that neither a second Close nor the destructor can close a number
    // the system has since given to another file.
    fd_ = -1;
    // On Linux the descriptor is released even when close is interrupted; never repeat it.
    if (::close(fd) != 0 && errno != EINTR)
      return oscode::FromErrno(errno);
    return oscode::kOk;
  }

 private:
  // -1 once closed; the methods then answer kOther without a system call.
  int fd_;
};

// Returns the descriptor, or -1 with the reason in `code`, which is set on success too. `mode`
// matters only when the flags include O_CREAT.
int OpenFd(const std::string& path, int flags, mode_t mode, int& code) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) {
      code = oscode::kOk;
      return fd;
    }
    if (errno != EINTR) {
      code = CodeFor(errno, path);
      return -1;
    }
  }
}

void FillInfo(const struct stat& st, FileInfo& info) {
  info.IsFolder = S_ISDIR(st.st_mode);
  // Can be true only for data from lstat, since stat follows the link to its target.
  info.IsLink = S_ISLNK(st.st_mode);
  info.Device = static_cast<std::uint64_t>(st.st_dev);
  info.Inode = static_cast<std::uint64_t>(st.st_ino);
  // Drops the file type bits and keeps permissions with set-id and sticky bits: 0100644 becomes
  // 0644.
  info.Mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  info.Owner = static_cast<std::uint32_t>(st.st_uid);
  info.Group = static_cast<std::uint32_t>(st.st_gid);
  info.Size = static_cast<std::int64_t>(st.st_size);
  info.AccessTime = st.st_atim;
  info.WriteTime = st.st_mtim;
}

// Runs a path call, repeating it when interrupted.
template <typename Call>
int Retry(const std::string& path, Call call) {
  // The call must return 0 on success and leave its reason in errno otherwise.
  for (;;) {
    if (call() == 0)
      return oscode::kOk;
    if (errno != EINTR)
      return CodeFor(errno, path);
  }
}

}  // namespace

std::unique_ptr<FileHandle> PosixFileSystem::OpenRead(const std::string& path, int& code) {
  // Non-blocking, so that a pipe that happens to carry a sheet's name cannot hold the run.
  const int fd = OpenFd(path, O_RDONLY | O_NONBLOCK, 0, code);
  if (fd < 0)
    return nullptr;
  // Owned from here on, so each early return below closes the descriptor.
  auto file = std::make_unique<PosixFile>(fd);
  struct stat st {};
  // Asks about the descriptor, not the path, so the answer concerns the very file that was opened
  // even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    code = oscode::FromErrno(errno);
    return nullptr;
  }
  // Only a regular file holds a sheet; a folder, pipe or device is refused like a locked file.
  if (!S_ISREG(st.st_mode)) {
    code = oscode::kAccessDenied;
    return nullptr;
  }
  // Later reads should block normally; the other status flags are read first and put back
  // unchanged.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    code = oscode::FromErrno(errno);
    return nullptr;
  }
  return file;
}

std::unique_ptr<FileHandle> PosixFileSystem::OpenWrite(const std::string& path, int& code) {
  // An existing file is emptied as soon as it is opened. A new one gets 0666 less the umask, so
  // 0644 under a umask of 022.
  const int fd = OpenFd(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, code);
  if (fd < 0)
    return nullptr;
  return std::make_unique<PosixFile>(fd);
}

std::unique_ptr<FileHandle> PosixFileSystem::CreateNew(const std::string& path, std::uint32_t mode,
                                                       int& code) {
  // O_EXCL makes an existing name an error, so the cleanup below is reached only after this call
  // has created the file.
  const int fd = OpenFd(path, O_WRONLY | O_CREAT | O_EXCL, static_cast<mode_t>(mode & 07777), code);
  if (fd < 0)
    return nullptr;
  auto file = std::make_unique<PosixFile>(fd);
  // The permission bits exactly as asked, whatever the process's umask took away.
  if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
    // Saved first, as the close and unlink that follow may change errno.
    code = oscode::FromErrno(errno);
    file.reset();
    ::unlink(path.c_str());
    return nullptr;
  }
  return file;
}

int PosixFileSystem::ListFolder(const std::string& path, std::vector<std::string>& names) {
  // Old names go even when opening fails; if reading fails midway, those found so far remain
  // beside the error code.
  names.clear();
  DIR* dir = nullptr;
  for (;;) {
    dir = ::opendir(path.c_str());
    if (dir != nullptr)
      break;
    if (errno != EINTR)
      return CodeFor(errno, path);
  }
  int code = oscode::kOk;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0)
        code = oscode::FromErrno(errno);
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    names.push_back(name);
  }
  ::closedir(dir);
  return code;
}

int PosixFileSystem::Stat(const std::string& path, FileInfo& info) {
  struct stat st {};
  // Follows links; `info` is left untouched on failure.
  const int code = Retry(path, [&] { return ::stat(path.c_str(), &st); });
  if (code == oscode::kOk)
    FillInfo(st, info);
  return code;
}

int PosixFileSystem::Lstat(const std::string& path, FileInfo& info) {
  struct stat st {};
  const int code = Retry(path, [&] { return ::lstat(path.c_str(), &st); });
  if (code == oscode::kOk)
    FillInfo(st, info);
  return code;
}

int PosixFileSystem::RealPath(const std::string& path, std::string& resolved) {
  // Given a null buffer, realpath allocates the result itself, hence the free after copying.
  char* result = ::realpath(path.c_str(), nullptr);
  if (result == nullptr)
    return CodeFor(errno, path);
  resolved = result;
  std::free(result);
  return oscode::kOk;
}

int PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  for (;;) {
    if (::rename(from.c_str(), to.c_str()) == 0)
      return oscode::kOk;
    if (errno == EINTR)
      continue;
    // Either side may lack its folder, so both paths are checked, which Retry with its single path
    // cannot do.
    if (errno == ENOENT && (ParentFolderMissing(from) || ParentFolderMissing(to))) {
      return oscode::kPathNotFound;
    }
    return oscode::FromErrno(errno);
  }
}

int PosixFileSystem::Remove(const std::string& path) {
  return Retry(path, [&] { return ::unlink(path.c_str()); });
}

int PosixFileSystem::SetMode(const std::string& path, std::uint32_t mode) {
  return Retry(path, [&] { return ::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)); });
}

int PosixFileSystem::SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group) {
  return Retry(path, [&] {
    return ::chown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(group));
  });
}

int PosixFileSystem::SetTimes(const std::string& path, const timespec& access,
                              const timespec& write) {
  // The order is fixed by utimensat: access time first, then modification time.
  const timespec times[2] = {access, write};
  return Retry(path, [&] { return ::utimensat(AT_FDCWD, path.c_str(), times, 0); });
}

int PosixFileSystem::SyncFolder(const std::string& path) {
  int code = oscode::kOk;
  // Syncing the folder itself makes created, renamed or removed entries durable; O_DIRECTORY
  // refuses anything else.
  const int fd = OpenFd(path, O_RDONLY | O_DIRECTORY, 0, code);
  if (fd < 0)
    return code;
  PosixFile folder(fd);
  code = folder.Sync();
  const int closed = folder.Close();
  // The folder is closed even after a failed sync, and the sync's error takes precedence.
  return code != oscode::kOk ? code : closed;
}

}  // namespace tvx
