#include "run/safe_save.h"

#include <array>
#include <memory>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/os_codes.h"
#include "run/backup_tree.h"
#include "run/staging_folder.h"

namespace tvx {
namespace {

void Check(int code) {
  if (code != oscode::kOk)
    throw IoError(code);
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Leaves room in a 255-byte name for the leading dot and the suffix.
constexpr std::size_t kMaxBaseInNewName = 200;
constexpr std::size_t kRandomDigits = 16;
constexpr std::string_view kNewSuffix = ".new";
// What the Windows file system adds to the new file's name for the replaced file it keeps aside
// near the path limit (WindowsFolder::Rename).
constexpr std::string_view kAsideSuffix = "~";
constexpr int kMaxNameAttempts = 100;
// Numbered backups tried before a save gives up: a folder holding that many is no accident.
constexpr int kMaxBackupNumber = 999;
constexpr std::size_t kCopyBuffer = 64 * 1024;

// The system's source, so a neighbour cannot predict the name.
std::string RandomDigits(std::random_device& random) {
  static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::string digits;
  for (std::size_t i = 0; i < kRandomDigits; i += 8) {
    std::uint32_t bits = random();
    for (int j = 0; j < 8; ++j, bits >>= 4)
      digits += kHex[bits & 0xF];
  }
  return digits;
}

// Creates the new file beside the original, exclusively and without following a link, under a
// name that starts with a dot and does not end in the sheet extension, so no run takes it for a
// sheet.
std::unique_ptr<FileHandle> CreateNewBeside(FolderHandle& folder, const std::string& name,
                                            std::random_device& random, std::string& newName,
                                            std::uint32_t mode = 0600) {
  const std::string base = name.substr(0, kMaxBaseInNewName);
  for (int attempt = 1;; ++attempt) {
    newName = "." + base + "." + RandomDigits(random) + std::string(kNewSuffix);
    int code = oscode::kOk;
    std::unique_ptr<FileHandle> file = folder.CreateNew(newName, mode, code);
    if (file != nullptr)
      return file;
    if (oscode::CodeClass(code) != oscode::kFileExists || attempt >= kMaxNameAttempts)
      throw IoError(oscode::OrOther(code));
  }
}

// One name, or two where the other may be the backup a run stopped before its rename made:
// KeepBackup looks for it there, in turn, and leaves the sheet alone if it is something else.
bool MayBeLinkedToItsBackup(const FileInfo& file, const BackupPolicy& backup) {
  return file.Links <= 1 || (file.Links == 2 && backup.Keep);
}

}  // namespace

std::string BackupName(const std::string& name, const std::string& suffix, int number) {
  return number == 0 ? name + suffix : name + ".~" + std::to_string(number) + "~";
}

LeftAloneError::LeftAloneError(Reason reason)
    : Error(reason == Reason::ChangedDuringRun  ? "The file changed while it was converted"
            : reason == Reason::SeveralLinks    ? "The file has several hard links"
            : reason == Reason::InUse           ? "The file is in use by another program"
            : reason == Reason::NoRoomForBackup ? "The file's name leaves no room for its backup's"
            : reason == Reason::NotAFile        ? "The file is no longer a regular file"
                                                : "The file vanished while it was converted"),
      reason_(reason) {}

OwnerNotKeptError::OwnerNotKeptError(int code, bool group, std::uint32_t id)
    : IoError(code),
      message_((group ? "the sheet's group (GID " : "the sheet's owner (UID ") +
               std::to_string(id) + ") cannot be kept" +
               (oscode::CodeClass(code) != oscode::kAccessDenied ? ""
                : group ? ": the user running the conversion is not in that group"
                        : ": only a privileged user may give a file to someone else") +
               "; " + IoError::MessageFor(code)) {}

ReplacementKeptError::ReplacementKeptError(int code, const std::string& newName, int lookCode)
    : IoError(code),
      newName_(newName),
      message_(IoError::MessageFor(code) +
               (lookCode == oscode::kOk
                    ? "; the original is gone"
                    : "; whether the original is still in place could not be told (" +
                          IoError::MessageFor(lookCode) + ")") +
               ", the converted sheet is kept beside it as " + newName) {}

PendingSave::PendingSave(std::shared_ptr<FolderHandle> folder, std::string name,
                         std::string newName, const FileInfo& original,
                         std::unique_ptr<FileHandle> originalFile,
                         std::unique_ptr<FileHandle> newFile, BackupPolicy backup,
                         BackupPlace backupPlace, std::shared_ptr<StagingFolder> staging)
    : folder_(std::move(folder)),
      name_(std::move(name)),
      newName_(std::move(newName)),
      original_(original),
      originalFile_(std::move(originalFile)),
      newFile_(std::move(newFile)),
      backup_(std::move(backup)),
      backupPlace_(std::move(backupPlace)),
      staging_(std::move(staging)) {}

PendingSave::PendingSave(PendingSave&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      newName_(std::move(other.newName_)),
      original_(other.original_),
      originalFile_(std::move(other.originalFile_)),
      newFile_(std::move(other.newFile_)),
      backup_(std::move(other.backup_)),
      backupPlace_(std::move(other.backupPlace_)),
      backupFolder_(std::move(other.backupFolder_)),
      backupName_(std::move(other.backupName_)),
      written_(other.written_),
      made_(other.made_),
      newNameChecked_(other.newNameChecked_),
      originalLook_(other.originalLook_),
      originalFound_(std::move(other.originalFound_)),
      originalRead_(other.originalRead_),
      stage_(std::exchange(other.stage_, Stage::Ended)),
      staging_(std::move(other.staging_)),
      keepOriginalBack_(other.keepOriginalBack_),
      ownBackup_(other.ownBackup_) {}

PendingSave::~PendingSave() {
  // An exchange no one proved yet: what came back may be someone's edit, which must go back in
  // place rather than be removed with the save.
  if (stage_ == Stage::Exchanged) {
    try {
      Prove();
    } catch (...) {
      // The proof puts back what it can; what it could not tell stays as a leftover.
    }
  }
  Abandon();
  // Closed first: a FUSE file system hides a file removed while open under another name until it
  // closes (libfuse), which keeps the staging folder from going.
  if (stage_ == Stage::EndedOriginalBack) {
    originalFile_.reset();
    staging_->RemoveLater(std::move(newName_));
  }
}

FolderHandle& PendingSave::NewFolder() {
  return staging_ != nullptr ? staging_->Handle() : *folder_;
}

void PendingSave::Abandon() {
  if (!Pending())
    return;
  stage_ = Stage::Ended;
  newFile_.reset();
  originalFile_.reset();
  NewFolder().Remove(newName_);
  RemoveBackup();
}

void PendingSave::RemoveBackup() {
  // The original stays in place: a backup made for the rename that did not come is no backup.
  if (!backupName_.empty() && ownBackup_ != OwnBackup::Found)
    backupFolder_->Remove(backupName_);
}

void PendingSave::Write(const FileWriter& write) {
  if (!Pending() || newFile_ == nullptr)
    throw std::logic_error("only a pending save can be written");
  try {
    write(*newFile_);
  } catch (...) {
    Abandon();
    throw;
  }
}

void PendingSave::Flush() {
  if (stage_ != Stage::Writing)
    throw std::logic_error("only a pending save not flushed yet can be flushed");
  try {
    Finish();
  } catch (...) {
    Abandon();
    throw;
  }
  stage_ = Stage::Flushed;
}

std::shared_ptr<FolderHandle> PendingSave::PlaceUnsynced() {
  if (stage_ == Stage::Writing)
    Flush();
  if (stage_ != Stage::Flushed)
    throw std::logic_error("only a pending save can be placed");
  if (staging_ != nullptr) {
    PlaceStaged();
    // Each save in a wide tree may have a staging folder of its own: a placed one holds none
    // (unless it removes what came back only when it goes), so the saves waiting to be let go
    // hold no more descriptors than their originals'.
    if (stage_ != Stage::EndedOriginalBack) {
      stage_ = Stage::Ended;
      staging_.reset();
    }
    return std::move(folder_);
  }
  int replaced = oscode::kOk;
  try {
    CheckStillInPlace();
    KeepBackup();
    replaced = folder_->Replace(newName_, name_, *originalFile_);
  } catch (...) {
    Abandon();
    throw;
  }
  if (replaced != oscode::kOk) {
    // The new file goes only while the original is surely still there: a replace may fail
    // halfway, with the original gone from its name, and then the new file is all that is left.
    // A look that fails says nothing about that either way (a lost connection): the new file
    // stays, and the message says what is not known.
    FileInfo now;
    const int look = LookAfterFailedReplace(now);
    if (look == oscode::kOk && SameIdentity(now, written_) && !now.IsLink) {
      // Made, though it reported a failure: the sheet is converted.
      stage_ = Stage::Ended;
      return std::move(folder_);
    }
    // Another file under the name (one whose name differs only in case, on Windows) is no copy
    // of the sheet either.
    if (look != oscode::kOk || !SameIdentity(now, original_) || now.IsLink) {
      stage_ = Stage::Ended;
      const bool gone = look == oscode::kOk || oscode::CodeClass(look) == oscode::kFileNotFound;
      throw ReplacementKeptError(replaced, newName_, gone ? oscode::kOk : look);
    }
    Abandon();
    // Another program holds the sheet open without sharing its deletion: its business, not a
    // failure of the run.
    if (oscode::CodeClass(replaced) == oscode::kSharingViolation)
      throw LeftAloneError(LeftAloneError::Reason::InUse);
    throw IoError(replaced);
  }
  stage_ = Stage::Ended;
  // The original's handle stays open until the save goes: closing the last one of a replaced file
  // frees its blocks, which can wait for the disk, and its owner decides on which thread that is.
  // The folder is of no more use to the save, and a run holds many placed saves before they go.
  return std::move(folder_);
}

void PendingSave::Finish() {
  GiveOriginalsMetadata(*newFile_, made_ ? &*made_ : nullptr);
  Check(newFile_->Sync());
  // Its identity is all the check before the rename compares, and that never changes.
  if (made_)
    written_ = *made_;
  else
    Check(newFile_->Stat(written_));
  const int closed = newFile_->Close();
  newFile_.reset();
  Check(closed);
}

void PendingSave::CheckNewName() {
  if (stage_ != Stage::Flushed)
    throw std::logic_error("only a pending save flushed already can be checked");
  // In the staging folder no one else can put anything under the new name.
  if (staging_ != nullptr) {
    newNameChecked_ = true;
    return;
  }
  try {
    // The new name must still be the file written: someone who may write to the folder could
    // have put a link or another file there since it was closed.
    FileInfo there;
    Check(folder_->Stat(newName_, there));
    if (!SameIdentity(there, written_) || there.IsLink)
      throw IoError(oscode::kAccessDenied);
  } catch (...) {
    Abandon();
    throw;
  }
  newNameChecked_ = true;
}

bool PendingSave::LookAheadAsks() const {
  return staging_ == nullptr || staging_->ExchangeRefused();
}

void PendingSave::CheckOriginalAhead() {
  if (!Pending())
    throw std::logic_error("only a pending save can be checked");
  // An exchange proves itself after it is made: a look ahead would only cost a round trip.
  if (!LookAheadAsks()) {
    originalLook_ = OriginalLook::LeftToExchange;
    return;
  }
  try {
    CheckOriginal();
  } catch (...) {
    originalFound_ = std::current_exception();
  }
  if (originalLook_ == OriginalLook::NotYet)
    originalLook_ = OriginalLook::Ahead;
}

void PendingSave::CheckStillInPlace() {
  if (!newNameChecked_)
    CheckNewName();
  if (originalLook_ != OriginalLook::Ahead)
    CheckOriginal();
  else if (originalFound_)
    std::rethrow_exception(originalFound_);
}

void PendingSave::CheckOriginal() {
  // The original must be as the run read it, or renaming would undo someone's edit. Asked of the
  // file server itself: a client's cached attributes would hide another client's edit.
  FileInfo now;
  const int code = folder_->StatFresh(name_, now);
  if (oscode::CodeClass(code) == oscode::kFileNotFound)
    throw LeftAloneError(LeftAloneError::Reason::Vanished);
  if (code == oscode::kOk && !SameFileUnchanged(original_, now)) {
    // A pipe or device in its place is named as such: no edit of anyone's to keep there.
    throw LeftAloneError(now.IsRegular || now.IsLink ? LeftAloneError::Reason::ChangedDuringRun
                                                     : LeftAloneError::Reason::NotAFile);
  }
  Check(code);
}

// Asked only after a failed replace, once the save let go of the original: a file removed while
// the save held it open may keep its name until then (wine lets it be opened meanwhile too).
int PendingSave::LookAfterFailedReplace(FileInfo& now) {
  originalFile_.reset();
  return folder_->StatFresh(name_, now);
}

void PendingSave::PlaceStaged() {
  StagingFolder& staging = *staging_;
  const bool exchange = !staging.ExchangeRefused();
  try {
    // An exchange proves itself afterwards; a rename is preceded by the look.
    if (!exchange)
      CheckStillInPlace();
    KeepBackup();
  } catch (...) {
    Abandon();
    throw;
  }
  if (exchange) {
    // The original stays open through the exchange: once it came back into the staging folder,
    // its name there goes at once, and its blocks only when the save goes, on whichever thread
    // lets go of it (freeing them can wait for the disk).
    const int code = folder_->ExchangeWith(staging.Handle(), newName_, name_);
    if (code == oscode::kOk) {
      ProveExchanged();
      return;
    }
    if (oscode::CodeClass(code) != oscode::kNotSupported) {
      AfterFailedMove(code);
      ProveExchanged();
      return;
    }
    // Refused once, never asked again in this folder; this save looks before its rename.
    staging.RefuseExchange();
    try {
      CheckStillInPlace();
    } catch (...) {
      Abandon();
      throw;
    }
  }
  // Nothing after the rename needs the original's handle. Closed now, a FUSE file system has no
  // open file to hide by renaming it (libfuse) or to refuse the rename for (smbnetfs).
  originalFile_.reset();
  if (const int code = folder_->MoveIn(staging.Handle(), newName_, name_); code != oscode::kOk)
    AfterFailedMove(code);
}

bool PendingSave::WillExchange() const {
  return stage_ == Stage::Flushed && staging_ != nullptr && !staging_->ExchangeRefused();
}

std::shared_ptr<FolderHandle> PendingSave::PlaceUnproved() {
  if (stage_ == Stage::Writing)
    Flush();
  if (stage_ != Stage::Flushed || staging_ == nullptr)
    throw std::logic_error("only a pending save in a staging folder can be exchanged");
  if (staging_->ExchangeRefused())
    return nullptr;
  try {
    KeepBackup();
  } catch (...) {
    Abandon();
    throw;
  }
  const int code = folder_->ExchangeWith(staging_->Handle(), newName_, name_);
  if (code != oscode::kOk && oscode::CodeClass(code) == oscode::kNotSupported) {
    // Refused once, never asked again in this folder; the backup stays for the rename.
    staging_->RefuseExchange();
    return nullptr;
  }
  if (code != oscode::kOk)
    AfterFailedMove(code);
  keepOriginalBack_ = true;
  stage_ = Stage::Exchanged;
  return folder_;
}

void PendingSave::Prove() {
  if (stage_ != Stage::Exchanged)
    throw std::logic_error("only an exchanged save can be proved");
  // Its failures give the save up as they would right after the exchange.
  stage_ = Stage::Flushed;
  ProveExchanged();
  if (stage_ != Stage::EndedOriginalBack) {
    stage_ = Stage::Ended;
    staging_.reset();
  }
}

void PendingSave::Withdraw() {
  if (stage_ != Stage::EndedOriginalBack || folder_ == nullptr)
    throw std::logic_error("only a proved exchange that kept its original back can be withdrawn");
  Check(folder_->ExchangeWith(staging_->Handle(), newName_, name_));
  stage_ = Stage::Ended;
  // Their save over the new file, if one came meanwhile, is newer than the original: it goes back
  // in place.
  FileInfo back;
  const int look = staging_->Handle().Stat(newName_, back);
  if (look == oscode::kOk && SameIdentity(back, written_)) {
    staging_->Handle().Remove(newName_);
    RemoveBackup();
  } else if (look == oscode::kOk) {
    Check(folder_->MoveIn(staging_->Handle(), newName_, name_));
  }
  // What could not be looked at is not removed: it may be theirs.
}

void PendingSave::ProveExchanged() {
  FileInfo back;
  const int look = staging_->Handle().Stat(newName_, back);
  // The change time is no proof: the exchange itself moves it.
  if (look == oscode::kOk && back.IsRegular && !back.IsLink && SameIdentity(back, original_) &&
      back.Size == original_.Size && SameTime(back.WriteTime, original_.WriteTime)) {
    // One that cannot be removed stays a leftover, for a later run.
    if (staging_->DeferRemovals() || keepOriginalBack_)
      stage_ = Stage::EndedOriginalBack;
    else
      staging_->Handle().Remove(newName_);
    return;
  }
  // Someone else's file had the sheet's name, or what came back cannot be told: it goes back in
  // place at once, and the new file comes back here to be removed.
  if (const int undone = folder_->ExchangeWith(staging_->Handle(), newName_, name_);
      undone != oscode::kOk) {
    // Theirs over the conversion, then, which is no one's loss; failing that, nothing more is
    // removed: what is in the staging folder is theirs.
    stage_ = Stage::Ended;
    if (folder_->MoveIn(staging_->Handle(), newName_, name_) == oscode::kOk)
      throw LeftAloneError(LeftAloneError::Reason::ChangedDuringRun);
    throw IoError(undone);
  }
  // They may have saved again meanwhile, over the new file: then their newer version came back,
  // and it goes in place over the older one.
  FileInfo now;
  if (staging_->Handle().Stat(newName_, now) == oscode::kOk && !SameIdentity(now, written_)) {
    stage_ = Stage::Ended;
    Check(folder_->MoveIn(staging_->Handle(), newName_, name_));
    throw LeftAloneError(LeftAloneError::Reason::ChangedDuringRun);
  }
  Abandon();
  Check(look);
  throw LeftAloneError(LeftAloneError::Reason::ChangedDuringRun);
}

void PendingSave::AfterFailedMove(int code) {
  // A file server may make a rename and lose its answer (EIO, a lost connection): the new file
  // under the sheet's name says it was made.
  FileInfo there;
  const int look = folder_->StatFresh(name_, there);
  if (look == oscode::kOk && SameIdentity(there, written_) && !there.IsLink)
    return;
  // Otherwise rename(2) changed nothing: the new file goes, whatever the look could not tell.
  Abandon();
  if (oscode::CodeClass(code) == oscode::kSharingViolation)
    throw LeftAloneError(LeftAloneError::Reason::InUse);
  if (oscode::CodeClass(look) == oscode::kFileNotFound)
    throw LeftAloneError(LeftAloneError::Reason::Vanished);
  throw IoError(code);
}

void PendingSave::GiveOriginalsMetadata(FileHandle& file, const FileInfo* made) {
  // The owner goes first: changing it may clear the set-user-ID and set-group-ID bits. What the
  // file has already is not set again: on a file server every call is a round trip.
  const bool ownerChanged =
      made == nullptr || made->Owner != original_.Owner || made->Group != original_.Group;
  if (ownerChanged)
    KeepOwner(file);
  if (ownerChanged || made->Mode != (original_.Mode & 07777))
    Check(file.SetMode(original_.Mode & 07777));
  Check(file.CopyAccessFrom(*originalFile_));
  Check(file.SetTimes(original_.AccessTime, original_.WriteTime));
}

void PendingSave::KeepOwner(FileHandle& file) {
  const int code = file.SetOwner(original_.Owner, original_.Group);
  if (code == oscode::kOk)
    return;
  // Only a privileged process may give a file away, and only to a group its user is in. A run
  // must not hand someone else's sheet to the user who runs it, nor to that user's group: such a
  // file is refused like one that may not be written, and stays as it was.
  FileInfo made;
  Check(file.Stat(made));
  if (made.Owner != original_.Owner)
    throw OwnerNotKeptError(code, false, original_.Owner);
  if (made.Group != original_.Group) {
    if (const int group = file.SetOwner(kUnchangedId, original_.Group); group != oscode::kOk)
      throw OwnerNotKeptError(group, true, original_.Group);
  }
}

void PendingSave::KeepBackup() {
  // Kept once: a refused exchange is followed by a rename.
  if (!backup_.Keep || backupFolder_ != nullptr)
    return;
  std::shared_ptr<FolderHandle> into = folder_;
  const std::string* name = &name_;
  if (backupPlace_.Tree != nullptr) {
    try {
      into = backupPlace_.Tree->Reach(backupPlace_.Steps);
    } catch (const IoError& e) {
      throw BackupError(e.Code());
    }
    name = &backupPlace_.Name;
  }
  const int first = backup_.Names == BackupPolicy::Naming::Numbered ? 1 : 0;
  const int last = backup_.Names == BackupPolicy::Naming::Simple ? 0 : kMaxBackupNumber;
  if (ownBackup_ != OwnBackup::None) {
    // Its one other name must be the backup this save would make: any other would be split from
    // the converted sheet by the rename.
    std::string own = FindOwnBackup(
        *into, [&](int number) { return BackupName(*name, backup_.Suffix, number); },
        kMaxBackupNumber, original_);
    if (own.empty())
      throw LeftAloneError(LeftAloneError::Reason::SeveralLinks);
    backupFolder_ = into;
    backupName_ = std::move(own);
    ownBackup_ = OwnBackup::Found;
    // The run that made it may have stopped before its folder reached the disk.
    if (const int synced = into->Sync(); synced != oscode::kOk)
      throw BackupError(synced);
    return;
  }
  int code = oscode::kFileExists;
  int number = first;
  for (; number <= last; ++number) {
    // A link is the very file checked, whole at once; a copy only where no link can be made.
    code = into->LinkFile(*originalFile_, BackupName(*name, backup_.Suffix, number));
    if (oscode::CodeClass(code) != oscode::kFileExists)
      break;
  }
  if (code == oscode::kOk) {
    backupName_ = BackupName(*name, backup_.Suffix, number);
  } else if (oscode::CodeClass(code) != oscode::kFileExists &&
             oscode::CodeClass(code) != oscode::kNameTooLong) {
    code = CopyOriginalTo(*into, *name, number, last);
  }
  if (oscode::CodeClass(code) == oscode::kNameTooLong)
    throw LeftAloneError(LeftAloneError::Reason::NoRoomForBackup);
  if (code != oscode::kOk)
    throw BackupError(code);
  backupFolder_ = into;
  // The backup's name reaches the disk before the rename can.
  if (const int synced = into->Sync(); synced != oscode::kOk)
    throw BackupError(synced);
}

int PendingSave::CopyOriginalTo(FolderHandle& folder, const std::string& name, int firstNumber,
                                int lastNumber) {
  // The copy starts at the original's first byte: an unread handle reads from there, one the
  // run's load read to its end is replaced by a handle of its own, which must reach the very file
  // checked, unchanged.
  int code = oscode::kOk;
  std::unique_ptr<FileHandle> reopened;
  if (originalRead_) {
    reopened = folder_->OpenRead(name_, code);
    if (reopened == nullptr) {
      // Something else in its place since the check (a pipe, a link): not the file read.
      FileInfo there;
      if (folder_->Stat(name_, there) == oscode::kOk) {
        if (!there.IsRegular && !there.IsLink)
          throw LeftAloneError(LeftAloneError::Reason::NotAFile);
        if (!there.IsRegular || !SameIdentity(there, original_))
          throw LeftAloneError(LeftAloneError::Reason::ChangedDuringRun);
      }
      return oscode::OrOther(code);
    }
    FileInfo there;
    if ((code = reopened->StatOpened(there)) != oscode::kOk)
      return code;
    if (!SameFileUnchanged(original_, there))
      throw LeftAloneError(LeftAloneError::Reason::ChangedDuringRun);
  }
  FileHandle* source = reopened != nullptr ? reopened.get() : originalFile_.get();
  auto fill = [&](FileHandle& copy) {
    std::vector<char> buffer(kCopyBuffer);
    for (;;) {
      std::size_t got = 0;
      Check(source->Read(buffer.data(), buffer.size(), got));
      if (got == 0)
        break;
      Check(copy.Write(buffer.data(), got));
    }
    FileInfo made;
    Check(copy.Stat(made));
    GiveOriginalsMetadata(copy, &made);
  };
  // The temporary is named after the backup, not the sheet: a later run beside it takes it for a
  // leftover of the backup, never of a new sheet file.
  return CopyBackup(
      folder, BackupName(name, backup_.Suffix, 0),
      [&](int number) { return BackupName(name, backup_.Suffix, number); }, firstNumber, lastNumber,
      fill, backupName_);
}

PendingSave OpenSave(std::shared_ptr<FolderHandle> folder, const std::string& name,
                     const FileInfo& loaded, std::random_device& random, const BackupPolicy& backup,
                     BackupPlace backupPlace, StagingFolders* staging) {
  int code = oscode::kOk;
  // The original through the folder, so its attributes come from the very file in place.
  std::unique_ptr<FileHandle> original = folder->OpenRead(name, code);
  if (original == nullptr && oscode::CodeClass(code) == oscode::kFileNotFound)
    throw LeftAloneError(LeftAloneError::Reason::Vanished);
  if (original == nullptr) {
    // A link or something else put in its place since the load: not the file read, and not
    // followed.
    FileInfo there;
    if (folder->Stat(name, there) == oscode::kOk && !there.IsRegular)
      throw LeftAloneError(LeftAloneError::Reason::ChangedDuringRun);
    throw IoError(oscode::OrOther(code));
  }
  FileInfo now;
  Check(original->Stat(now));
  if (!SameFileUnchanged(loaded, now))
    throw LeftAloneError(LeftAloneError::Reason::ChangedDuringRun);
  if (!MayBeLinkedToItsBackup(now, backup))
    throw LeftAloneError(LeftAloneError::Reason::SeveralLinks);
  // The access time as it was before the run read the file.
  now.AccessTime = loaded.AccessTime;

  std::shared_ptr<StagingFolder> stage =
      staging != nullptr ? staging->For(folder, random) : nullptr;
  std::string newName;
  std::unique_ptr<FileHandle> created =
      CreateNewBeside(stage != nullptr ? stage->Handle() : *folder, name, random, newName);
  PendingSave save(std::move(folder), name, std::move(newName), now, std::move(original),
                   std::move(created), backup, std::move(backupPlace), std::move(stage));
  save.ownBackup_ =
      now.Links == 2 ? PendingSave::OwnBackup::Possible : PendingSave::OwnBackup::None;
  return save;
}

PendingSave OpenSave(std::shared_ptr<FolderHandle> folder, const std::string& name,
                     std::unique_ptr<FileHandle> original, const FileInfo& loaded,
                     std::random_device& random, const BackupPolicy& backup,
                     BackupPlace backupPlace, StagingFolders* staging) {
  if (!MayBeLinkedToItsBackup(loaded, backup))
    throw LeftAloneError(LeftAloneError::Reason::SeveralLinks);
  // Until the owner and group are the original's, only the owner may use the new file; but
  // where everyone may read the original, and no access list says otherwise, the new file may be
  // made readable for all at once, so that most sheets need no change of mode afterwards.
  constexpr std::uint32_t kReadForAll = 0444;
  const bool mayHaveAttributes = original->MayHaveExtendedAttributes();
  // Attributes that could not even be listed can be neither copied nor left out: the sheet stays
  // as it was, before anything is made for it.
  Check(original->AttributesUnlisted());
  const std::uint32_t mode =
      (loaded.Mode & kReadForAll) == kReadForAll && !mayHaveAttributes ? 0644 : 0600;
  std::shared_ptr<StagingFolder> stage =
      staging != nullptr ? staging->For(folder, random) : nullptr;
  FolderHandle& into = stage != nullptr ? stage->Handle() : *folder;
  std::string newName;
  std::unique_ptr<FileHandle> created = CreateNewBeside(into, name, random, newName, mode);
  FileInfo made;
  const int code = created->StatOpened(made);
  if (code != oscode::kOk) {
    created.reset();
    into.Remove(newName);
    throw IoError(code);
  }
  PendingSave save(std::move(folder), name, std::move(newName), loaded, std::move(original),
                   std::move(created), backup, std::move(backupPlace), std::move(stage));
  save.made_ = made;
  save.originalRead_ = true;
  save.ownBackup_ =
      loaded.Links == 2 ? PendingSave::OwnBackup::Possible : PendingSave::OwnBackup::None;
  return save;
}

bool IsNewFileName(std::string_view name) {
  if (name.ends_with(kAsideSuffix))
    name.remove_suffix(kAsideSuffix.size());
  if (name.size() < 1 + 1 + 1 + kRandomDigits + kNewSuffix.size() || name.front() != '.' ||
      !name.ends_with(kNewSuffix)) {
    return false;
  }
  name.remove_suffix(kNewSuffix.size());
  const std::string_view digits = name.substr(name.size() - kRandomDigits);
  name.remove_suffix(kRandomDigits);
  if (name.back() != '.')
    return false;
  for (char c : digits) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  }
  return true;
}

bool IsNewFileOf(std::string_view newName, std::string_view name) {
  if (!IsNewFileName(newName))
    return false;
  // "." NAME "." digits ".new", NAME cut to the length the save keeps.
  if (newName.ends_with(kAsideSuffix))
    newName.remove_suffix(kAsideSuffix.size());
  const std::string_view base =
      newName.substr(1, newName.size() - 1 - 1 - kRandomDigits - kNewSuffix.size());
  return base == name.substr(0, kMaxBaseInNewName);
}

}  // namespace tvx
