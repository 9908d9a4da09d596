// A file system that shows a folder as it is, but answers every call only after a delay: a stand-in
// for a shared folder on a file server, where each call is a round trip. Mounted with FUSE, it
// passes each call straight to the folder beneath; calls wait side by side on the library's
// threads, as a server answers many clients at once.
//
// Nothing is cached by the kernel (every name looked up and every attribute fetched again), so a
// program pays for each call it makes, as it would on a server it must not trust to stay as it was.
//
// Usage: latency_fs SOURCE-FOLDER MOUNT-POINT [--delay=MICROSECONDS] [FUSE options, e.g. -f]
// Unmount with fusermount3 -u MOUNT-POINT (or umount as root).

#define FUSE_USE_VERSION 312

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Settings {
  int Base = -1;         // the source folder, which every path is relative to
  std::string BasePath;  // the same, for the calls that only take paths
  long DelayMicros = 1000;
};

Settings& Config() {
  return *static_cast<Settings*>(fuse_get_context()->private_data);
}

// Every call waits first: the round trip to the server.
void RoundTrip() {
  const long micros = Config().DelayMicros;
  if (micros <= 0)
    return;
  timespec wait{micros / 1000000, (micros % 1000000) * 1000};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// The path below the source folder: "/" is the folder itself.
const char* Relative(const char* path) {
  while (*path == '/')
    ++path;
  return *path == '\0' ? "." : path;
}

std::string Full(const char* path) {
  return Config().BasePath + path;
}

int Result(int returned) {
  return returned < 0 ? -errno : 0;
}

// An open folder: listed, and synced by fsyncdir.
struct OpenFolder {
  DIR* Stream = nullptr;
};

OpenFolder* FolderOf(fuse_file_info* fi) {
  return reinterpret_cast<OpenFolder*>(static_cast<std::uintptr_t>(fi->fh));
}

void* Init(fuse_conn_info*, fuse_config* cfg) {
  cfg->use_ino = 1;
  // Nothing kept between calls: every lookup and attribute goes to the folder beneath again.
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  return fuse_get_context()->private_data;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  RoundTrip();
  if (fi != nullptr)
    return Result(::fstat(static_cast<int>(fi->fh), st));
  return Result(::fstatat(Config().Base, Relative(path), st, AT_SYMLINK_NOFOLLOW));
}

int Access(const char* path, int mask) {
  RoundTrip();
  return Result(::faccessat(Config().Base, Relative(path), mask, AT_SYMLINK_NOFOLLOW));
}

int ReadLink(const char* path, char* buffer, std::size_t size) {
  RoundTrip();
  const ssize_t got = ::readlinkat(Config().Base, Relative(path), buffer, size - 1);
  if (got < 0)
    return -errno;
  buffer[got] = '\0';
  return 0;
}

int OpenDir(const char* path, fuse_file_info* fi) {
  RoundTrip();
  const int fd = ::openat(Config().Base, Relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return -errno;
  auto* folder = new OpenFolder;
  folder->Stream = ::fdopendir(fd);
  if (folder->Stream == nullptr) {
    const int err = errno;
    ::close(fd);
    delete folder;
    return -err;
  }
  fi->fh = reinterpret_cast<std::uintptr_t>(folder);
  return 0;
}

int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
            fuse_readdir_flags) {
  RoundTrip();
  DIR* stream = FolderOf(fi)->Stream;
  ::rewinddir(stream);
  while (dirent* entry = ::readdir(stream)) {
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0)
      break;
  }
  return 0;
}

int ReleaseDir(const char*, fuse_file_info* fi) {
  RoundTrip();
  OpenFolder* folder = FolderOf(fi);
  ::closedir(folder->Stream);
  delete folder;
  return 0;
}

int FsyncDir(const char*, int dataOnly, fuse_file_info* fi) {
  RoundTrip();
  const int fd = ::dirfd(FolderOf(fi)->Stream);
  return Result(dataOnly != 0 ? ::fdatasync(fd) : ::fsync(fd));
}

int MakeDir(const char* path, mode_t mode) {
  RoundTrip();
  return Result(::mkdirat(Config().Base, Relative(path), mode));
}

int Unlink(const char* path) {
  RoundTrip();
  return Result(::unlinkat(Config().Base, Relative(path), 0));
}

int RemoveDir(const char* path) {
  RoundTrip();
  return Result(::unlinkat(Config().Base, Relative(path), AT_REMOVEDIR));
}

int SymLink(const char* target, const char* path) {
  RoundTrip();
  return Result(::symlinkat(target, Config().Base, Relative(path)));
}

int Rename(const char* from, const char* to, unsigned int flags) {
  RoundTrip();
  return Result(::renameat2(Config().Base, Relative(from), Config().Base, Relative(to), flags));
}

int Link(const char* from, const char* to) {
  RoundTrip();
  return Result(::linkat(Config().Base, Relative(from), Config().Base, Relative(to), 0));
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info* fi) {
  RoundTrip();
  if (fi != nullptr)
    return Result(::fchmod(static_cast<int>(fi->fh), mode));
  return Result(::fchmodat(Config().Base, Relative(path), mode, 0));
}

int ChangeOwner(const char* path, uid_t owner, gid_t group, fuse_file_info* fi) {
  RoundTrip();
  if (fi != nullptr)
    return Result(::fchown(static_cast<int>(fi->fh), owner, group));
  return Result(::fchownat(Config().Base, Relative(path), owner, group, AT_SYMLINK_NOFOLLOW));
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  RoundTrip();
  if (fi != nullptr)
    return Result(::ftruncate(static_cast<int>(fi->fh), size));
  return Result(::truncate(Full(path).c_str(), size));
}

