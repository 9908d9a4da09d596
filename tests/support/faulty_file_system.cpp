/*
 * Checks calls against the faults a test has set before passing them on, and logs them.
 * FaultyFileSystem holds the faults, write limits, counts and log; the files and folders it opens
 * are wrapped in FaultyFile and FaultyFolder, which report to its Enter under the path they were
 * opened by. Enter answers 0, and the call goes on to the inner handle, or a code that is returned
 * instead; a close, and a rename chosen to be made anyway, still go through. What a folder opens
 * is wrapped in turn, so the checks follow down the tree. The handles keep a reference to the file
 * system, which must outlive them.
 */
#include "support/faulty_file_system.h"

#include <algorithm>
#include <utility>

#include "base/os_codes.h"

namespace tvx::test {

// These words begin the log lines that Enter writes, so changing one changes what a test reads
// back from Log(). The switch has no default, which lets a compiler that checks switches over
// enums point out an operation without a word; "?" answers a value outside the enum.
const char* FsOpName(FsOp op) {
  switch (op) {
    case FsOp::OpenRead:
      return "open-read";
    case FsOp::OpenWrite:
      return "open-write";
    case FsOp::OpenFolder:
      return "open-folder";
    case FsOp::CreateNew:
      return "create-new";
    case FsOp::Read:
      return "read";
    case FsOp::Write:
      return "write";
    case FsOp::Sync:
      return "sync";
    case FsOp::Close:
      return "close";
    case FsOp::FileStat:
      return "fstat";
    case FsOp::SetOwner:
      return "set-owner";
    case FsOp::SetMode:
      return "set-mode";
    case FsOp::SetTimes:
      return "set-times";
    case FsOp::CopyAccess:
      return "copy-access";
    case FsOp::List:
      return "list";
    case FsOp::Stat:
      return "stat";
    case FsOp::Lstat:
      return "lstat";
    case FsOp::RealPath:
      return "realpath";
    case FsOp::Rename:
      return "rename";
    case FsOp::Remove:
      return "remove";
    case FsOp::SyncFolder:
      return "sync-folder";
    case FsOp::ReadLink:
      return "readlink";
    case FsOp::FolderStat:
      return "folder-stat";
    case FsOp::CreateFolder:
      return "create-folder";
    case FsOp::Link:
      return "link";
  }
  return "?";
}

namespace {

class FaultyFile final : public ForwardingFileHandle {
 public:
  FaultyFile(FaultyFileSystem& fs, std::unique_ptr<FileHandle> inner, std::string path)
      : ForwardingFileHandle(std::move(inner)), fs_(fs), path_(std::move(path)) {}

  int Read(char* data, std::size_t size, std::size_t& got) override {
    // Cleared before the check, so a read answered by a fault reports no bytes instead of what the
    // caller's variable held.
    got = 0;
    if (const int code = fs_.Enter(FsOp::Read, path_))
      return code;
    return Inner().Read(data, size, got);
  }

  // A fault on Write stops the whole call, while a write limit may let its first part through.
  // With a limit of 10 bytes and 8 written, a write of 5 is allowed 2: those two reach the inner
  // file and the limit's code is returned. The next write is allowed 0, so the inner file is not
  // called at all.
  int Write(const char* data, std::size_t size) override {
    if (const int code = fs_.Enter(FsOp::Write, path_))
      return code;
    int limitCode = 0;
    const std::size_t allowed = fs_.WriteAllowance(path_, written_, size, limitCode);
    if (allowed > 0) {
      if (const int code = Inner().Write(data, allowed))
        return code;
      // Counted only once the inner write has succeeded, so a real failure uses up none of the
      // limit.
      written_ += allowed;
    }
    // A write that ends exactly on the limit is whole and returns 0; it is the next one with bytes
    // to write that fails.
    return allowed < size ? limitCode : 0;
  }

  int Sync() override {
    return Pass(FsOp::Sync, [&] { return Inner().Sync(); });
  }

  int Close() override {
    const int code = fs_.Enter(FsOp::Close, path_);
    // Made even when a fault answers, so that a failed close does not leave the inner file open.
    // The fault's code wins over the inner one.
    const int closed = Inner().Close();
    return code != 0 ? code : closed;
  }

  int Stat(FileInfo& info) override {
    return Pass(FsOp::FileStat, [&] { return Inner().Stat(info); });
  }
  int SetOwner(std::uint32_t owner, std::uint32_t group) override {
    return Pass(FsOp::SetOwner, [&] { return Inner().SetOwner(owner, group); });
  }
  int SetMode(std::uint32_t mode) override {
    return Pass(FsOp::SetMode, [&] { return Inner().SetMode(mode); });
  }
  int SetTimes(const timespec& access, const timespec& write) override {
    return Pass(FsOp::SetTimes, [&] { return Inner().SetTimes(access, write); });
  }
  int CopyAccessFrom(FileHandle& original) override {
    return Pass(FsOp::CopyAccess, [&] { return ForwardingFileHandle::CopyAccessFrom(original); });
  }

