#pragma once
// The error kinds of the sheet core. Every failure is raised as one of these; the loaders turn
// them into a status, the savers and the run let them through to the front end.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tvx {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "List index out of bounds (%d)": a record item or a list position that is not there.
class ListIndexError : public Error {
 public:
  explicit ListIndexError(std::int64_t index);
  std::int64_t Index() const { return index_; }

 private:
  std::int64_t index_;
};

// "'%s' is not a valid integer value".
class IntegerTextError : public Error {
 public:
  explicit IntegerTextError(const std::string& text);
};

// Checked 32-bit arithmetic left the range.
class IntegerOverflowError : public Error {
 public:
  IntegerOverflowError();
};

// A character position beyond the end of a text, such as the first character of an empty one.
class RangeCheckError : public Error {
 public:
  RangeCheckError();
};

// A pending input-output code raised by Check; the message comes from the code.
class IoError : public Error {
 public:
  explicit IoError(int code);
  int Code() const { return code_; }
  static std::string MessageFor(int code);

 private:
  int code_;
};

// A format A record cannot name an element outside its own diagram.
class CrossDiagramLinkError : public Error {
 public:
  CrossDiagramLinkError();
};

// A count of diagrams or elements that the rest of the file cannot hold.
class CountBeyondFileError : public Error {
 public:
  CountBeyondFileError();
};

// A negative count of diagrams or elements, or lines left over after the last one a sheet counts:
// a sheet saved from what the counts cover would lose those lines.
class CountMismatchError : public Error {
 public:
  CountMismatchError();
};

// A row of elements that closes into a loop: its neighbours never end.
class LoopedRowError : public Error {
 public:
  LoopedRowError();
};

}  // namespace tvx
