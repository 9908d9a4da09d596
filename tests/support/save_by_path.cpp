/*
 * Resolves a path to a folder handle and a bare name, which the handle-based OpenSave needs.
 * SaveInPlace builds on PrepareSave, and that on the path overload of OpenSave.
 */
#include "support/save_by_path.h"

#include <memory>
#include <random>
#include <utility>

#include "base/errors.h"
#include "base/os_codes.h"
#include "base/paths.h"
#include "support/pending_save_steps.h"

namespace tvx {

PendingSave PrepareSave(FileSystem& files, const std::string& path, const FileInfo& loaded,
                        const FileWriter& write) {
  PendingSave save = OpenSave(files, path, loaded);
  save.Write(write);
  return save;
}

PendingSave OpenSave(FileSystem& files, const std::string& path, const FileInfo& loaded) {
  // The link's target, where a link stays a link.
  std::string target;
  if (const int code = files.RealPath(path, target); code != oscode::kOk)
    throw IoError(code);
  std::string folderPath;
  std::string name;
  // For a link /d/s to /e/a.tvx, the new file is made in /e.
  SplitLastName(target, folderPath, name);

  int code = oscode::kOk;
  std::shared_ptr<FolderHandle> folder = files.OpenFolder(folderPath, code);
  // A null folder with kOk becomes kOther, so the error never carries a success code.
  if (folder == nullptr)
    throw IoError(code != oscode::kOk ? code : oscode::kOther);
  std::random_device random;
  return OpenSave(std::move(folder), name, loaded, random);
}

void SaveInPlace(FileSystem& files, const std::string& path, const FileInfo& loaded,
                 const FileWriter& write) {
  // A throwing writer leaves here, before Commit can place anything.
  PendingSave save = PrepareSave(files, path, loaded, write);
  Commit(save);
}

}  // namespace tvx