 private:
  template <typename Call>
  int Pass(FsOp op, Call call) {
    if (const int code = fs_.Enter(op, path_))
      return code;
    return call();
  }

  FaultyFileSystem& fs_;
  std::string path_;
  // Bytes written through this handle; WriteAllowance takes them off each limit that matches the
  // path.
  std::size_t written_ = 0;
};

class FaultyFolder final : public ForwardingFolderHandle {
 public:
  FaultyFolder(FaultyFileSystem& fs, std::unique_ptr<FolderHandle> inner, std::string path)
      : ForwardingFolderHandle(std::move(inner)), fs_(fs), path_(std::move(path)) {}

  std::unique_ptr<FolderHandle> OpenFolder(const std::string& name, int& code) override {
    // Enter's answer goes straight into `code`, so it is 0 by the time the inner folder is asked
    // and holds the fault's code when it is not.
    if ((code = fs_.Enter(FsOp::OpenFolder, Join(name))) != 0)
      return nullptr;
    auto inner = Inner().OpenFolder(name, code);
    if (inner == nullptr)
      return nullptr;
    return std::make_unique<FaultyFolder>(fs_, std::move(inner), Join(name));
  }
  int List(std::vector<FolderEntry>& entries) override {
    // Emptied first, so a listing answered by a fault leaves no entries from an earlier one.
    entries.clear();
    if (const int code = fs_.Enter(FsOp::List, path_))
      return code;
    return Inner().List(entries);
  }
  int ReadLink(const std::string& name, std::string& target) override {
    if (const int code = fs_.Enter(FsOp::ReadLink, Join(name)))
      return code;
    return Inner().ReadLink(name, target);
  }
  int StatFolder(FileInfo& info) override {
    if (const int code = fs_.Enter(FsOp::FolderStat, path_))
      return code;
    return Inner().StatFolder(info);
  }
  // Shares FolderStat with StatFolder: an nth fault on that kind counts the two calls together,
  // and both are logged as "folder-stat".
  int AskVolume(VolumeInfo& volume) override {
    if (const int code = fs_.Enter(FsOp::FolderStat, path_))
      return code;
    return Inner().AskVolume(volume);
  }

