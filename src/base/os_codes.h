#pragma once
// Failure codes of file operations. They keep the Windows numbering because the messages users
// see ("File not found", "File access denied", ...) are keyed by it, on every platform.

namespace tvx::oscode {

inline constexpr int kOk = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
// A read-only file system or a write-protected medium: no right of the user's would help.
inline constexpr int kReadOnly = 19;
inline constexpr int kFileExists = 80;
inline constexpr int kDiskFull = 112;
inline constexpr int kNameTooLong = 206;
inline constexpr int kSharingViolation = 32;
// Any other failure of the platform: outside the message table, so it reads "I/O error 1117".
inline constexpr int kOther = 1117;

}  // namespace tvx::oscode
