#pragma once
// A file system for tests that passes every call to another one and makes chosen calls fail: the
// Nth call of a kind, or every one, for paths that contain a given text, with a given code; and
// writes that fail once a number of bytes has gone through, like a device that fills part-way.
// It also logs every call as "kind path", so a test can check the order of the steps. A run
// saves on a thread of its own, so the calls may come from two threads; set the faults before the
// run and read the log and counts after it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/forwarding_file_system.h"

namespace tvx::test {

// The calls a test can make fail. Folder calls (OpenFolder's handle) log the folder joined with
// the name, as "kind folder/name"; handle calls the path the handle was opened by, and a folder
// opened in a folder is known by the two joined.
enum class FsOp {
  OpenRead,  // a path, or a name in a folder
  OpenWrite,
  OpenFolder,
  CreateNew,  // in a folder
  Read,
  Write,
  Sync,
  Close,
  FileStat,  // of an open file
  SetOwner,
  SetMode,
  SetTimes,
  CopyAccess,
  List,  // an open folder
  Stat,
  Lstat,  // a name in a folder (which never follows a link)
  RealPath,
  Rename,  // in a folder
  Remove,  // in a folder
  SyncFolder,
  ReadLink,      // a name in a folder
  FolderStat,    // of an open folder
  CreateFolder,  // in a folder
  Link,          // a further name for an open file, in a folder; the last, sizing the counts
};

const char* FsOpName(FsOp op);

// Every call is logged, so every call is overridden, and so are those of the files and folders it
// opens; each passes on through the forwarding bases.
class FaultyFileSystem final : public ForwardingFileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : ForwardingFileSystem(inner) {}

  // The nth call (counted from 1) of `op` on a path containing `pathPart` fails with `code`.
  // Only the calls that match op and path are counted. A failing open, create, rename, remove or
  // set call does not reach the inner file system; a failing read or write moves no bytes; a
  // failing close still closes.
  void FailNth(FsOp op, int nth, int code, std::string pathPart = "");
  // Every matching call fails.
  void FailAlways(FsOp op, int code, std::string pathPart = "");
  // Writes to files whose path contains `pathPart` fail with `code` once `bytes` bytes have been
  // written to that file in all; the write that crosses the limit still writes the bytes below it.
  void FailWriteAfter(std::size_t bytes, int code, std::string pathPart = "");
  // The same, but the call is made all the same before it reports the failure: a rename a file
  // server made and then answered with an error (for Rename, moves and exchanges; any other call
  // so chosen fails as FailNth's).
  void FailNthAfterMade(FsOp op, int nth, int code, std::string pathPart = "");
  // Exchanges of two names answer kNotSupported, as FUSE, NFS and SMB do; they are neither
  // counted nor logged. Otherwise an exchange is counted and logged as a rename.
  void RefuseExchange(bool refuse = true) { refuseExchange_ = refuse; }
  bool ExchangeRefused() const { return refuseExchange_; }
  // Staging folders answer kNotSupported, as on Windows: saves write their new files beside the
  // sheets. Neither counted nor logged.
  void RefuseStaging(bool refuse = true) { refuseStaging_ = refuse; }
  bool StagingRefused() const { return refuseStaging_; }
  // Drops every fault; the log and the counts stay.
  void ClearFaults();

  // How many calls of `op` were made (failed ones included).
  int Calls(FsOp op) const { return calls_[static_cast<std::size_t>(op)]; }
  const std::vector<std::string>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }

  std::unique_ptr<FileHandle> OpenRead(const std::string& path, int& code) override;
  std::unique_ptr<FileHandle> OpenWrite(const std::string& path, int& code) override;
  std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override;
  int Stat(const std::string& path, FileInfo& info) override;
  int RealPath(const std::string& path, std::string& resolved) override;

  // Used by the handles; the code to fail with, or 0. `madeAnyway`, where given, is set when the
  // failure is one of FailNthAfterMade's: the call is to be made before it fails.
  int Enter(FsOp op, const std::string& path, const std::string& other = std::string(),
            bool* madeAnyway = nullptr);
  // The bytes of `size` that may still be written to `path`, and the code once they are gone.
  std::size_t WriteAllowance(const std::string& path, std::size_t written, std::size_t size,
                             int& code) const;

 private:
  // Logs the call and makes it, unless a fault answers it; `call` is the inner file system's.
  template <typename Call>
  int Pass(FsOp op, const std::string& path, Call call);

 public:
  // The same for an opening: the handle it gives is wrapped, so its calls are logged too.
  template <typename Call>
  std::unique_ptr<FileHandle> PassOpen(FsOp op, const std::string& path, int& code, Call call);

 private:
  struct Fault {
    FsOp Op;
    std::string PathPart;
    int Nth;  // 0: every call
    int Code;
    int Seen = 0;
    bool AfterMade = false;
  };
  struct WriteLimit {
    std::size_t Bytes;
    int Code;
    std::string PathPart;
  };

  std::vector<Fault> faults_;
  std::vector<WriteLimit> writeLimits_;
  int calls_[static_cast<std::size_t>(FsOp::Link) + 1] = {};
  std::vector<std::string> log_;
  std::atomic<bool> refuseExchange_{false};
  std::atomic<bool> refuseStaging_{false};
  std::mutex mutex_;  // calls come from the run's threads at once
};

}  // namespace tvx::test
