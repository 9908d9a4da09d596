/*
 * Several errno values share one class, and the errno packed in beside it keeps them apart: EMFILE
 * and ENFILE both fall under kTooManyOpenFiles.
 */
#include "platform/posix/errno_codes.h"

#include <cerrno>

#include "base/os_codes.h"

namespace tvx::oscode {

namespace {

int ClassOfErrno(int err) {
  switch (err) {
    case 0:
      return kOk;
    // Without the path, a missing parent folder looks the same here; callers that know the path
    // check for it.
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kAccessDenied;
    case EROFS:
      return kReadOnly;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EEXIST:
      return kFileExists;
    case ENAMETOOLONG:
      return kNameTooLong;
    default:
      return kOther;
  }
}

}  // namespace

int FromErrno(int err) {
  return WithNative(ClassOfErrno(err), err);
}

}  // namespace tvx::oscode
