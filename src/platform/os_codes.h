#pragma once
// The platform's failure codes, numbered as the text files' message table expects them.

namespace tvx::oscode {

inline constexpr int kOk = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kFileExists = 80;
inline constexpr int kDiskFull = 112;
inline constexpr int kNameTooLong = 206;
inline constexpr int kSharingViolation = 32;
// Any other failure of the platform: outside the message table, so it reads "I/O error 1117".
inline constexpr int kOther = 1117;

// The code for an errno value of a failed call.
int FromErrno(int err);

}  // namespace tvx::oscode
