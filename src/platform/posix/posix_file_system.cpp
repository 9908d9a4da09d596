#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <linux/magic.h>

#include "base/forwarding_file_system.h"
#include "base/os_codes.h"
#include "platform/posix/attribute_listing.h"
#include "platform/posix/errno_codes.h"
#include "platform/posix/remote_volumes.h"

namespace tvx {

namespace {

// A missing entry is "file not found" only when the folder that should hold it exists; a
// missing folder on the way is a bad path.
bool ParentFolderMissing(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return false;  // the current folder
  while (slash > 0 && path[slash - 1] == '/')
    --slash;
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat st {};
  return ::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

int CodeFor(int err, const std::string& path) {
  if (err == ENOENT && ParentFolderMissing(path))
    return oscode::WithNative(oscode::kPathNotFound, err);
  return oscode::FromErrno(err);
}

// What a folder's own extended attributes say, asked once and only when a file needs it, and
// shared with the files opened or made through the folder. Those may outlive it: once the folder
// is closed nothing more is asked, and what was not asked stays unknown.
class FolderAttributes {
 public:
  explicit FolderAttributes(int fd) : fd_(fd) {}

  void Closing() {
    const std::lock_guard<std::mutex> hold(lock_);
    fd_ = -1;
  }

  // Whether a file made in the folder may take a default access control list from it: a folder
  // without any extended attribute has none to pass on.
  bool MayPassOnAccess() {
    const std::lock_guard<std::mutex> hold(lock_);
    Ask();
    return !(listed_ == 0 || HoldsNoAttributes(failure_));
  }

  // Whether the folder's listing says that the files in it on device `device` hold none
  // (attribute_listing.h).
  bool SaysNoneHeldOn(dev_t device) {
    const std::lock_guard<std::mutex> hold(lock_);
    Ask();
    if (!HoldsNoAttributes(failure_))
      return false;  // no need to know its device
    if (!device_ && fd_ >= 0) {
      struct stat st {};
      if (::fstat(fd_, &st) == 0)
        device_ = st.st_dev;
    }
    return FolderSaysNoneHeld(failure_, device_ == device);
  }

 private:
  void Ask() {
    if (asked_ || fd_ < 0)
      return;
    asked_ = true;
    do {
      listed_ = ::flistxattr(fd_, nullptr, 0);
    } while (listed_ < 0 && errno == EINTR);
    failure_ = listed_ < 0 ? errno : 0;
  }

  std::mutex lock_;  // files are opened and made on several threads
  int fd_;           // the folder's, while it is open
  bool asked_ = false;
  ssize_t listed_ = -1;
  int failure_ = 0;
  std::optional<dev_t> device_;
};

class PosixFile final : public FileHandle {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  // A new file, what fstat said of it once made, whether it may have taken a default access
  // control list from its folder, and the folder it was made in.
  PosixFile(int fd, const struct stat& made, bool inheritsAccess,
            std::shared_ptr<FolderAttributes> folder)
      : fd_(fd), opened_(made), inheritsAccess_(inheritsAccess), folder_(std::move(folder)) {}
  // A file opened without blocking, what fstat said of it then, and the folder it was opened
  // through, if any.
  PosixFile(int fd, const struct stat& opened, std::shared_ptr<FolderAttributes> folder = nullptr)
      : fd_(fd), opened_(opened), nonBlocking_(true), folder_(std::move(folder)) {}
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;
  ~PosixFile() override {
    if (fd_ >= 0)
      ::close(fd_);
  }

  int Read(char* data, std::size_t size, std::size_t& got) override {
    got = 0;
    if (fd_ < 0)
      return oscode::FromErrno(EBADF);
    for (;;) {
      const ssize_t n = ::read(fd_, data, size);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return oscode::kOk;
      }
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && nonBlocking_) {
        // A regular file reads the same with or without O_NONBLOCK, wherever a lock does not
        // stand in the way: only then is the flag worth the call that clears it. Of the flags
        // F_SETFL can change, only O_NONBLOCK was asked for, so all of them go.
        if (::fcntl(fd_, F_SETFL, 0) != 0)
          return oscode::FromErrno(errno);
        nonBlocking_ = false;
        continue;
      }
      if (errno != EINTR)
        return oscode::FromErrno(errno);
    }
  }

