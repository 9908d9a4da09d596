#include "cli/command_line.h"

#include <exception>
#include <new>
#include <optional>
#include <ostream>
#include <utility>

#include "base/file_system.h"
#include "base/os_codes.h"
#include "base/paths.h"
#include "base/shown_name.h"
#include "cli/error_text.h"
#include "cli/exit_status.h"
#include "cli/line_height.h"
#include "cli/progress_line.h"
#include "cli/run_report.h"
#include "cli/signal_numbers.h"
#include "convert/protocol_sink.h"
#include "platform/physical_memory.h"
#include "sheet/font_record.h"

namespace tvx {
namespace {

// Each protocol line goes out as soon as it is appended, flushed, so that the record of what was
// converted survives an interrupted or failed run. While a progress line stands on the terminal,
// it is cleared first, so that protocol and progress never share a line. A line that cannot be
// written stops the run after the file in hand: files must not go on changing unrecorded.
class StreamProtocol final : public ProtocolSink {
 public:
  StreamProtocol(std::ostream& out, ProgressLine* progress, StopRequest& stop,
                 std::function<bool()> outputClosed)
      : out_(out), progress_(progress), stop_(stop), outputClosed_(std::move(outputClosed)) {}

  void AppendLine(const std::string& line) override {
    if (lost_)
      return;
    if (progress_ != nullptr)
      progress_->Clear();
    out_ << line << '\n' << std::flush;
    if (out_) {
      ++written_;
    } else {
      Lose();
    }
  }

  // The last check: a stream may fail only when it is flushed at the end.
  void Finish() {
    if (!lost_ && !out_.flush())
      Lose();
  }

  bool Lost() const { return lost_; }
  // The protocol was lost because its reader went away, not because the output failed.
  bool ReaderGone() const { return readerGone_; }
  std::int64_t Written() const { return written_; }

 private:
  void Lose() {
    lost_ = true;
    readerGone_ = outputClosed_ && outputClosed_();
    if (readerGone_) {
      stop_.Ask(signal_number::kBrokenPipe);  // as if SIGPIPE had been let through, but after the
                                              // file in hand
    } else {
      stop_.Flag.store(true);
    }
  }

  std::ostream& out_;
  ProgressLine* progress_;
  StopRequest& stop_;
  std::function<bool()> outputClosed_;
  bool lost_ = false;
  bool readerGone_ = false;
  std::int64_t written_ = 0;
};

// A start folder that is missing or is a file, told before the run with the path as typed. The
// run checks again and fails for what goes wrong later, such as a folder it cannot list.
std::optional<std::string> StartFolderProblem(const std::string& folder, FileSystem& files) {
  std::string bare = folder;
  while (bare.size() > 1 && IsPathSeparator(bare.back()))
    bare.pop_back();  // "file/" would fail as a bad path and hide that it is a file
  FileInfo info;
  const int code = files.Stat(bare, info);
  if (code != oscode::kOk)
    return ErrorLine(folder, true, code, IoError::MessageFor(code));
  if (!info.IsFolder)
    return ShownName(std::string(kProgram) + ": " + folder + ": not a folder");
  return std::nullopt;
}

// The run names the start folder with a separator appended; the user sees it as typed.
std::string ShownPath(const std::string& path, const std::string& folder) {
  return path == WithTrailingSeparator(folder) ? folder : path;
}

// What the run tells besides the protocol: its progress, when shown, and its notices, always.
class RunMessages final : public RunObserver {
 public:
  RunMessages(std::ostream& err, ProgressLine* progress) : err_(err), progress_(progress) {}
  void OnProgress(const RunProgress& progress) override {
    if (progress_ != nullptr)
      progress_->OnProgress(progress);
  }
  void OnNotice(const std::string& text) override {
    if (progress_ != nullptr)
      progress_->Clear();
    err_ << kProgram << ": " << ShownName(text) << '\n' << std::flush;
  }

