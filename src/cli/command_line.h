#pragma once
// One job of the command-line tool, from its arguments to its exit status: parsing the arguments,
// running the conversion or the measurement they ask for, and writing the protocol and the errors
// to the given streams. The executable only supplies the real file system, measurer and streams.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "base/errors.h"
#include "convert/folder_run.h"

namespace tvx {

class FileSystem;
class FontMeasurer;
class TextMeasurer;

// The command line was not understood; what() says why.
class UsageError : public Error {
 public:
  using Error::Error;
};

struct JobRequest {
  enum class Action { Help, Version, Convert, LineHeight };
  Action What = Action::Help;
  // Convert
  Direction Way = Direction::ToA;
  std::string Folder;
  bool DryRun = false;
  bool Quiet = false;  // no progress line, no summary
  // LineHeight
  std::string FontRecord;
  bool Verbose = false;
};

// Prints the line height of a font record (first line) and, verbose, what it was measured with;
// returns an exit status. Raises on a malformed record.
using LineHeightCommand =
    std::function<int(const std::string& fontRecord, bool verbose, std::ostream& out)>;

// line-height with the platform's measurer: the line height on the first line; verbose adds the
// font as the record set it and the face and font file that gave the height.
LineHeightCommand MeasuredLineHeight(FontMeasurer& measurer);

struct JobTools {
  FileSystem& Files;
  TextMeasurer& Measurer;
  LineHeightCommand LineHeight;  // empty: the subcommand is not available
  // Show progress on the error stream (only when it is a terminal).
  bool Progress = false;
};

// The arguments after the program name. Raises UsageError.
JobRequest ParseJobArguments(const std::vector<std::string>& args);

// Runs a parsed request; returns the exit status (exit_status.h).
int RunJob(const JobRequest& request, std::ostream& out, std::ostream& err, JobTools& tools);

// Parses and runs; a usage error is reported on `err` with status 2.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   JobTools& tools);

// The usage text of --help.
std::string UsageText();

}  // namespace tvx
