#include "base/errors.h"

namespace tvx {

ListIndexError::ListIndexError(std::int64_t index)
    : Error("List index out of bounds (" + std::to_string(index) + ")"), index_(index) {}

IntegerTextError::IntegerTextError(const std::string& text)
    : Error("'" + text + "' is not a valid integer value") {}

IntegerOverflowError::IntegerOverflowError() : Error("Integer overflow") {}

RangeCheckError::RangeCheckError() : Error("Range check error") {}

IoError::IoError(int code) : Error(MessageFor(code)), code_(code) {}

std::string IoError::MessageFor(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 19:
      return "Read-only file system";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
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
