#pragma once
// Rewriting a sheet in place without ever destroying it, and without giving anyone sharing the
// folder a way to turn the rewrite against another file.
//
// The new content goes into a new file, created exclusively under a name no one can guess,
// without following links: in the run's staging folder inside the sheet's folder, where no one
// else can rename anything (StagingFolder), or where the platform has none (Windows) beside the
// sheet. Through its own descriptor it gets the original's owner, group, permission bits, access
// control list, extended attributes and times, then it is forced to the disk. Then it takes the
// sheet's place, and the sheet must prove it was the file the run read, unchanged:
// - where the file system exchanges two names at once (renameat2's RENAME_EXCHANGE: ext4, xfs,
//   btrfs, tmpfs), the new file is exchanged with whatever has the sheet's name, and what comes
//   back into the staging folder is looked at. Not the file read, or changed since (identity,
//   size, last write), it is exchanged back at once: someone else's edit wins, and no moment
//   passes between the look and the replace in which it could be lost. As many calls as a look
//   and a rename.
// - elsewhere (FUSE, NFS, SMB) the sheet is looked at right before a rename, with a look that asks
//   the server itself rather than a client's cached attributes.
// Then the folder is forced to the disk. Until the new file is in place the original is untouched
// (Windows clears a read-only attribute for the moment of the rename and puts it back if the
// rename fails). A rename or exchange that reports a failure is looked after: the new file under
// the sheet's name means it was made, and the sheet is converted. Otherwise the new file is
// removed, unless a replace that can fail halfway (Windows') took the original away with it: then
// the new file may be the only copy of the sheet, and it stays.
//
// Asked to, the save keeps the original beside it or in a folder of backups (BackupPolicy) before
// the rename: a hard link to the very file it checked, made through its open handle, or where no
// link can be made (another file system, Windows), a copy read through that handle (or, where the
// caller read it already, through a handle of the copy's own that must find the very file
// unchanged), given the original's metadata and forced to the disk. Either way the backup's folder
// is forced to the disk before the rename, so a crash leaves the original alone or the original and
// its whole backup, never a half-written backup over a converted sheet.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/file_system.h"

namespace tvx {

// Fills the new file, open and empty, without closing it; raises on any failure. Syncing and
// closing are the save's: only it knows when the content must be on the disk.
using FileWriter = std::function<void(FileHandle& out)>;

// Whether and where a save keeps the original it replaces. The backup is NAME + Suffix or
// NAME.~1~, NAME.~2~, ..., the first number free, as Names allows. An existing file is never
// overwritten.
struct BackupPolicy {
  // Which names a backup may take; none is ever a file that exists already.
  enum class Naming {
    SimpleThenNumbered,  // NAME + Suffix, or the first number free when that is taken
    Numbered,            // always NAME.~N~, the first number free
    Simple,              // only NAME + Suffix: when it is taken, the backup cannot be made
  };
  bool Keep = false;
  std::string Suffix = "~";
  // Empty: beside the original. Otherwise the folder (made if missing) that a run keeps the
  // originals in, each at its path below the folder or file the run was given, that folder's or
  // file's own name first (RunPaths says more); the suffix may then be empty.
  std::string Folder;
  Naming Names = Naming::SimpleThenNumbered;
};

class BackupTree;
class StagingFolder;
class StagingFolders;

// Where one save keeps its original when not beside it: the folder `Steps` below `Tree`'s, made
// only when the backup is made, under the name `Name` (+ the suffix).
struct BackupPlace {
  BackupTree* Tree = nullptr;  // none: beside the original
  std::vector<std::string> Steps;
  std::string Name;
};

// The backup name with the given number: 0 for NAME + suffix, otherwise NAME.~number~.
std::string BackupName(const std::string& name, const std::string& suffix, int number);

// A sheet the save leaves as it is on purpose, not for a failure: the run reports it and goes on.
class LeftAloneError : public Error {
 public:
  enum class Reason {
    ChangedDuringRun,  // someone wrote to it after the run read it: their edit wins
    SeveralLinks,      // a rename would split its names, leaving the others with the old content
    Vanished,          // someone removed or renamed it after the run listed it
    InUse,             // another program holds it open, so it cannot be replaced
    NoRoomForBackup,   // its name leaves no room for the backup's suffix
    NotAFile,          // a pipe, device or folder took its name after the run read it
  };
  explicit LeftAloneError(Reason reason);
  Reason Why() const { return reason_; }

