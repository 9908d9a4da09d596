#include "run/backup_tree.h"

#include <utility>

#include "base/errors.h"
#include "base/os_codes.h"
#include "base/paths.h"

namespace tvx {
namespace {

bool Missing(int code) {
  const int codeClass = oscode::CodeClass(code);
  return codeClass == oscode::kFileNotFound || codeClass == oscode::kPathNotFound;
}

// The folder at `path`, made with the folders missing above it when `make`; null with `code`
// when it is missing and not to be made, or cannot be. Only the user's own path is taken by
// name, as a start folder is: what lies below it is reached through handles.
std::shared_ptr<FolderHandle> OpenOrMake(FileSystem& files, const std::string& path, bool make,
                                         int& code) {
  std::shared_ptr<FolderHandle> folder = files.OpenFolder(path, code);
  if (folder != nullptr || !make || !Missing(code))
    return folder;
  std::string parentPath;
  std::string name;
  SplitLastName(path, parentPath, name);
  if (name.empty() || parentPath == path)
    return nullptr;
  std::shared_ptr<FolderHandle> parent = OpenOrMake(files, parentPath, make, code);
  if (parent == nullptr)
    return nullptr;
  code = parent->CreateFolder(name);
  // Another run may make it meanwhile: a folder is as good then.
  if (code != oscode::kOk && oscode::CodeClass(code) != oscode::kFileExists)
    return nullptr;
  if (code == oscode::kOk && (code = parent->Sync()) != oscode::kOk)
    return nullptr;
  return parent->OpenFolder(name, code);
}

}  // namespace

BackupTree::BackupTree(FileSystem& files, const std::string& path, bool make) {
  std::string bare = path;
  while (bare.size() > 1 && IsPathSeparator(bare.back()))
    bare.pop_back();
  int code = oscode::kOk;
  root_ = OpenOrMake(files, bare, make, code);
  if (root_ == nullptr) {
    if (!make && Missing(code))
      return;
    throw IoError(code != oscode::kOk ? code : oscode::kOther);
  }
  Remember(*root_);
}

bool BackupTree::Holds(const FileInfo& folder) const {
  return held_.count({folder.Device, folder.Inode}) > 0;
}

std::shared_ptr<FolderHandle> BackupTree::Reach(const std::vector<std::string>& steps) {
  if (root_ == nullptr)
    throw IoError(oscode::kPathNotFound);
  if (last_ != nullptr && steps == lastSteps_)
    return last_;
  last_ = nullptr;
  std::shared_ptr<FolderHandle> folder = root_;
  for (const std::string& step : steps)
    folder = Step(*folder, step);
  lastSteps_ = steps;
  last_ = folder;
  return folder;
}

std::shared_ptr<FolderHandle> BackupTree::Step(FolderHandle& parent, const std::string& name) {
  int code = oscode::kOk;
  std::shared_ptr<FolderHandle> folder = parent.OpenFolder(name, code);
  if (folder == nullptr && oscode::CodeClass(code) == oscode::kFileNotFound) {
    code = parent.CreateFolder(name);
    if (code == oscode::kOk)
      code = parent.Sync();
    if (code == oscode::kOk || oscode::CodeClass(code) == oscode::kFileExists)
      folder = parent.OpenFolder(name, code);
  }
  if (folder == nullptr)
    throw IoError(code != oscode::kOk ? code : oscode::kOther);
  Remember(*folder);
  return folder;
}

void BackupTree::Remember(FolderHandle& folder) {
  FileInfo info;
  if (folder.StatFolder(info) != oscode::kOk)
    return;
  held_.insert({info.Device, info.Inode});
}

}  // namespace tvx