 private:
  std::ostream& err_;
  ProgressLine* progress_;
};

int Convert(const JobRequest& request, std::ostream& out, std::ostream& err, JobTools& tools) {
  StopRequest ownStop;
  StopRequest& stop = tools.Stop != nullptr ? *tools.Stop : ownStop;
  const bool showProgress = tools.Progress && !request.Quiet;
  ProgressLine progress(err, request.DryRun);
  StreamProtocol protocol(out, showProgress ? &progress : nullptr, stop, tools.OutputClosed);
  RunMessages messages(err, showProgress ? &progress : nullptr);
  RunEnv env{tools.Files, tools.Measurer, protocol};
  env.Observer = &messages;
  env.Options.DryRun = request.DryRun;
  env.Options.FollowLinks = request.FollowLinks;
  env.Options.Stop = &stop.Flag;
  env.Options.MaxSheetBytes = SheetSizeLimit(PhysicalMemoryBytes(), env.Options.Threads);

  std::optional<RunResult> result;
  if (const auto problem = StartFolderProblem(request.Folder, tools.Files)) {
    err << *problem << '\n';
  } else {
    result = RunFolder(request.Way, request.Folder, env);
    if (const auto& failure = result->Failure) {
      progress.Clear();
      err << FailureLine(*failure, ShownPath(failure->Path, request.Folder)) << '\n';
      if (!request.DryRun && result->Summary.Converted > 0)
        err << kProgram << ": the run stopped there: the files numbered in the protocol were "
            << "converted, the others are as they were\n";
    }
  }
  progress.Clear();
  protocol.Finish();

  if (protocol.Lost() && !protocol.ReaderGone())
    err << kProgram << ": the protocol could not be written to standard output\n";
  const RunSummary* summary = result ? &result->Summary : nullptr;
  if (summary != nullptr && summary->Stopped && !result->Failure) {
    const std::string why = protocol.ReaderGone()     ? "standard output was closed"
                            : stop.Signal.load() != 0 ? SignalName(stop.Signal.load())
                                                      : "the protocol was lost";
    err << kProgram << ": " << why << ": stopped after the file in hand";
    if (!request.DryRun)
      err << "; " << ConvertedSoFar(summary->Converted);
    err << '\n';
  }
  if (summary != nullptr && !request.Quiet)
    err << SummaryText(*summary, request.DryRun);
  if (request.DryRun)
    err << kProgram << ": dry run: nothing was written\n";

  // A signal (or a closed pipe, standing for SIGPIPE) wins: the caller asked for the stop, and a
  // shell tells an interrupted command by 128 + the signal's number.
  if (const int signal = stop.Signal.load(); signal != 0)
    return exit_status::kSignalBase + signal;
  if (!result || result->Failure || protocol.Lost())
    return exit_status::kRunError;
  return FinishedRunStatus(*summary);
}

int LineHeight(const JobRequest& request, std::ostream& out, std::ostream& err, JobTools& tools) {
  if (!tools.LineHeight) {
    err << kProgram << ": line-height: no measurer in this build\n";
    return exit_status::kRunError;
  }
  try {
    return tools.LineHeight(request.FontRecord, request.Verbose, out);
  } catch (const std::exception& e) {
    err << kProgram << ": " << ShownName(request.FontRecord) << ": " << ShownName(e.what()) << '\n';
    return exit_status::kRunError;
  }
}

}  // namespace

LineHeightCommand MeasuredLineHeight(FontMeasurer& measurer) {
  return [&measurer](const std::string& fontRecord, bool verbose, std::ostream& out) {
    const LineHeightReport report = MeasureLineHeight(fontRecord, measurer);
    out << report.TextLineHeight << '\n';
    if (verbose) {
      out << "font: " << FontToRec(report.Font) << " (height " << report.Font.Height << ")\n"
          << "face: " << report.Face << '\n'
          << "file: " << report.File << '\n';
    }
    return exit_status::kOk;
  };
}

std::string UsageText() {
  return "Usage: tvxconv to-a [OPTION]... FOLDER\n"
         "       tvxconv to-old [OPTION]... FOLDER\n"
         "       tvxconv line-height [--verbose] FONT-RECORD\n"
         "       tvxconv --help | --version\n"
         "\n"
         "Converts every .TVX sheet file in FOLDER and all folders below it, in place,\n"
         "to format A (to-a) or back to the old layout (to-old). The protocol goes to\n"
         "standard output; a progress line (on a terminal) and a summary go to standard\n"
         "error. Folders whose names hold a \".\" below FOLDER are not entered.\n"
         "\n"
         "to-old is not an undo of to-a: converting to format A adjusts the geometry and\n"
         "texts of elements, and converting back does not restore them. Keep a copy of\n"
         "the folder if you may want the old files back.\n"
         "\n"
         "Options:\n"
         "  -n, --dry-run       load and adjust every file and print the same protocol,\n"
         "                      but write nothing\n"
         "  -q, --quiet         no progress line and no summary (errors and the protocol\n"
         "                      still appear)\n"
         "      --follow-links  follow every symbolic link to a folder, even one leading\n"
         "                      out of FOLDER; by default the walk stays inside FOLDER\n"
         "  -v, --verbose       line-height: also print the face and font file that\n"
         "                      measured the height\n"
         "  -h, --help          print this text\n"
         "      --version       print the version\n"
         "\n"
         "line-height prints the line height a sheet with that font record gets, e.g.\n"
         "  tvxconv line-height '\"Times New Roman\",204,10,1,0'\n"
         "\n"
         "Ctrl-C (SIGINT), SIGTERM and SIGHUP stop a run after the file in hand; the\n"
         "files numbered in the protocol so far are converted, the others are as they\n"
         "were. A second Ctrl-C ends tvxconv at once: the file in hand then stays as it\n"
         "was, but a hidden new file beside it (.NAME...new) may be left behind. An\n"
         "error stops the run: the protocol's last line names the file it stopped at,\n"
         "and the summary counts what was done before.\n"
         "\n"
         "Exit status:\n"
         "  0      every sheet file was converted or already in the target layout\n"
         "  1      an error stopped the run (the message names the file or folder)\n"
         "  2      the command line was not understood\n"
         "  3      some files were not sheet files, were broken or were left alone (the\n"
         "         protocol names them; they are unchanged), or folders were not entered\n"
         "  128+N  signal N stopped the run: 130 for Ctrl-C, 141 when standard output\n"
         "         was closed (as by `tvxconv to-a FOLDER | head`)\n";
}

JobRequest ParseJobArguments(const std::vector<std::string>& args) {
  JobRequest request;
  std::vector<std::string> operands;
  // The first option given that belongs to the folder run, for the message when it is misplaced.
  std::string runOption;
  bool verbose = false;
  bool optionsEnd = false;
  for (const std::string& arg : args) {
    if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
      operands.push_back(arg);
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "--help" || arg == "-h") {
      request.What = JobRequest::Action::Help;
      return request;
    } else if (arg == "--version") {
      request.What = JobRequest::Action::Version;
      return request;
    } else if (arg == "--dry-run" || arg == "-n") {
      request.DryRun = true;
      runOption = runOption.empty() ? arg : runOption;
    } else if (arg == "--quiet" || arg == "-q") {
      request.Quiet = true;
      runOption = runOption.empty() ? arg : runOption;
    } else if (arg == "--follow-links") {
      request.FollowLinks = true;
      runOption = runOption.empty() ? arg : runOption;
    } else if (arg == "--verbose" || arg == "-v") {
      verbose = true;
    } else {
      throw UsageError("unknown option '" + arg + "'");
    }
  }
  if (operands.empty())
    throw UsageError("no command given");
  const std::string& command = operands[0];
  if (command == "to-a" || command == "to-old") {
    if (verbose)
      throw UsageError("--verbose belongs to line-height");
    if (operands.size() != 2)
      throw UsageError(command + " takes exactly one folder");
    if (operands[1].empty())
      throw UsageError("the folder is empty");
    request.What = JobRequest::Action::Convert;
    request.Way = command == "to-a" ? Direction::ToA : Direction::ToOld;
    request.Folder = operands[1];
  } else if (command == "line-height") {
    if (!runOption.empty())
      throw UsageError(runOption + " belongs to to-a and to-old");
    if (operands.size() != 2)
      throw UsageError("line-height takes exactly one font record");
    request.What = JobRequest::Action::LineHeight;
    request.FontRecord = operands[1];
    request.Verbose = verbose;
  } else {
    throw UsageError("unknown command '" + command + "'");
  }
  return request;
}

