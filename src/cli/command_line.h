#pragma once
// One job of the command-line tool, from its arguments to its exit status: parsing the arguments,
// running the conversion or the measurement they ask for, and writing the protocol and the errors
// to the given streams. The executable only supplies the real file system, measurer and streams,
// the stop request its signal watcher sets, and what it found out about the terminal.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "cli/stop_request.h"
#include "run/folder_run.h"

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
  enum class Action { Help, Version, Convert, LineHeight, Show };
  Action What = Action::Help;
  // Convert
  Direction Way = Direction::ToA;
  std::vector<std::string> Paths;  // folders and sheet files, in the order given
  std::string FilesFrom;           // more paths, one a line, from this file ("-": standard input)
  bool NullSeparated = false;      // FilesFrom's names end in NUL bytes instead
  std::vector<std::string> Excludes;  // entry names matching any of these are not taken up
  BackupPolicy Backup;                // RunOptions::Backup
  bool DryRun = false;
  bool Check = false;        // a dry run whose status says whether anything would be converted
  bool Json = false;         // the protocol as JSON lines
  bool Quiet = false;        // no progress line, no summary
  bool FollowLinks = false;  // RunOptions::FollowLinks
  std::string Report;        // the run's HTML report goes to this file; empty: none
  bool JsonChanges = false;  // --json records of adjusted sheets carry their changes
  // Show
  std::string Sheet;            // the sheet file to draw
  std::string Svg;              // the picture's file; empty: standard output
  std::ptrdiff_t Diagram = -1;  // only this diagram (from 0); -1: all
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

// What the environment says of backups, as cp reads it; unset: none.
struct BackupEnvironment {
  std::optional<std::string> VersionControl;      // VERSION_CONTROL
  std::optional<std::string> SimpleBackupSuffix;  // SIMPLE_BACKUP_SUFFIX
};

struct JobTools {
  FileSystem& Files;
  TextMeasurer& Measurer;
  LineHeightCommand LineHeight;  // empty: the subcommand is not available
  // Show the progress line on the error stream: it is a terminal that can redraw a line.
  bool Progress = false;
  // Asked by the signal watcher to end the run after the file in hand. Null: a request of the
  // job's own, which only a lost protocol sets.
  StopRequest* Stop = nullptr;
  // After a failed write of the protocol: true when standard output's reader has gone (a closed
  // pipe), which ends the run as SIGPIPE would. Empty: never.
  std::function<bool()> OutputClosed = nullptr;
  // Standard input, for --files-from=-; null: none.
  std::istream* Input = nullptr;
  BackupEnvironment Environment{};
};

// The arguments after the program name. Raises UsageError.
JobRequest ParseJobArguments(const std::vector<std::string>& args,
                             const BackupEnvironment& environment = {});

// Runs a parsed request; returns the exit status (exit_status.h).
int RunJob(const JobRequest& request, std::ostream& out, std::ostream& err, JobTools& tools);

// Parses and runs; a usage error is reported on `err` with status 2.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   JobTools& tools);

// The usage text of --help.
std::string UsageText();
// The text of --version: program, package and version, copyright, licence, authors.
std::string VersionText();

}  // namespace tvx