  int Write(const char* data, std::size_t size) override {
    if (fd_ < 0)
      return oscode::FromErrno(EBADF);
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
      return oscode::FromErrno(EBADF);
    while (::fsync(fd_) != 0) {
      if (errno != EINTR)
        return oscode::FromErrno(errno);
    }
    return oscode::kOk;
  }

  int Close() override {
    if (fd_ < 0)
      return oscode::FromErrno(EBADF);
    const int fd = fd_;
    fd_ = -1;
    // On Linux the descriptor is released even when close is interrupted; never repeat it.
    if (::close(fd) != 0 && errno != EINTR)
      return oscode::FromErrno(errno);
    return oscode::kOk;
  }

  int Stat(FileInfo& info) override;
  int StatOpened(FileInfo& info) override;
  int SetOwner(std::uint32_t owner, std::uint32_t group) override;
  int SetMode(std::uint32_t mode) override;
  int SetTimes(const timespec& access, const timespec& write) override;
  int CopyAccessFrom(FileHandle& original) override;
  bool MayHaveExtendedAttributes() override;
  int AttributesUnlisted() override {
    return listFailure_ != 0 ? oscode::WithNative(oscode::kAttributesUnread, listFailure_)
                             : oscode::kOk;
  }

  int Descriptor() const { return fd_; }

 private:
  int fd_;
  std::optional<struct stat> opened_;
  bool nonBlocking_ = false;
  bool inheritsAccess_ = true;
  std::shared_ptr<FolderAttributes> folder_;
  // Whether flistxattr found any, once asked: -1 not asked yet.
  int hasAttributes_ = -1;
  // Why flistxattr could not tell, where it failed and the file may still have some.
  int listFailure_ = 0;
};

// A path longer than the kernel takes in one call (PATH_MAX, ENAMETOOLONG) is reached in steps:
// its folders opened part by part, each part shorter than PATH_MAX and cut at a separator, each
// relative to the folder the part before opened. The kernel resolves every name as the one call
// would have, links and ".." included. Returns the descriptor of the folder that holds the last
// name, which `last` receives; -1 with errno set when a step fails.
int OpenLongPathFolder(const std::string& path, std::string& last) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    errno = ENAMETOOLONG;  // one name too long: no step makes it shorter
    return -1;
  }
  last = path.substr(slash + 1);
  const std::string folders = path.substr(0, slash + 1);
  int dir = ::open(path[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t from = path[0] == '/' ? 1 : 0;
  while (dir >= 0 && from < folders.size()) {
    std::size_t to = folders.size();
    if (to - from >= PATH_MAX) {
      to = folders.rfind('/', from + PATH_MAX - 2);
      if (to == std::string::npos || to < from) {
        ::close(dir);
        errno = ENAMETOOLONG;
        return -1;
      }
      ++to;
    }
    const std::string part = folders.substr(from, to - from);
    int next = -1;
    do {
      next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (next < 0 && errno == EINTR);
    const int saved = errno;
    ::close(dir);
    errno = saved;
    dir = next;
    from = to;
  }
  return dir;
}

int OpenFd(const std::string& path, int flags, mode_t mode, int& code) {
  if (path.size() >= PATH_MAX) {
    std::string last;
    const int dir = OpenLongPathFolder(path, last);
    int fd = -1;
    if (dir >= 0) {
      do {
        fd = ::openat(dir, last.empty() ? "." : last.c_str(), flags | O_CLOEXEC, mode);
      } while (fd < 0 && errno == EINTR);
      const int saved = errno;
      ::close(dir);
      errno = saved;
    }
    code = fd >= 0 ? oscode::kOk : oscode::FromErrno(errno);
    return fd;
  }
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
  info.IsRegular = S_ISREG(st.st_mode);
  info.IsLink = S_ISLNK(st.st_mode);
  info.Links = static_cast<std::uint64_t>(st.st_nlink);
  info.Device = static_cast<std::uint64_t>(st.st_dev);
  info.Inode = static_cast<std::uint64_t>(st.st_ino);
  info.Mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  info.Owner = static_cast<std::uint32_t>(st.st_uid);
  info.Group = static_cast<std::uint32_t>(st.st_gid);
  info.Size = static_cast<std::int64_t>(st.st_size);
  info.AccessTime = st.st_atim;
  info.WriteTime = st.st_mtim;
  info.ChangeTime = st.st_ctim;
}

// Repeats a descriptor call while it is interrupted; the code of its failure.
template <typename Call>
int RetryFd(Call call) {
  for (;;) {
    if (call() == 0)
      return oscode::kOk;
    if (errno != EINTR)
      return oscode::FromErrno(errno);
  }
}

// A file opened without blocking becomes a regular file opened for blocking reads, or is refused:
// only a regular file holds a sheet, and a pipe or device must not hold the run.
// The flag stays until a read meets a lock (PosixFile::Read): on a regular file it changes nothing
// else, and clearing it at once would cost a call per file.
std::unique_ptr<FileHandle> RegularForReading(int fd, int& code,
                                              std::shared_ptr<FolderAttributes> folder = nullptr) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    code = oscode::FromErrno(errno);
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    code = oscode::kAccessDenied;
    ::close(fd);
    return nullptr;
  }
  code = oscode::kOk;
  return std::make_unique<PosixFile>(fd, st, std::move(folder));
}