  std::unique_ptr<FileHandle> OpenRead(const std::string& name, int& code) override {
    return fs_.PassOpen(FsOp::OpenRead, Join(name), code,
                        [&] { return Inner().OpenRead(name, code); });
  }
  std::unique_ptr<FileHandle> CreateNew(const std::string& name, std::uint32_t mode,
                                        int& code) override {
    return fs_.PassOpen(FsOp::CreateNew, Join(name), code,
                        [&] { return Inner().CreateNew(name, mode, code); });
  }
  int Stat(const std::string& name, FileInfo& info) override {
    if (const int code = fs_.Enter(FsOp::Lstat, Join(name)))
      return code;
    return Inner().Stat(name, info);
  }
  int Rename(const std::string& from, const std::string& to) override {
    bool madeAnyway = false;
    const int code = fs_.Enter(FsOp::Rename, Join(from), Join(to), &madeAnyway);
    // A plain fault stops here and leaves both names as they were. One set by FailNthAfterMade
    // goes on: the rename is made, and the fault's code is returned below whatever the inner call
    // answered.
    if (code != 0 && !madeAnyway)
      return code;
    const int made = Inner().Rename(from, to);
    return code != 0 ? code : made;
  }
  // Counted and failed as a rename: to the tests it is the save's one rename.
  int Replace(const std::string& from, const std::string& to, FileHandle& replaced) override {
    bool madeAnyway = false;
    const int code = fs_.Enter(FsOp::Rename, Join(from), Join(to), &madeAnyway);
    if (code != 0 && !madeAnyway)
      return code;
    // The handle given may be one of these wrappers, so the inner folder is passed what Innermost
    // finds beneath it.
    const int made = Inner().Replace(from, to, ForwardingFileHandle::Innermost(replaced));
    return code != 0 ? code : made;
  }
  int Remove(const std::string& name) override {
    if (const int code = fs_.Enter(FsOp::Remove, Join(name)))
      return code;
    return Inner().Remove(name);
  }
  int LinkFile(FileHandle& file, const std::string& name) override {
    if (const int code = fs_.Enter(FsOp::Link, Join(name)))
      return code;
    return Inner().LinkFile(ForwardingFileHandle::Innermost(file), name);
  }
  int CreateFolder(const std::string& name) override {
    if (const int code = fs_.Enter(FsOp::CreateFolder, Join(name)))
      return code;
    return Inner().CreateFolder(name);
  }
  int Sync() override {
    if (const int code = fs_.Enter(FsOp::SyncFolder, path_))
      return code;
    return Inner().Sync();
  }
  std::unique_ptr<FolderHandle> CreatePrivateFolder(const std::string& name, int& code) override {
    // Asked before Enter, since a refused staging folder must show in neither the counts nor the
    // log.
    if (fs_.StagingRefused()) {
      code = oscode::kNotSupported;
      return nullptr;
    }
    if ((code = fs_.Enter(FsOp::CreateFolder, Join(name))) != 0)
      return nullptr;
    auto inner = Inner().CreatePrivateFolder(name, code);
    if (inner == nullptr)
      return nullptr;
    return std::make_unique<FaultyFolder>(fs_, std::move(inner), Join(name));
  }
  int RemoveFolder(const std::string& name) override {
    // Counted as Remove, as files are, so an nth fault on Remove counts files and folders in one
    // sequence.
    if (const int code = fs_.Enter(FsOp::Remove, Join(name)))
      return code;
    return Inner().RemoveFolder(name);
  }
  // Counted and failed as renames, like Replace.
  int MoveIn(FolderHandle& source, const std::string& from, const std::string& to) override {
    return Moved(source, from, to,
                 [&] { return ForwardingFolderHandle::MoveIn(source, from, to); });
  }
  int ExchangeWith(FolderHandle& source, const std::string& from, const std::string& to) override {
    if (fs_.ExchangeRefused())
      return oscode::kNotSupported;
    return Moved(source, from, to,
                 [&] { return ForwardingFolderHandle::ExchangeWith(source, from, to); });
  }
  int StatFresh(const std::string& name, FileInfo& info) override {
    if (const int code = fs_.Enter(FsOp::Lstat, Join(name)))
      return code;
    return Inner().StatFresh(name, info);
  }

  // Adds a slash unless the path ends in one: "/d" and "a" give "/d/a", "/" and "a" give "/a".
  // Faults are matched against the joined text, so a path part may name a folder as well as a
  // file.
  std::string Join(const std::string& name) const {
    return !path_.empty() && path_.back() == '/' ? path_ + name : path_ + "/" + name;
  }

 private:
  // The shared path of MoveIn and ExchangeWith. The source is another folder handle, and its path
  // is known only if a FaultyFolder is among its layers; otherwise the bare name is logged. A move
  // of "x" from "/s" to "y" in "/d" is logged as "rename /s/x /d/y", and a fault whose path part
  // is in either path matches it.
  template <typename Call>
  int Moved(FolderHandle& source, const std::string& from, const std::string& to, Call call) {
    const auto* faulty = ForwardingFolderHandle::Layer<FaultyFolder>(source);
    bool madeAnyway = false;
    const int code = fs_.Enter(FsOp::Rename, faulty != nullptr ? faulty->Join(from) : from,
                               Join(to), &madeAnyway);
    if (code != 0 && !madeAnyway)
      return code;
    const int made = call();
    return code != 0 ? code : made;
  }

