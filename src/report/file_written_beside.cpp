/*
 * Gathers text in a buffer and passes it in large pieces to a file with a temporary name in the
 * target's folder. Commit depends on its order: the rest of the buffer, Sync, Close, then Rename.
 * Until committed_ is set, the destructor closes the file if still open and removes it.
 */
#include "report/file_written_beside.h"

#include <random>

#include "base/errors.h"
#include "base/file_system.h"
#include "base/os_codes.h"
#include "base/paths.h"

namespace tvx {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

void Check(int code) {
  if (code != oscode::kOk)
    throw IoError(code);
}

}  // namespace

FileWrittenBeside::FileWrittenBeside(FileSystem& files, const std::string& path) : path_(path) {
  std::string folder;
  SplitLastName(path, folder, name_);
  int code = oscode::kOk;
  folder_ = files.OpenFolder(folder, code);
  Check(code);
  if (folder_ == nullptr)
    throw IoError(oscode::kOther);
  // A name no other writer picks: a second run writing the same report makes its own.
  std::random_device random;
  // Another number is tried just for a name already taken, 21 times at most (attempt 0 to 20).
  for (int attempt = 0;; ++attempt) {
    hidden_ = "." + name_ + "." + std::to_string(random() % 1000000) + ".part";
    file_ = folder_->CreateNew(hidden_, 0644, code);
    if (code != oscode::kFileExists || attempt == 20)
      break;
  }
  Check(code);
  if (file_ == nullptr)
    throw IoError(oscode::kOther);
  buffer_.reserve(kBufferBytes);
}

FileWrittenBeside::~FileWrittenBeside() {
  if (committed_)
    return;
  if (file_ != nullptr)
    file_->Close();
  if (folder_ != nullptr && !hidden_.empty())
    folder_->Remove(hidden_);
}

void FileWrittenBeside::Write(std::string_view text) {
  if (buffer_.size() + text.size() > kBufferBytes)
    Flush();
  // The buffer is empty here, flushed above if it held anything, so writing directly keeps the
  // order.
  if (text.size() >= kBufferBytes) {
    Check(file_->Write(text.data(), text.size()));
    return;
  }
  buffer_.append(text);
}

void FileWrittenBeside::Flush() {
  if (buffer_.empty())
    return;
  Check(file_->Write(buffer_.data(), buffer_.size()));
  buffer_.clear();
}

void FileWrittenBeside::Commit() {
  Flush();
  Check(file_->Sync());
  const int closed = file_->Close();
  // Dropped before the check, so that the destructor does not close it again.
  file_.reset();
  Check(closed);
  Check(folder_->Rename(hidden_, name_));
  committed_ = true;
  folder_->Sync();
}

}  // namespace tvx
