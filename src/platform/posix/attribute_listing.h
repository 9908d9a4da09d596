#pragma once
// What a listing of extended attributes (flistxattr) says about a file's: whether it has none, so
// that its access is all in its permission bits and nothing more need be copied.
//
// A file system that holds none at all says so for every file (ENOTSUP). Some FUSE clients of SMB
// shares answer an I/O error instead for a file, though ENOTSUP for its folder (rclone's): where
// the folder that holds the file, on the same device, said its file system holds none, the file's
// I/O error is that same answer. Anywhere else an I/O error may hide attributes that could not be
// read, and a sheet whose attributes cannot be read is not replaced.

#include <sys/types.h>

#include <cerrno>

namespace tvx {

// flistxattr's answer for a file system that holds no extended attributes.
inline bool HoldsNoAttributes(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP;
}

// What the listing of a folder says of the files in it: that their file system holds none, when
// `sameDevice` (the file is on the folder's device).
inline bool FolderSaysNoneHeld(int folderError, bool sameDevice) {
  return HoldsNoAttributes(folderError) && sameDevice;
}

// Whether a file's listing, `size` or a failure `error` (0 where none), says it has no extended
// attributes. `folderSaysNone` (a call giving FolderSaysNoneHeld of the file's folder) is asked
// only for an I/O error.
template <class FolderSaysNone>
bool ListingSaysNone(ssize_t size, int error, FolderSaysNone&& folderSaysNone) {
  if (size == 0 || (size < 0 && HoldsNoAttributes(error)))
    return true;
  return size < 0 && error == EIO && folderSaysNone();
}

}  // namespace tvx
