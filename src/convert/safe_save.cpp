#include "convert/safe_save.h"

#include <memory>
#include <utility>

#include "base/errors.h"
#include "base/file_system.h"
#include "base/os_codes.h"

namespace tvx {
namespace {

void Check(int code) {
  if (code != oscode::kOk)
    throw IoError(code);
}

// Leaves room in a 255-byte name for the leading dot and the suffix.
constexpr std::size_t kMaxBaseInNewName = 200;
constexpr int kMaxNameAttempts = 1000;

// Creates the new file beside `target`, exclusively, so that no other file can be hit.
std::string CreateNewBeside(FileSystem& files, const std::string& target,
                            std::unique_ptr<FileHandle>& handle) {
  const std::size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base =
      (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, kMaxBaseInNewName);
  for (int attempt = 1;; ++attempt) {
    // Starts with a dot and does not end in the sheet extension, so no run takes it for a sheet.
    std::string newPath = folder + "." + base + ".new" + std::to_string(attempt);
    int code = oscode::kOk;
    handle = files.CreateNew(newPath, 0600, code);
    if (handle != nullptr)
      return newPath;
    if (code != oscode::kFileExists || attempt >= kMaxNameAttempts)
      throw IoError(code);
  }
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

}  // namespace

PendingSave::PendingSave(FileSystem& files, std::string newPath, std::string target,
                         const FileInfo& original, std::unique_ptr<FileHandle> handle)
    : files_(&files),
      newPath_(std::move(newPath)),
      target_(std::move(target)),
      original_(original),
      handle_(std::move(handle)) {}

PendingSave::PendingSave(PendingSave&& other) noexcept
    : files_(other.files_),
      newPath_(std::move(other.newPath_)),
      target_(std::move(other.target_)),
      original_(other.original_),
      handle_(std::move(other.handle_)),
      pending_(std::exchange(other.pending_, false)) {}

PendingSave::~PendingSave() {
  Abandon();
}

void PendingSave::Abandon() {
  if (!pending_)
    return;
  pending_ = false;
  handle_.reset();
  files_->Remove(newPath_);
}

std::string PendingSave::Commit() {
  try {
    Check(handle_->Sync());
    const int closed = handle_->Close();
    handle_.reset();
    Check(closed);
    // The owner goes first: changing it may clear the set-user-ID and set-group-ID bits.
    KeepOwner();
    Check(files_->SetMode(newPath_, original_.Mode & 07777));
    Check(files_->SetTimes(newPath_, original_.AccessTime, original_.WriteTime));
    Check(files_->Rename(newPath_, target_));
  } catch (...) {
    Abandon();
    throw;
  }
  pending_ = false;
  return FolderOf(target_);
}

void PendingSave::KeepOwner() {
  if (files_->SetOwner(newPath_, original_.Owner, original_.Group) == oscode::kOk)
    return;
  // Only a privileged process may give a file away. A run must not hand someone else's sheet to
  // the user who runs it, nor to that user's group: such a file is refused like one that may not
  // be written, and stays as it was.
  FileInfo made;
  Check(files_->Stat(newPath_, made));
  if (made.Owner != original_.Owner)
    throw IoError(oscode::kAccessDenied);
  if (made.Group != original_.Group &&
      files_->SetOwner(newPath_, kUnchangedId, original_.Group) != oscode::kOk) {
    throw IoError(oscode::kAccessDenied);
  }
}

PendingSave PrepareSave(FileSystem& files, const std::string& path, const FileWriter& write) {
  FileInfo linkInfo;
  Check(files.Lstat(path, linkInfo));
  std::string target = path;
  if (linkInfo.IsLink)
    Check(files.RealPath(path, target));
  FileInfo original;
  Check(files.Stat(target, original));

  std::unique_ptr<FileHandle> handle;
  std::string newPath = CreateNewBeside(files, target, handle);
  FileHandle& created = *handle;
  PendingSave save(files, std::move(newPath), std::move(target), original, std::move(handle));
  write(created);
  return save;
}

std::string SaveInPlace(FileSystem& files, const std::string& path, const FileWriter& write) {
  return PrepareSave(files, path, write).Commit();
}

}  // namespace tvx