EntryType TypeOf(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return EntryType::Folder;
    case DT_REG:
      return EntryType::Regular;
    case DT_LNK:
      return EntryType::Link;
    case DT_UNKNOWN:
      return EntryType::Unknown;
    default:
      return EntryType::Other;  // a pipe, socket or device
  }
}

// fchmod's failure on a file system with no permission bits to change.
bool KeepsNoModes(int err) {
  return err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

// A name inside a folder handle is one entry, never a path.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

class PosixFolder final : public FolderHandle {
 public:
  // `umask`: the process's file mode mask, or -1 where it is not known.
  PosixFolder(int fd, int umask)
      : fd_(fd), umask_(umask), attributes_(std::make_shared<FolderAttributes>(fd)) {}
  PosixFolder(const PosixFolder&) = delete;
  PosixFolder& operator=(const PosixFolder&) = delete;
  ~PosixFolder() override {
    attributes_->Closing();
    ::close(fd_);
  }

  std::unique_ptr<FolderHandle> OpenFolder(const std::string& name, int& code) override {
    const int fd = OpenAt(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, code);
    if (fd < 0)
      return nullptr;
    return std::make_unique<PosixFolder>(fd, umask_);
  }

  // Straight through getdents64 on this very descriptor, from its start: no second descriptor,
  // and the entry types come with the names. Not for two threads at once on one handle.
  int List(std::vector<FolderEntry>& entries) override {
    entries.clear();
    // A folder opened just now reads from its start already.
    if (listed_ && ::lseek(fd_, 0, SEEK_SET) != 0)
      return oscode::FromErrno(errno);
    listed_ = true;
    std::vector<char> buffer(32 * 1024);
    for (;;) {
      const ssize_t got = ::getdents64(fd_, buffer.data(), buffer.size());
      if (got < 0) {
        if (errno == EINTR)
          continue;
        return oscode::FromErrno(errno);
      }
      if (got == 0)
        return oscode::kOk;
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
        at += entry->d_reclen;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
          continue;
        entries.push_back(FolderEntry{std::string(name), TypeOf(entry->d_type)});
      }
    }
  }

  int ReadLink(const std::string& name, std::string& target) override {
    if (!IsPlainName(name))
      return oscode::kPathNotFound;
    std::string text(256, '\0');
    for (;;) {
      const ssize_t got = ::readlinkat(fd_, name.c_str(), text.data(), text.size());
      if (got < 0) {
        if (errno == EINTR)
          continue;
        return oscode::FromErrno(errno);
      }
      if (static_cast<std::size_t>(got) < text.size()) {
        text.resize(static_cast<std::size_t>(got));
        target = std::move(text);
        return oscode::kOk;
      }
      text.resize(text.size() * 2);
    }
  }

  int StatFolder(FileInfo& info) override {
    struct stat st {};
    const int code = RetryFd([&] { return ::fstat(fd_, &st); });
    if (code == oscode::kOk)
      FillInfo(st, info);
    return code;
  }
  // fstatfs goes to the server on NFS, SMB and FUSE alike (no cache keeps its answer).
  int AskVolume(VolumeInfo& volume) override {
    struct statfs st {};
    const int code = RetryFd([&] { return ::fstatfs(fd_, &st); });
    if (code == oscode::kOk)
      volume = VolumeOfType(static_cast<long>(st.f_type));
    return code;
  }

  std::unique_ptr<FileHandle> OpenRead(const std::string& name, int& code) override {
    const int fd = OpenAt(name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0, code);
    if (fd < 0)
      return nullptr;
    return RegularForReading(fd, code, attributes_);
  }

  std::unique_ptr<FileHandle> CreateNew(const std::string& name, std::uint32_t mode,
                                        int& code) override {
    const auto bits = static_cast<mode_t>(mode & 07777);
    const int fd = OpenAt(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, bits, code);
    if (fd < 0)
      return nullptr;
    // The permission bits exactly as asked, whatever the process's umask took away: set again
    // only where it took some, as the file's fstat tells, which its handle keeps as it was made.
    // A file system that keeps no permission bits of its own (FAT through FUSE) refuses the
    // call: the file keeps the bits it shows, which the save compares with the original's.
    struct stat made {};
    int failed = ::fstat(fd, &made) != 0 ? errno : 0;
    if (failed == 0 && (made.st_mode & 07777) != bits) {
      failed = ::fchmod(fd, bits) != 0 ? errno : 0;
      if (failed == 0)
        made.st_mode = (made.st_mode & ~static_cast<mode_t>(07777)) | bits;
      else if (KeepsNoModes(failed))
        failed = 0;
    }
    if (failed != 0) {
      code = oscode::FromErrno(failed);
      ::close(fd);
      ::unlinkat(fd_, name.c_str(), 0);
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd, made, attributes_->MayPassOnAccess(), attributes_);
  }

  int Stat(const std::string& name, FileInfo& info) override {
    if (!IsPlainName(name))
      return oscode::kPathNotFound;
    struct stat st {};
    const int code =
        RetryFd([&] { return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW); });
    if (code == oscode::kOk)
      FillInfo(st, info);
    return code;
  }

  int Rename(const std::string& from, const std::string& to) override {
    if (!IsPlainName(from) || !IsPlainName(to))
      return oscode::kPathNotFound;
    return RetryFd([&] { return ::renameat(fd_, from.c_str(), fd_, to.c_str()); });
  }

  // One call where the file system takes the flag (ext4, xfs, btrfs, tmpfs, ...); others (NFS,
  // many FUSE file systems) refuse it, and get the look first.
  int RenameNoReplace(const std::string& from, const std::string& to) override {
    if (!IsPlainName(from) || !IsPlainName(to))
      return oscode::kPathNotFound;
    const int code =
        RetryFd([&] { return ::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE); });
    const int native = oscode::NativeOf(code);
    if (native == EINVAL || native == ENOSYS || native == ENOTSUP || native == EOPNOTSUPP)
      return FolderHandle::RenameNoReplace(from, to);
    return code;
  }

  // rename(2) replaces a file whatever its permission bits: nothing to change for the moment.
  int Replace(const std::string& from, const std::string& to, FileHandle&) override {
    return Rename(from, to);
  }

  int Remove(const std::string& name) override {
    if (!IsPlainName(name))
      return oscode::kPathNotFound;
    return RetryFd([&] { return ::unlinkat(fd_, name.c_str(), 0); });
  }

  // Through the descriptor: AT_EMPTY_PATH links it directly, but only with CAP_DAC_READ_SEARCH;
  // otherwise the kernel's name for the descriptor under /proc leads to the very file as well.
  int LinkFile(FileHandle& file, const std::string& name) override {
    if (!IsPlainName(name))
      return oscode::kPathNotFound;
    auto* posix = dynamic_cast<PosixFile*>(&file);
    if (posix == nullptr || posix->Descriptor() < 0)
      return oscode::kOther;
    const int source = posix->Descriptor();
    if (::linkat(source, "", fd_, name.c_str(), AT_EMPTY_PATH) == 0)
      return oscode::kOk;
    if (errno != ENOENT && errno != EPERM)
      return oscode::FromErrno(errno);
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(source);
    return RetryFd([&] {
      return ::linkat(AT_FDCWD, byDescriptor.c_str(), fd_, name.c_str(), AT_SYMLINK_FOLLOW);
    });
  }

  int CreateFolder(const std::string& name) override {
    if (!IsPlainName(name))
      return oscode::kPathNotFound;
    return RetryFd([&] { return ::mkdirat(fd_, name.c_str(), 0777); });
  }

  int Sync() override {
    return RetryFd([&] { return ::fsync(fd_); });
  }

  std::unique_ptr<FolderHandle> CreatePrivateFolder(const std::string& name, int& code) override {
    if (!IsPlainName(name)) {
      code = oscode::kPathNotFound;
      return nullptr;
    }
    if ((code = RetryFd([&] { return ::mkdirat(fd_, name.c_str(), 0700); })) != oscode::kOk)
      return nullptr;
    const int fd = OpenAt(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, code);
    if (fd < 0) {
      ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
      return nullptr;
    }
    // Exactly 0700, whatever the umask took away: the run must be able to make files in it. A
    // mask known to leave the owner's bits alone (almost every one) costs no call.
    int failed = 0;
    if (umask_ < 0 || (umask_ & 0700) != 0) {
      struct stat made {};
      failed = ::fstat(fd, &made) != 0 ? errno : 0;
      if (failed == 0 && (made.st_mode & 07777) != 0700)
        failed = ::fchmod(fd, 0700) != 0 ? errno : 0;
    }
    if (failed != 0) {
      code = oscode::FromErrno(failed);
      ::close(fd);
      ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
      return nullptr;
    }
    return std::make_unique<PosixFolder>(fd, umask_);
  }

  int RemoveFolder(const std::string& name) override {
    if (!IsPlainName(name))
      return oscode::kPathNotFound;
    return RetryFd([&] { return ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR); });
  }

  int MoveIn(FolderHandle& source, const std::string& from, const std::string& to) override {
    auto* posix = dynamic_cast<PosixFolder*>(&ForwardingFolderHandle::Innermost(source));
    if (posix == nullptr)
      return oscode::kOther;
    if (!IsPlainName(from) || !IsPlainName(to))
      return oscode::kPathNotFound;
    return RetryFd([&] { return ::renameat(posix->fd_, from.c_str(), fd_, to.c_str()); });
  }

  // One call, as the rename it stands for. FUSE, NFS and SMB mostly refuse it: EINVAL from the
  // kernel, or the file system's own ENOSYS or EOPNOTSUPP.
  int ExchangeWith(FolderHandle& source, const std::string& from, const std::string& to) override {
    auto* posix = dynamic_cast<PosixFolder*>(&ForwardingFolderHandle::Innermost(source));
    if (posix == nullptr)
      return oscode::kOther;
    if (!IsPlainName(from) || !IsPlainName(to))
      return oscode::kPathNotFound;
    for (;;) {
      if (::renameat2(posix->fd_, from.c_str(), fd_, to.c_str(), RENAME_EXCHANGE) == 0)
        return oscode::kOk;
      if (errno == EINTR)
        continue;
      if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
        return oscode::WithNative(oscode::kNotSupported, errno);
      return oscode::FromErrno(errno);
    }
  }

  // AT_STATX_FORCE_SYNC makes an NFS or SMB client ask its server instead of answering from the
  // attributes it cached; a local file system answers as fstatat does. A FUSE file system such
  // as sshfs keeps a cache of its own behind the kernel's, which only a question about an open
  // file passes (sshfs then asks the server about its handle): there the file is opened for the
  // look, and a link, which is not opened, is looked at by name.
  int StatFresh(const std::string& name, FileInfo& info) override {
    if (!IsPlainName(name))
      return oscode::kPathNotFound;
    struct statx stx {};
    int code = oscode::kOk;
    bool looked = false;
    if (OnFuse()) {
      const int fd = OpenAt(name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY, 0, code);
      if (fd >= 0) {
        code = RetryFd([&] {
          return ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &stx);
        });
        ::close(fd);
        looked = true;
      } else if (oscode::CodeClass(code) == oscode::kFileNotFound) {
        return code;
      }
    }
    if (!looked) {
      code = RetryFd([&] {
        return ::statx(fd_, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC,
                       STATX_BASIC_STATS, &stx);
      });
    }
    if (code != oscode::kOk)
      return code;
    struct stat st {};
    st.st_mode = stx.stx_mode;
    st.st_nlink = stx.stx_nlink;
    st.st_dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    st.st_ino = stx.stx_ino;
    st.st_uid = stx.stx_uid;
    st.st_gid = stx.stx_gid;
    st.st_size = static_cast<off_t>(stx.stx_size);
    st.st_atim = {stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec};
    st.st_mtim = {stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec};
    st.st_ctim = {stx.stx_ctime.tv_sec, stx.stx_ctime.tv_nsec};
    FillInfo(st, info);
    return oscode::kOk;
  }

 private:
  int OpenAt(const std::string& name, int flags, mode_t mode, int& code) {
    if (!IsPlainName(name)) {
      code = oscode::kPathNotFound;
      return -1;
    }
    for (;;) {
      const int fd = ::openat(fd_, name.c_str(), flags | O_CLOEXEC, mode);
      if (fd >= 0) {
        code = oscode::kOk;
        return fd;
      }
      if (errno != EINTR) {
        // A link where a file was named is refused like a file one may not open, and so is a
        // socket, which cannot be opened at all.
        code = errno == ELOOP || errno == ENXIO ? oscode::WithNative(oscode::kAccessDenied, errno)
                                                : oscode::FromErrno(errno);
        return -1;
      }
    }
  }

  // Whether the folder is on a FUSE file system, asked once.
  bool OnFuse() {
    int known = onFuse_.load();
    if (known < 0) {
      struct statfs fs {};
      known = ::fstatfs(fd_, &fs) == 0 && fs.f_type == FUSE_SUPER_MAGIC ? 1 : 0;
      onFuse_.store(known);
    }
    return known != 0;
  }

  int fd_;
  const int umask_;
  bool listed_ = false;
  // Asked once for the folder, not for each file made in it.
  const std::shared_ptr<FolderAttributes> attributes_;
  std::atomic<int> onFuse_{-1};
};