int SetTimes(const char* path, const timespec times[2], fuse_file_info* fi) {
  RoundTrip();
  if (fi != nullptr)
    return Result(::futimens(static_cast<int>(fi->fh), times));
  return Result(::utimensat(Config().Base, Relative(path), times, AT_SYMLINK_NOFOLLOW));
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  RoundTrip();
  const int fd = ::openat(Config().Base, Relative(path), fi->flags | O_CLOEXEC, mode);
  if (fd < 0)
    return -errno;
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  RoundTrip();
  const int fd = ::openat(Config().Base, Relative(path), fi->flags | O_CLOEXEC);
  if (fd < 0)
    return -errno;
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int Read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* fi) {
  RoundTrip();
  const ssize_t got = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
  return got < 0 ? -errno : static_cast<int>(got);
}

int Write(const char*, const char* data, std::size_t size, off_t offset, fuse_file_info* fi) {
  RoundTrip();
  const ssize_t put = ::pwrite(static_cast<int>(fi->fh), data, size, offset);
  return put < 0 ? -errno : static_cast<int>(put);
}

int StatFs(const char*, struct statvfs* st) {
  RoundTrip();
  return Result(::fstatvfs(Config().Base, st));
}

// Called at every close of a descriptor: the error of a delayed write shows here.
int Flush(const char*, fuse_file_info* fi) {
  RoundTrip();
  return Result(::close(::dup(static_cast<int>(fi->fh))));
}

int Release(const char*, fuse_file_info* fi) {
  RoundTrip();
  ::close(static_cast<int>(fi->fh));
  return 0;
}

int Fsync(const char*, int dataOnly, fuse_file_info* fi) {
  RoundTrip();
  const int fd = static_cast<int>(fi->fh);
  return Result(dataOnly != 0 ? ::fdatasync(fd) : ::fsync(fd));
}

int SetXattr(const char* path, const char* name, const char* value, std::size_t size, int flags) {
  RoundTrip();
  return Result(::lsetxattr(Full(path).c_str(), name, value, size, flags));
}

int GetXattr(const char* path, const char* name, char* value, std::size_t size) {
  RoundTrip();
  const ssize_t got = ::lgetxattr(Full(path).c_str(), name, value, size);
  return got < 0 ? -errno : static_cast<int>(got);
}

int ListXattr(const char* path, char* list, std::size_t size) {
  RoundTrip();
  const ssize_t got = ::llistxattr(Full(path).c_str(), list, size);
  return got < 0 ? -errno : static_cast<int>(got);
}

int RemoveXattr(const char* path, const char* name) {
  RoundTrip();
  return Result(::lremovexattr(Full(path).c_str(), name));
}

fuse_operations Operations() {
  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.access = Access;
  ops.readlink = ReadLink;
  ops.opendir = OpenDir;
  ops.readdir = ReadDir;
  ops.releasedir = ReleaseDir;
  ops.fsyncdir = FsyncDir;
  ops.mkdir = MakeDir;
  ops.unlink = Unlink;
  ops.rmdir = RemoveDir;
  ops.symlink = SymLink;
  ops.rename = Rename;
  ops.link = Link;
  ops.chmod = ChangeMode;
  ops.chown = ChangeOwner;
  ops.truncate = Truncate;
  ops.utimens = SetTimes;
  ops.create = Create;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.statfs = StatFs;
  ops.flush = Flush;
  ops.release = Release;
  ops.fsync = Fsync;
  ops.setxattr = SetXattr;
  ops.getxattr = GetXattr;
  ops.listxattr = ListXattr;
  ops.removexattr = RemoveXattr;
  return ops;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: latency_fs SOURCE-FOLDER MOUNT-POINT [--delay=MICROSECONDS] [FUSE "
                 "options]\n");
    return 2;
  }
  static Settings settings;
  char resolved[PATH_MAX];
  if (::realpath(argv[1], resolved) == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  settings.BasePath = resolved;
  settings.Base = ::open(resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (settings.Base < 0) {
    std::perror(resolved);
    return 1;
  }
  // The library sees the mount point and its own options; the delay is this program's.
  std::vector<char*> fuseArgs{argv[0]};
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--delay=", 8) == 0)
      settings.DelayMicros = std::strtol(argv[i] + 8, nullptr, 10);
    else
      fuseArgs.push_back(argv[i]);
  }
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(fuseArgs.size()), fuseArgs.data());
  fuse_cmdline_opts options{};
  if (fuse_parse_cmdline(&args, &options) != 0 || options.mountpoint == nullptr) {
    std::fprintf(stderr, "latency_fs: no mount point\n");
    return 2;
  }
  const fuse_operations ops = Operations();
  fuse* fs = fuse_new(&args, &ops, sizeof ops, &settings);
  if (fs == nullptr)
    return 1;
  int status = 1;
  if (fuse_mount(fs, options.mountpoint) == 0) {
    if (fuse_daemonize(options.foreground) == 0 &&
        fuse_set_signal_handlers(fuse_get_session(fs)) == 0) {
      // Many calls answered at once, as a server does: each waits on a thread of its own.
      fuse_loop_config* loop = fuse_loop_cfg_create();
      fuse_loop_cfg_set_max_threads(loop, 256);
      fuse_loop_cfg_set_idle_threads(loop, 256);
      status = fuse_loop_mt(fs, loop) == 0 ? 0 : 1;
      fuse_loop_cfg_destroy(loop);
      fuse_remove_signal_handlers(fuse_get_session(fs));
    }
    fuse_unmount(fs);
  }
  fuse_destroy(fs);
  std::free(options.mountpoint);
  fuse_opt_free_args(&args);
  return status;
}
