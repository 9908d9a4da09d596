#pragma once
// Failure codes of file operations. A code packs two numbers: its class, one of the constants
// below, which the run's logic compares and the plain words of a message are keyed by (they keep
// the Windows numbering, on every platform), and the platform's own number for the failure (errno
// on POSIX, GetLastError on Windows), which the system's text for it is read from. A code made
// without a platform number (a test's file system, a failure the program finds itself) is its
// class alone.

#include <climits>
#include <cstdint>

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
// A name the file system cannot hold or take (on Windows one with ":", "?", "*", ... from a share
// of another system's): no failure of the file, which is there, and not a name gone.
inline constexpr int kInvalidName = 123;
inline constexpr int kSharingViolation = 32;
// The file system does not offer the call (an exchange of two names, a staging folder).
inline constexpr int kNotSupported = 50;
// Any other failure of the platform: its own number and text say which.
inline constexpr int kOther = 1117;
// A sheet's extended attributes (its access control list among them) could not be read, or not
// be given to its new file: the platform's number says why. Steps, not kinds, of a failure, so
// that its message can name them; numbers of our own, as Windows has no such classes.
inline constexpr int kAttributesUnread = 4001;
inline constexpr int kAttributesNotCopied = 4002;

// The codes of a text file used wrongly or read as a number it does not hold (files/text_file.h):
// failures the program finds itself, with no platform number.
inline constexpr int kNotOpen = 103;
inline constexpr int kNotOpenForReading = 104;
inline constexpr int kNotOpenForWriting = 105;
inline constexpr int kInvalidNumber = 106;

// Every class is below this; the platform's number is counted in steps of it above the class.
inline constexpr int kClassSpan = 4096;
inline constexpr std::int64_t kMaxNative = INT_MAX / kClassSpan;

// The class and the platform's number as one code. A number too big to pack (none that errno or
// GetLastError give for a file operation) is dropped: the class still says what went wrong.
constexpr int WithNative(int codeClass, std::int64_t native) {
  if (codeClass == kOk || native <= 0 || native > kMaxNative)
    return codeClass;
  return codeClass + static_cast<int>(native) * kClassSpan;
}

constexpr int CodeClass(int code) {
  return code % kClassSpan;
}

// 0 when the code carries no number of the platform's.
constexpr int NativeOf(int code) {
  return code / kClassSpan;
}

// Whether `code` says the file or folder is not there (any more): removed or renamed meanwhile.
constexpr bool IsGone(int code) {
  return CodeClass(code) == kFileNotFound || CodeClass(code) == kPathNotFound;
}

// `code`, or kOther for a call that failed without saying why (a null handle with no code).
constexpr int OrOther(int code) {
  return code != kOk ? code : kOther;
}

}  // namespace tvx::oscode