// Runs a path call, repeating it when interrupted.
template <typename Call>
int Retry(const std::string& path, Call call) {
  for (;;) {
    if (call() == 0)
      return oscode::kOk;
    if (errno != EINTR)
      return CodeFor(errno, path);
  }
}

// The process's file mode mask as the kernel lists it, without changing it as umask(2) would
// (another thread may be making a file); -1 where it is not listed.
int ReadUmask() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  char text[4096];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0)
    return -1;
  text[got] = '\0';
  const char* line = std::strstr(text, "\nUmask:");
  if (line == nullptr)
    return -1;
  char* end = nullptr;
  const long mask = std::strtol(line + 7, &end, 8);
  return end != line + 7 && mask >= 0 && mask <= 0777 ? static_cast<int>(mask) : -1;
}

}  // namespace

PosixFileSystem::PosixFileSystem() : umask_(ReadUmask()) {}

std::unique_ptr<FileHandle> PosixFileSystem::OpenRead(const std::string& path, int& code) {
  // Non-blocking, so that a pipe that happens to carry a sheet's name cannot hold the run.
  const int fd = OpenFd(path, O_RDONLY | O_NONBLOCK, 0, code);
  if (fd < 0)
    return nullptr;
  return RegularForReading(fd, code);
}

std::unique_ptr<FileHandle> PosixFileSystem::OpenWrite(const std::string& path, int& code) {
  const int fd = OpenFd(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, code);
  if (fd < 0)
    return nullptr;
  return std::make_unique<PosixFile>(fd);
}

