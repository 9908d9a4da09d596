#include "convert/safe_save.h"

#include <memory>

#include "platform/file_system.h"
#include "platform/forwarding_file_system.h"
#include "platform/os_codes.h"
#include "sheet/errors.h"

namespace tvx {
namespace {

void Check(int code) {
  if (code != oscode::kOk)
    throw IoError(code);
}

// Leaves room in a 255-byte name for the leading dot and the suffix.
constexpr std::size_t kMaxBaseInNewName = 200;
constexpr int kMaxNameAttempts = 1000;

// Hands the file that was created for the new content to the writer's open, once, and passes
// every other call on.
class NewFileSystem final : public ForwardingFileSystem {
 public:
  NewFileSystem(FileSystem& inner, std::string path, std::unique_ptr<FileHandle> handle)
      : ForwardingFileSystem(inner), path_(std::move(path)), handle_(std::move(handle)) {}

  std::unique_ptr<FileHandle> OpenWrite(const std::string& path, int& code) override {
    if (handle_ != nullptr && path == path_) {
      code = oscode::kOk;
      return std::move(handle_);
    }
    return Inner().OpenWrite(path, code);
  }

  // The handle if the writer never opened it; it is closed with this file system.
  std::unique_ptr<FileHandle> Unused() { return std::move(handle_); }

 private:
  std::string path_;
  std::unique_ptr<FileHandle> handle_;
};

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

std::string SaveInPlace(FileSystem& files, const std::string& path, const FileWriter& write) {
  FileInfo linkInfo;
  Check(files.Lstat(path, linkInfo));
  std::string target = path;
  if (linkInfo.IsLink)
    Check(files.RealPath(path, target));
  FileInfo original;
  Check(files.Stat(target, original));

  std::unique_ptr<FileHandle> handle;
  const std::string newPath = CreateNewBeside(files, target, handle);
  try {
    NewFileSystem newFiles(files, newPath, std::move(handle));
    write(newPath, newFiles);
    if (std::unique_ptr<FileHandle> unused = newFiles.Unused())
      Check(unused->Close());
    // The owner goes first: changing it may clear the set-user-ID and set-group-ID bits. Only a
    // privileged process may give a file to someone else, so a refusal is expected and ignored.
    files.SetOwner(newPath, original.Owner, original.Group);
    Check(files.SetMode(newPath, original.Mode & 07777));
    Check(files.SetTimes(newPath, original.AccessTime, original.WriteTime));
    Check(files.Rename(newPath, target));
  } catch (...) {
    files.Remove(newPath);
    throw;
  }
  return FolderOf(target);
}

}  // namespace tvx