 private:
  Reason reason_;
};

// The new file is in place, renamed over the original, but its folder could not be forced to the
// disk: the file is converted, yet a crash may still bring the old content back.
class NotForcedToDiskError : public IoError {
 public:
  using IoError::IoError;
};

// The new file cannot be given the original's owner or group, so the original stays as it was:
// the message says which, why in plain words, and the system's text and number.
class OwnerNotKeptError : public IoError {
 public:
  OwnerNotKeptError(int code, bool group, std::uint32_t id);
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The original's backup could not be made, so the save left the original as it was.
class BackupError : public IoError {
 public:
  using IoError::IoError;
};

// The replace failed after the original had already gone from its name (Windows' ReplaceFileW
// can end so): the new file stays beside it, under its own name, as the only copy of the sheet.
// The message names that file.
class ReplacementKeptError : public IoError {
 public:
  // `lookCode`: why the look after the failed replace could not tell whether the original is
  // still in place, or 0 when it found it gone.
  ReplacementKeptError(int code, const std::string& newName, int lookCode = 0);
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& NewName() const { return newName_; }

 private:
  std::string newName_;
  std::string message_;
};

// A new file written beside the original and not yet in its place. Flush and PlaceUnsynced
// finish and place it; Abandon removes it. One destroyed while still pending is abandoned, so the
// original stays as it was whatever happens in between.
class PendingSave {
 public:
  // `staging`: where the new file was made, if not beside the original.
  PendingSave(std::shared_ptr<FolderHandle> folder, std::string name, std::string newName,
              const FileInfo& original, std::unique_ptr<FileHandle> originalFile,
              std::unique_ptr<FileHandle> newFile, BackupPolicy backup = {},
              BackupPlace backupPlace = {}, std::shared_ptr<StagingFolder> staging = nullptr);
  PendingSave(PendingSave&& other) noexcept;
  PendingSave& operator=(PendingSave&& other) = delete;
  PendingSave(const PendingSave&) = delete;
  PendingSave& operator=(const PendingSave&) = delete;
  ~PendingSave();

  // Fills the new file with what `write` produces; on any failure the new file is removed and the
  // error raised. A save opened by OpenSave is written once, before Flush.
  void Write(const FileWriter& write);
  // Gives the new file the original's owner, group, mode, access list
  // and times and forces it to the disk. Several saves may flush at once, each on its own thread,
  // and be placed one after another later.
  void Flush();
  // Checks that the new name is still the file written and the original as it was read, keeps
  // the original's backup when asked to (a backup that cannot be made raises BackupError and
  // leaves the original as it was) and renames the new file over it. Raises IoError for a failing
  // step and LeftAloneError when the original changed meanwhile; the new file is then removed and
  // the original unchanged. Flushes first if Flush was not called. The original is closed before
  // a rename from the staging folder, where nothing needs it after; otherwise it stays open until
  // the save goes. A replace refused because another program holds a file open raises
  // LeftAloneError; one that failed with the original gone from its name raises
  // ReplacementKeptError and keeps the new file. The rename is not forced to the disk: the caller
  // does that (Sync on the folder handed back, NotForcedToDiskError when it fails) before it
  // reports the file converted, perhaps once for several files placed in it.
  std::shared_ptr<FolderHandle> PlaceUnsynced();
  // The folder the file is saved in.
  const std::shared_ptr<FolderHandle>& Folder() const { return folder_; }
  // The staging folder the new file was made in, if any; until the save is placed.
  const std::shared_ptr<StagingFolder>& Staging() const { return staging_; }
  // Checks, once flushed, that the new name still is the file written, as PlaceUnsynced would: a
  // caller that places many saves one after another checks this beforehand, side by side, so that
  // only the original's check stays with the rename. Raises as PlaceUnsynced does; the new file is
  // then removed.
  void CheckNewName();
  // Looks ahead of PlaceUnsynced at the original's name, which PlaceUnsynced then does not look at
  // again: for a caller that places saves one after another and checks the next few at once, side
  // by side, where each look is a round trip to a file server. What it finds, PlaceUnsynced raises.
  // Any thread, while no other uses the save.
  void CheckOriginalAhead();
  bool Checked() const { return originalLook_ != OriginalLook::NotYet; }
  // Whether CheckOriginalAhead would ask the file system anything: not where the exchange proves
  // itself afterwards.
  bool LookAheadAsks() const;