std::unique_ptr<FolderHandle> PosixFileSystem::OpenFolder(const std::string& path, int& code) {
  const int fd = OpenFd(path, O_RDONLY | O_DIRECTORY, 0, code);
  if (fd < 0)
    return nullptr;
  return std::make_unique<PosixFolder>(fd, umask_);
}

int PosixFileSystem::Stat(const std::string& path, FileInfo& info) {
  struct stat st {};
  int code = oscode::kOk;
  if (path.size() >= PATH_MAX) {
    std::string last;
    const int dir = OpenLongPathFolder(path, last);
    if (dir < 0)
      return oscode::FromErrno(errno);
    code = RetryFd([&] { return ::fstatat(dir, last.empty() ? "." : last.c_str(), &st, 0); });
    ::close(dir);
  } else {
    code = Retry(path, [&] { return ::stat(path.c_str(), &st); });
  }
  if (code == oscode::kOk)
    FillInfo(st, info);
  return code;
}

namespace {

// realpath() gives up at PATH_MAX: a longer path is resolved name by name, each looked at
// through the handle of the folder resolved so far, and a link read and followed in its place as
// realpath follows it.
int ResolveLongPath(const std::string& path, std::string& resolved) {
  std::deque<std::string> names;
  const auto addNames = [&names](const std::string& text) {
    std::vector<std::string> split;
    for (std::size_t from = 0; from <= text.size();) {
      std::size_t to = text.find('/', from);
      if (to == std::string::npos)
        to = text.size();
      split.push_back(text.substr(from, to - from));
      from = to + 1;
    }
    names.insert(names.begin(), split.begin(), split.end());
  };
  std::vector<std::string> parts;  // the real folders so far, below "/"
  if (path.empty() || path[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr)
      return oscode::FromErrno(errno);
    addNames(std::string(cwd) + "/" + path);
    std::free(cwd);
  } else {
    addNames(path);
  }
  int dir = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int links = 0;
  int failure = 0;
  while (dir >= 0 && failure == 0 && !names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    if (name.empty() || name == ".")
      continue;
    struct stat st {};
    if (name != ".." && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      failure = errno;
      break;
    }
    if (name != ".." && S_ISLNK(st.st_mode)) {
      if (++links > 40) {
        failure = ELOOP;
        break;
      }
      std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
      const ssize_t got = ::readlinkat(dir, name.c_str(), target.data(), target.size());
      if (got < 0 || static_cast<std::size_t>(got) >= target.size()) {
        failure = got < 0 ? errno : EAGAIN;  // a link changed while it was read
        break;
      }
      target.resize(static_cast<std::size_t>(got));
      addNames(target);
      if (!target.empty() && target[0] == '/') {
        parts.clear();
        ::close(dir);
        dir = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      }
      continue;
    }
    if (name != ".." && !S_ISDIR(st.st_mode)) {
      // A file ends the path; anything after it is no path at all.
      if (std::any_of(names.begin(), names.end(),
                      [](const std::string& n) { return !n.empty() && n != "."; })) {
        failure = ENOTDIR;
      } else {
        parts.push_back(name);
      }
      break;
    }
    const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      failure = errno;
      break;
    }
    ::close(dir);
    dir = next;
    if (name == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else {
      parts.push_back(name);
    }
  }
  if (dir < 0)
    return oscode::FromErrno(errno);
  ::close(dir);
  if (failure != 0)
    return oscode::FromErrno(failure);
  resolved.clear();
  for (const std::string& part : parts)
    resolved += "/" + part;
  if (resolved.empty())
    resolved = "/";
  return oscode::kOk;
}

}  // namespace

