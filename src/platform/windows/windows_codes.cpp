/*
 * Sorts Win32 error numbers into a smaller set of failure classes with one switch, then joins the
 * class to the unchanged number.
 */
#include "platform/windows/windows_codes.h"

#include <windows.h>

#include "base/os_codes.h"

namespace tvx::oscode {

namespace {

int ClassOfWin32(std::uint32_t error) {
  switch (error) {
    case ERROR_SUCCESS:
      return kOk;
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_INVALID_NAME:
      return kInvalidName;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE:
      return kAccessDenied;
    case ERROR_WRITE_PROTECT:
      return kReadOnly;
    // A locked byte range (33) and a file opened without sharing (32) give one class; the packed
    // number still tells them apart.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kSharingViolation;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return kFileExists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return kDiskFull;
    case ERROR_FILENAME_EXCED_RANGE:
      return kNameTooLong;
    // Unlisted errors, such as ERROR_NOT_SUPPORTED, differ only by their packed number.
    default:
      return kOther;
  }
}

}  // namespace

// Nothing here reads GetLastError, so callers must fetch it before another call overwrites it.
int FromWin32(std::uint32_t error) {
  return WithNative(ClassOfWin32(error), error);
}

}  // namespace tvx::oscode