  // For a caller that places many saves one after another, where each call is a round trip: the
  // exchange is made in its turn, and its proof, which need not hold up the exchanges after it,
  // comes later on any thread. Whether this save would be placed by an exchange.
  bool WillExchange() const;
  // PlaceUnsynced up to the exchange: once it returns the folder, the sheet's name has the new
  // file, and Prove must tell whether what came back is the file read. Raises as PlaceUnsynced.
  // Returns null, changing nothing, when the file system refused the exchange: PlaceUnsynced then
  // renames, looking first.
  std::shared_ptr<FolderHandle> PlaceUnproved();
  bool ProofPending() const { return stage_ == Stage::Exchanged; }
  // The proof of an exchange PlaceUnproved made; raises as PlaceUnsynced would have. What came back
  // into the staging folder stays there until the save goes, so that Withdraw can still put it
  // back. Any thread, while no other uses the save.
  void Prove();
  // Puts the original, proved by Prove, back under the sheet's name, for a caller whose run failed
  // at an earlier sheet: the new file comes back into the staging folder and is removed. Should
  // someone have saved over the new file meanwhile, their file stays in place instead. Raises
  // IoError when the exchange back fails: the sheet then stays converted.
  void Withdraw();
  void Abandon();

 private:
  // The save of a file the run has open and read: it knows the new file as it was made.
  friend PendingSave OpenSave(std::shared_ptr<FolderHandle> folder, const std::string& name,
                              std::unique_ptr<FileHandle> original, const FileInfo& loaded,
                              std::random_device& random, const BackupPolicy& backup,
                              BackupPlace backupPlace, StagingFolders* staging);
  friend PendingSave OpenSave(std::shared_ptr<FolderHandle> folder, const std::string& name,
                              const FileInfo& loaded, std::random_device& random,
                              const BackupPolicy& backup, BackupPlace backupPlace,
                              StagingFolders* staging);

  // The folder the new file is in.
  FolderHandle& NewFolder();
  // From the staging folder: the exchange or the rename, the proof and the look after a failure.
  void PlaceStaged();
  // Whether the file that came back into the staging folder from the sheet's name is the one
  // read; exchanges back (and raises) when it is not.
  void ProveExchanged();
  // After a move that reported `code`: returns when it was made all the same, raises otherwise.
  void AfterFailedMove(int code);
  // Removes the backup made for a rename that did not come, unless it was the original's own.
  void RemoveBackup();

  void KeepOwner(FileHandle& file);
  // `made`: what the file has already, when known.
  void GiveOriginalsMetadata(FileHandle& file, const FileInfo* made);
  void KeepBackup();
  int CopyOriginalTo(FolderHandle& folder, const std::string& name, int firstNumber,
                     int lastNumber);
  void Finish();
  void CheckStillInPlace();
  void CheckOriginal();
  // After a failed replace beside the original: what has the original's name now.
  int LookAfterFailedReplace(FileInfo& now);