int PosixFileSystem::RealPath(const std::string& path, std::string& resolved) {
  if (path.size() >= PATH_MAX)
    return ResolveLongPath(path, resolved);
  char* result = ::realpath(path.c_str(), nullptr);
  if (result == nullptr)
    return CodeFor(errno, path);
  resolved = result;
  std::free(result);
  return oscode::kOk;
}

std::size_t PosixFileSystem::HandlesLeft() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return SIZE_MAX;
  // The descriptors open now, as the kernel lists them; where it does not, all are taken to be
  // free but the three standard ones.
  std::size_t open = 3;
  if (DIR* listing = ::opendir("/proc/self/fd")) {
    open = 0;
    while (const dirent* entry = ::readdir(listing)) {
      if (entry->d_name[0] != '.')
        ++open;
    }
    ::closedir(listing);
    open = open > 0 ? open - 1 : 0;  // the listing's own
  }
  const auto most = static_cast<std::size_t>(limit.rlim_cur);
  return most > open ? most - open : 0;
}

int PosixFile::Stat(FileInfo& info) {
  struct stat st {};
  const int code = RetryFd([&] { return ::fstat(fd_, &st); });
  if (code == oscode::kOk)
    FillInfo(st, info);
  return code;
}

int PosixFile::StatOpened(FileInfo& info) {
  if (!opened_)
    return Stat(info);
  FillInfo(*opened_, info);
  return oscode::kOk;
}

