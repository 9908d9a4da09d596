/*
 * Builds the message texts of the error kinds. Most constructors pass a fixed sentence to Error;
 * those for a list index and an integer text put the offending value in it, and IoError gets its
 * wording from MessageFor. That function splits a code into a class and the platform's own number,
 * and lets the system's text for the number win over the plain phrases, unless the class names a
 * failed attribute step.
 */
#include "base/errors.h"

#include "base/os_codes.h"
#include "base/system_text.h"

namespace tvx {

ListIndexError::ListIndexError(std::int64_t index)
    : Error("List index out of bounds (" + std::to_string(index) + ")"), index_(index) {}

IntegerTextError::IntegerTextError(const std::string& text)
    : Error("'" + text + "' is not a valid integer value") {}

IntegerOverflowError::IntegerOverflowError() : Error("Integer overflow") {}

RangeCheckError::RangeCheckError() : Error("Range check error") {}

// The base is initialised before code_, so the message is made from the parameter by a static
// function that needs no member.
IoError::IoError(int code) : Error(MessageFor(code)), code_(code) {}

std::string IoError::MessageFor(int code) {
  const int native = oscode::NativeOf(code);
  // A step that failed is named before the system's words for why.
  const std::string why = native != 0 ? "; " + SystemErrorText(native) : "";
  switch (oscode::CodeClass(code)) {
    case oscode::kAttributesUnread:
      return "the sheet's extended attributes (access list) cannot be read" + why;
    case oscode::kAttributesNotCopied:
      return "the sheet's extended attributes (access list) cannot be copied to its new file" + why;
    default:
      break;
  }
  // An access-denied code that carries a native number gives the system's words; with native
  // number 0 it gives "File access denied" below.
  if (native != 0)
    return SystemErrorText(native);
  // A code without the platform's number: a plain phrase for its class.
  switch (oscode::CodeClass(code)) {
    case oscode::kFileNotFound:
      return "File not found";
    case oscode::kPathNotFound:
      return "Path not found";
    case oscode::kTooManyOpenFiles:
      return "Too many open files";
    case oscode::kAccessDenied:
      return "File access denied";
    case oscode::kReadOnly:
      return "Read-only file system";
    case oscode::kSharingViolation:
      return "File in use by another program";
    case oscode::kFileExists:
      return "File exists";
    case oscode::kDiskFull:
      return "Disk full";
    case oscode::kNameTooLong:
      return "File name too long";
    case oscode::kInvalidName:
      return "Invalid file name";
    case oscode::kOther:
      return "File system failure";
    case oscode::kNotOpen:
      return "File not open";
    case oscode::kNotOpenForReading:
      return "File not open for reading";
    case oscode::kNotOpenForWriting:
      return "File not open for writing";
    case oscode::kInvalidNumber:
      return "Invalid numeric input";
    // The whole code is shown, not its class, so that a failure without a phrase can still be told
    // apart.
    default:
      return "File system failure " + std::to_string(code);
  }
}

CrossDiagramLinkError::CrossDiagramLinkError()
    : Error("A link or reference names an element of another diagram") {}

CountBeyondFileError::CountBeyondFileError()
    : Error("A count of diagrams or elements exceeds what the file holds") {}

CountMismatchError::CountMismatchError()
    : Error("The counts of diagrams or elements do not match the lines of the file") {}

LoopedRowError::LoopedRowError() : Error("A row of elements closes into a loop") {}

}  // namespace tvx