  std::shared_ptr<FolderHandle> folder_;
  std::string name_;
  std::string newName_;
  FileInfo original_;
  std::unique_ptr<FileHandle> originalFile_;
  std::unique_ptr<FileHandle> newFile_;
  BackupPolicy backup_;
  BackupPlace backupPlace_;
  std::shared_ptr<FolderHandle> backupFolder_;  // where the backup was made
  std::string backupName_;
  FileInfo written_;  // the new file as Flush left it
  // The new file as it was made, when the save asked at once: what it has already is not set
  // again, and it is not asked again.
  std::optional<FileInfo> made_;
  bool newNameChecked_ = false;
  // What was done about the original's name ahead of the rename.
  enum class OriginalLook {
    NotYet,  // nothing: the rename looks itself
    Ahead,   // CheckOriginalAhead looked; originalFound_ holds what it raised
    // CheckOriginalAhead left the look to the exchange's proof: a rename after a refused exchange
    // looks itself.
    LeftToExchange,
  };
  OriginalLook originalLook_ = OriginalLook::NotYet;
  std::exception_ptr originalFound_;  // what CheckOriginalAhead raised
  // The original's handle has been read (by the run's load): a copy of it reads it anew.
  bool originalRead_ = false;
  // Where the save stands. Writing -> Flushed (-> Exchanged) -> Ended or EndedOriginalBack;
  // Abandon and every failure that gives the save up lead to Ended from either of the first two.
  enum class Stage {
    Writing,    // the new file open, being written
    Flushed,    // the new file closed with the original's metadata and on the disk, not placed
    Exchanged,  // PlaceUnproved exchanged it with the sheet; Prove is to look at what came back
    Ended,      // placed, abandoned or given up: nothing left to do
    // Placed by an exchange: the original, back in the staging folder under newName_, is removed
    // when the save goes.
    EndedOriginalBack,
  };
  bool Pending() const { return stage_ == Stage::Writing || stage_ == Stage::Flushed; }
  Stage stage_ = Stage::Writing;
  std::shared_ptr<StagingFolder> staging_;  // until placed, or until it goes (EndedOriginalBack)
  // What came back from the sheet's name stays in the staging folder until the save goes, whatever
  // the staging folder says (PlaceUnproved: Withdraw needs it).
  bool keepOriginalBack_ = false;
  // The original's one other name may be the backup a stopped run made for it; then it is kept,
  // never removed, and no other is made.
  enum class OwnBackup {
    None,      // the original has no other name
    Possible,  // it has one, not looked at yet
    Found,     // it is the backup backupName_ names
  };
  OwnBackup ownBackup_ = OwnBackup::None;
};

// The save of the file `name` in the very folder the caller read it through, up to the writing:
// the new file is there, still empty, for PendingSave::Write. `loaded` describes the file as the
// run read it (FileHandle::Stat on the descriptor it read). Raises LeftAloneError when the file
// changed since or has several names and IoError for a failing step; then no new file is left.
// The caller's source of the random digits: setting one up costs more than the save's other steps
// on a small sheet, so a run keeps one for all its files. The save holds the folder until it goes.
// With `staging`, the new file is made in the folder's staging folder, where the platform makes
// them; otherwise beside the sheet.
PendingSave OpenSave(std::shared_ptr<FolderHandle> folder, const std::string& name,
                     const FileInfo& loaded, std::random_device& random,
                     const BackupPolicy& backup = {}, BackupPlace backupPlace = {},
                     StagingFolders* staging = nullptr);
// The same with the original still open as the run read it (`original`, which `loaded` describes):
// the save goes on with that very file, without opening and checking it again. Whether its name
// still leads to it, unchanged, is checked before the rename all the same. A backup copy, which
// reads the original from its first byte, opens it anew and checks it is that file unchanged.
PendingSave OpenSave(std::shared_ptr<FolderHandle> folder, const std::string& name,
                     std::unique_ptr<FileHandle> original, const FileInfo& loaded,
                     std::random_device& random, const BackupPolicy& backup = {},
                     BackupPlace backupPlace = {}, StagingFolders* staging = nullptr);

// Whether a name is one this save gives its new files: ".", the original's name, ".", 16
// hexadecimal digits, ".new"; or that name and "~", under which a replace on Windows near the
// path limit keeps the replaced file for a moment. A run that was killed may leave one behind.
bool IsNewFileName(std::string_view name);
// Whether `newName`, one IsNewFileName accepts, is a name this save gives the new files of the
// file `name`.
bool IsNewFileOf(std::string_view newName, std::string_view name);

}  // namespace tvx