int PosixFile::SetOwner(std::uint32_t owner, std::uint32_t group) {
  return RetryFd(
      [&] { return ::fchown(fd_, static_cast<uid_t>(owner), static_cast<gid_t>(group)); });
}

int PosixFile::SetMode(std::uint32_t mode) {
  return RetryFd([&] { return ::fchmod(fd_, static_cast<mode_t>(mode & 07777)); });
}

int PosixFile::SetTimes(const timespec& access, const timespec& write) {
  const timespec times[2] = {access, write};
  return RetryFd([&] { return ::futimens(fd_, times); });
}

namespace {

// Tells which of the two files a failure of the libraries' copy concerns: they quote the name of
// that file for their message, and these names are ours, told apart by their address.
struct CopyStep {
  error_context Context{&CopyStep::OnFailure, &CopyStep::OnQuote, nullptr};
  const char* Original = "original";
  const char* Copy = "copy";
  const char* LastQuoted = nullptr;
  bool Failed = false;
  bool Reading = false;
  int Error = 0;

  static const char* OnQuote(error_context* context, const char* name) {
    auto* step = reinterpret_cast<CopyStep*>(context);
    if (name == step->Original || name == step->Copy)
      step->LastQuoted = name;
    return name;
  }
  static void OnFailure(error_context* context, const char*, ...) {
    auto* step = reinterpret_cast<CopyStep*>(context);
    if (step->Failed)
      return;  // the first failure is the one that counts; the libraries may go on to the rest
    step->Failed = true;
    step->Error = errno;
    step->Reading = step->LastQuoted == step->Original;
  }