  FaultyFileSystem& fs_;
  std::string path_;
};

}  // namespace

// The count starts at 0 when the fault is added, so calls made earlier do not count towards `nth`.
void FaultyFileSystem::FailNth(FsOp op, int nth, int code, std::string pathPart) {
  const std::lock_guard lock(mutex_);
  faults_.push_back(Fault{op, std::move(pathPart), nth, code});
}

void FaultyFileSystem::FailAlways(FsOp op, int code, std::string pathPart) {
  const std::lock_guard lock(mutex_);
  // An Nth of 0 is what Enter reads as every matching call.
  faults_.push_back(Fault{op, std::move(pathPart), 0, code});
}

void FaultyFileSystem::FailWriteAfter(std::size_t bytes, int code, std::string pathPart) {
  const std::lock_guard lock(mutex_);
  writeLimits_.push_back(WriteLimit{bytes, code, std::move(pathPart)});
}

void FaultyFileSystem::FailNthAfterMade(FsOp op, int nth, int code, std::string pathPart) {
  const std::lock_guard lock(mutex_);
  // The last two values are Seen, which starts at 0, and AfterMade, which Enter hands to callers
  // that pass `madeAnyway`.
  faults_.push_back(Fault{op, std::move(pathPart), nth, code, 0, true});
}

void FaultyFileSystem::ClearFaults() {
  const std::lock_guard lock(mutex_);
  faults_.clear();
}

// Counts and logs the call, then looks for a fault to answer it. The lock is held for this
// bookkeeping only and is released before the caller makes the real call, so slow calls on two
// threads do not wait for each other here. When several faults match, the one added first gives
// the code.
int FaultyFileSystem::Enter(FsOp op, const std::string& path, const std::string& other,
                            bool* madeAnyway) {
  const std::lock_guard lock(mutex_);
  ++calls_[static_cast<std::size_t>(op)];
  log_.push_back(std::string(FsOpName(op)) + " " + path + (other.empty() ? "" : " " + other));
  int result = 0;
  for (Fault& fault : faults_) {
    if (fault.Op != op)
      continue;
    // An empty path part is found in every string, so such a fault matches any path. A call with
    // two paths matches when either one contains the part.
    if (path.find(fault.PathPart) == std::string::npos &&
        (other.empty() || other.find(fault.PathPart) == std::string::npos)) {
      continue;
    }
    // Counted even when an earlier fault has already answered, so each fault keeps its own count.
    // With Nth 2, the first matching call passes, the second fails and the third passes again.
    ++fault.Seen;
    if (result == 0 && (fault.Nth == 0 || fault.Seen == fault.Nth)) {
      result = fault.Code;
      if (madeAnyway != nullptr)
        *madeAnyway = fault.AfterMade;
    }
  }
  return result;
}

// Takes the tightest of the matching limits. For 10 bytes with 4 already written, limits of 12 and
// 6 leave 8 and 2, so 2 are allowed and `code` is the second limit's. On a tie the limit added
// first keeps its code, and `code` is left alone when no limit cuts the write.
std::size_t FaultyFileSystem::WriteAllowance(const std::string& path, std::size_t written,
                                             std::size_t size, int& code) const {
  std::size_t allowed = size;
  for (const WriteLimit& limit : writeLimits_) {
    if (path.find(limit.PathPart) == std::string::npos)
      continue;
    // The comparison comes first because the sizes are unsigned: a limit already passed would wrap
    // round to a huge allowance.
    const std::size_t left = limit.Bytes > written ? limit.Bytes - written : 0;
    if (left < allowed) {
      allowed = left;
      code = limit.Code;
    }
  }
  return allowed;
}

template <typename Call>
int FaultyFileSystem::Pass(FsOp op, const std::string& path, Call call) {
  if (const int code = Enter(op, path))
    return code;
  return call();
}

// Callers pass the same `code` that their lambda fills, so after a null result it holds either the
// fault's code or the inner opening's. Public because FaultyFolder opens its files through it too;
// the path given here is the one the file's later calls are logged under.
template <typename Call>
std::unique_ptr<FileHandle> FaultyFileSystem::PassOpen(FsOp op, const std::string& path, int& code,
                                                       Call call) {
  if ((code = Enter(op, path)) != 0)
    return nullptr;
  auto inner = call();
  if (inner == nullptr)
    return nullptr;
  return std::make_unique<FaultyFile>(*this, std::move(inner), path);
}

std::unique_ptr<FileHandle> FaultyFileSystem::OpenRead(const std::string& path, int& code) {
  return PassOpen(FsOp::OpenRead, path, code,
                  [&] { return ForwardingFileSystem::OpenRead(path, code); });
}

std::unique_ptr<FileHandle> FaultyFileSystem::OpenWrite(const std::string& path, int& code) {
  return PassOpen(FsOp::OpenWrite, path, code,
                  [&] { return ForwardingFileSystem::OpenWrite(path, code); });
}

std::unique_ptr<FolderHandle> FaultyFileSystem::OpenFolder(const std::string& path, int& code) {
  if ((code = Enter(FsOp::OpenFolder, path)) != 0)
    return nullptr;
  auto inner = ForwardingFileSystem::OpenFolder(path, code);
  if (inner == nullptr)
    return nullptr;
  return std::make_unique<FaultyFolder>(*this, std::move(inner), path);
}

// Logged as "stat", while a Stat on a name in an open folder is logged as "lstat", so a fault on
// one kind does not touch the other.
int FaultyFileSystem::Stat(const std::string& path, FileInfo& info) {
  return Pass(FsOp::Stat, path, [&] { return ForwardingFileSystem::Stat(path, info); });
}

int FaultyFileSystem::RealPath(const std::string& path, std::string& resolved) {
  return Pass(FsOp::RealPath, path, [&] { return ForwardingFileSystem::RealPath(path, resolved); });
}

}  // namespace tvx::test
