#include "base/file_system.h"

namespace tvx {
namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool SameFileUnchanged(const FileInfo& before, const FileInfo& now) {
  return before.Device == now.Device && before.Inode == now.Inode && before.Size == now.Size &&
         SameTime(before.WriteTime, now.WriteTime) && SameTime(before.ChangeTime, now.ChangeTime);
}

}  // namespace tvx
