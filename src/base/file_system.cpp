/*
 * Compares file snapshots by identity, size and times, and supplies the default rename that first
 * looks whether the target name is taken.
 */
#include "base/file_system.h"

#include "base/os_codes.h"

namespace tvx {
namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool SameIdentity(const FileInfo& a, const FileInfo& b) {
  return a.Device == b.Device && a.Inode == b.Inode;
}

bool SameFileUnchanged(const FileInfo& before, const FileInfo& now) {
  return SameIdentity(before, now) && before.Size == now.Size &&
         SameTime(before.WriteTime, now.WriteTime) && SameTime(before.ChangeTime, now.ChangeTime);
}

}  // namespace tvx

namespace tvx {

int FolderHandle::RenameNoReplace(const std::string& from, const std::string& to) {
  FileInfo there;
  const int code = Stat(to, there);
  if (code == oscode::kOk)
    return oscode::kFileExists;
  // Only a not-found answer shows that the name is free; after another failure, such as denied
  // access, a rename might replace an unseen file.
  if (oscode::CodeClass(code) != oscode::kFileNotFound)
    return code;
  return Rename(from, to);
}

}  // namespace tvx