int RunJob(const JobRequest& request, std::ostream& out, std::ostream& err, JobTools& tools) {
  int status = exit_status::kUsage;
  switch (request.What) {
    case JobRequest::Action::Help:
      out << UsageText();
      status = exit_status::kOk;
      break;
    case JobRequest::Action::Version:
      out << kProgram << ' ' << TVX_VERSION << '\n';
      status = exit_status::kOk;
      break;
    case JobRequest::Action::Convert:
      return Convert(request, out, err, tools);  // tells a lost protocol itself
    case JobRequest::Action::LineHeight:
      status = LineHeight(request, out, err, tools);
      break;
  }
  // What was asked for is only done once it is written: a full disk must not pass for success.
  if (!out.flush()) {
    err << kProgram << ": standard output could not be written\n";
    return exit_status::kRunError;
  }
  return status;
}

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   JobTools& tools) {
  try {
    JobRequest request;
    try {
      request = ParseJobArguments(args);
    } catch (const UsageError& e) {
      err << kProgram << ": " << ShownName(e.what())
          << "\nTry 'tvxconv --help' for more information.\n";
      return exit_status::kUsage;
    }
    return RunJob(request, out, err, tools);
  } catch (const std::bad_alloc&) {
    err << kProgram << ": out of memory\n" << std::flush;
    return exit_status::kRunError;
  }
}

}  // namespace tvx