  int Code() const {
    const int err = Failed && Error != 0 ? Error : errno;
    return oscode::WithNative(
        Failed && Reading ? oscode::kAttributesUnread : oscode::kAttributesNotCopied, err);
  }
};

}  // namespace

int PosixFile::CopyAccessFrom(FileHandle& original) {
  auto* from = dynamic_cast<PosixFile*>(&original);
  if (from == nullptr)
    return oscode::kOther;
  // Where neither file has an extended attribute, neither has an access control list either (it
  // is kept as one), and the mode set before is all there is to copy: most sheets, saved with
  // three calls fewer. A new file that took a default list from its folder has one, and gets the
  // original's instead below; one made in a folder without attributes has none to take.
  if (!from->MayHaveExtendedAttributes() && (!inheritsAccess_ || !MayHaveExtendedAttributes()))
    return oscode::kOk;
  // What could not be listed cannot be copied, nor left out: the sheet stays as it was.
  if (const int unlisted = from->AttributesUnlisted(); unlisted != oscode::kOk)
    return unlisted;
  // The access control list (and with it the permission bits), then the extended attributes
  // that a careful copy keeps; the libraries skip what must not travel, such as security labels
  // the policy gives anew. Both report through errno, and through the context which file failed.
  CopyStep step;
  errno = 0;
  if (::perm_copy_fd(step.Original, from->fd_, step.Copy, fd_, &step.Context) != 0)
    return step.Code();
  if (::attr_copy_fd(step.Original, from->fd_, step.Copy, fd_, nullptr, &step.Context) != 0)
    return step.Code();
  return oscode::kOk;
}

bool PosixFile::MayHaveExtendedAttributes() {
  if (hasAttributes_ >= 0)
    return hasAttributes_ != 0;
  ssize_t size = -1;
  do {
    size = ::flistxattr(fd_, nullptr, 0);
  } while (size < 0 && errno == EINTR);
  const int failure = size < 0 ? errno : 0;
  if (ListingSaysNone(size, failure, [&] {
        return folder_ != nullptr && opened_ && folder_->SaysNoneHeldOn(opened_->st_dev);
      })) {
    hasAttributes_ = 0;
  } else {
    hasAttributes_ = 1;
    listFailure_ = failure;
  }
  return hasAttributes_ != 0;
}

}  // namespace tvx
