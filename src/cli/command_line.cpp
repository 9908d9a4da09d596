#include "cli/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <exception>
#include <istream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/file_system.h"
#include "base/os_codes.h"
#include "base/paths.h"
#include "base/shown_name.h"
#include "cli/error_text.h"
#include "cli/exit_status.h"
#include "cli/json_protocol.h"
#include "cli/line_height.h"
#include "cli/name_pattern.h"
#include "cli/progress_line.h"
#include "cli/run_report.h"
#include "cli/signal_numbers.h"
#include "cli/translation.h"
#include "platform/physical_memory.h"
#include "run/protocol_sink.h"
#include "sheet/font_record.h"

namespace tvx {
namespace {

// Each protocol line goes out as soon as it is appended, flushed, so that the record of what was
// converted survives an interrupted or failed run. While a progress line stands on the terminal,
// it is cleared first, so that protocol and progress never share a line. A line that cannot be
// written stops the run after the file in hand: files must not go on changing unrecorded.
class StreamProtocol final : public ProtocolSink {
 public:
  // `json`: each line goes out as its JSON object instead.
  StreamProtocol(std::ostream& out, ProgressLine* progress, StopRequest& stop,
                 std::function<bool()> outputClosed, bool json)
      : out_(out),
        progress_(progress),
        stop_(stop),
        outputClosed_(std::move(outputClosed)),
        json_(json ? std::make_optional<JsonProtocolRecords>() : std::nullopt) {}

  void Append(const ProtocolEvent& event) override { AppendAll({event}); }

  void AppendAll(const std::vector<ProtocolEvent>& events) override {
    std::vector<std::string> lines;
    lines.reserve(events.size());
    for (const ProtocolEvent& event : events) {
      if (!json_) {
        lines.push_back(ProtocolLine(event));
      } else if (auto record = json_->Take(event)) {
        lines.push_back(std::move(*record));
      }
    }
    Write(lines);
  }

  // A line of its own, such as the JSON summary.
  void Write(const std::string& line) { Write(std::vector<std::string>{line}); }

  // Lines that came together, flushed at once.
  void Write(const std::vector<std::string>& lines) {
    if (lost_ || lines.empty())
      return;
    if (progress_ != nullptr)
      progress_->Clear();
    for (const std::string& line : lines)
      out_ << line << '\n';
    if (out_ << std::flush) {
      written_ += static_cast<std::int64_t>(lines.size());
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
  std::optional<JsonProtocolRecords> json_;
  bool lost_ = false;
  bool readerGone_ = false;
  std::int64_t written_ = 0;
};

// Whether a path named reads as a sheet file rather than a folder, for the words of its error.
bool NamesASheet(const std::string& path) {
  return IsSheetFileName(path);
}

// A path named that is missing, or a file named with a separator at its end, told before the run
// with the path as typed. The run checks again and fails for what goes wrong later, such as a
// folder it cannot list.
std::optional<std::string> PathProblem(const std::string& path, FileSystem& files) {
  std::string bare = path;
  while (bare.size() > 1 && IsPathSeparator(bare.back()))
    bare.pop_back();  // "file/" would fail as a bad path and hide that it is a file
  FileInfo info;
  const int code = files.Stat(bare, info);
  if (code != oscode::kOk)
    return ErrorLine(path, !NamesASheet(bare), code, IoError::MessageFor(code));
  if (!info.IsFolder && bare.size() != path.size())
    return ShownName(std::string(kProgram) + ": " + path + ": " + TVX_TRANSLATED("not a folder"));
  return std::nullopt;
}

// The run names a folder with a separator appended; the user sees it as typed.
std::string ShownPath(const std::string& path, const std::vector<std::string>& named) {
  for (const std::string& given : named) {
    if (path == WithTrailingSeparator(given))
      return given;
  }
  return path;
}

// The names of --files-from: one a line (a CR before the line end dropped, blank lines skipped),
// or ended by NUL bytes. Raises IoError when the list cannot be read.
std::vector<std::string> SplitNames(const std::string& text, bool nullSeparated) {
  std::vector<std::string> names;
  const char end = nullSeparated ? '\0' : '\n';
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t to = text.find(end, from);
    if (to == std::string::npos)
      to = text.size();
    std::string name = text.substr(from, to - from);
    if (!nullSeparated && !name.empty() && name.back() == '\r')
      name.pop_back();
    if (!name.empty())
      names.push_back(std::move(name));
    from = to + 1;
  }
  return names;
}

std::string ReadWholeList(const std::string& listPath, FileSystem& files, std::istream* input) {
  std::string text;
  if (listPath == "-") {
    if (input == nullptr)
      throw IoError(oscode::kFileNotFound);
    text.assign(std::istreambuf_iterator<char>(*input), std::istreambuf_iterator<char>());
    if (input->bad())
      throw IoError(oscode::kOther);
    return text;
  }
  int code = oscode::kOk;
  std::unique_ptr<FileHandle> file = files.OpenRead(listPath, code);
  if (file == nullptr)
    throw IoError(oscode::OrOther(code));
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    std::size_t got = 0;
    if (const int read = file->Read(buffer.data(), buffer.size(), got); read != oscode::kOk)
      throw IoError(read);
    if (got == 0)
      break;
    text.append(buffer.data(), got);
  }
  file->Close();
  return text;
}

// What the run tells besides the protocol: its progress, when shown, and its notices, always.
class RunMessages final : public RunObserver {
 public:
  RunMessages(std::ostream& err, ProgressLine* progress) : err_(err), progress_(progress) {}
  void OnProgress(const RunProgress& progress) override {
    if (progress_ != nullptr)
      progress_->OnProgress(progress);
  }
  void OnNotice(const RunNotice& notice) override {
    if (progress_ != nullptr)
      progress_->Clear();
    err_ << kProgram << ": " << ShownName(Substituted(NoticeText(notice.What), notice.Path)) << '\n'
         << std::flush;
  }

 private:
  static const char* NoticeText(RunNotice::Kind what) {
    switch (what) {
      case RunNotice::Kind::LeftoverRemoved:
        return TVX_TRANSLATED("%s: removed, left behind by an interrupted run");
      case RunNotice::Kind::LeftoverToBeRemoved:
        return TVX_TRANSLATED("%s: left behind by an interrupted run; a real run removes it");
      case RunNotice::Kind::LeftoverKeptNoSheet:
        return TVX_TRANSLATED("%s: kept, its sheet is missing and it may be the only copy");
    }
    return "%s";
  }

 private:
  std::ostream& err_;
  ProgressLine* progress_;
};

// The status of a conversion job, once the run is over.
int ConvertStatus(const JobRequest& request, const std::optional<RunResult>& result,
                  const StreamProtocol& protocol, const StopRequest& stop) {
  // A signal (or a closed pipe, standing for SIGPIPE) wins: the caller asked for the stop, and a
  // shell tells an interrupted command by 128 + the signal's number.
  if (const int signal = stop.Signal.load(); signal != 0)
    return exit_status::kSignalBase + signal;
  if (!result || result->Failure || protocol.Lost())
    return exit_status::kRunError;
  if (request.Check && result->Summary.Converted > 0)
    return exit_status::kWouldConvert;
  return FinishedRunStatus(result->Summary);
}

int Convert(const JobRequest& request, std::ostream& out, std::ostream& err, JobTools& tools) {
  StopRequest ownStop;
  StopRequest& stop = tools.Stop != nullptr ? *tools.Stop : ownStop;
  const bool showProgress = tools.Progress && !request.Quiet;
  ProgressLine progress(err, request.DryRun);
  StreamProtocol protocol(out, showProgress ? &progress : nullptr, stop, tools.OutputClosed,
                          request.Json);
  RunMessages messages(err, showProgress ? &progress : nullptr);
  RunEnv env{tools.Files, tools.Measurer, protocol};
  env.Observer = &messages;
  env.Options.DryRun = request.DryRun;
  env.Options.FollowLinks = request.FollowLinks;
  env.Options.Stop = &stop.Flag;
  env.Options.MaxSheetBytes = SheetSizeLimit(PhysicalMemoryBytes(), env.Options.Threads);
  env.Options.Backup = request.Backup;
  if (!request.Excludes.empty()) {
    env.Options.Excluded = [&patterns = request.Excludes](const std::string& name) {
      return std::any_of(patterns.begin(), patterns.end(), [&name](const std::string& pattern) {
        return NameMatches(pattern, name);
      });
    };
  }

  std::vector<std::string> paths = request.Paths;
  std::optional<std::string> problem;
  if (!request.FilesFrom.empty()) {
    try {
      const std::vector<std::string> listed = SplitNames(
          ReadWholeList(request.FilesFrom, tools.Files, tools.Input), request.NullSeparated);
      paths.insert(paths.end(), listed.begin(), listed.end());
    } catch (const IoError& e) {
      const std::string shown =
          request.FilesFrom == "-" ? TVX_TRANSLATED("standard input") : request.FilesFrom;
      problem = ErrorLine(shown, false, e.Code(), IoError::MessageFor(e.Code()));
    }
  }
  for (std::size_t i = 0; !problem && i < paths.size(); ++i)
    problem = PathProblem(paths[i], tools.Files);

  std::optional<RunResult> result;
  if (problem) {
    err << *problem << '\n';
  } else {
    result = RunPaths(request.Way, paths, env);
    if (const auto& failure = result->Failure) {
      progress.Clear();
      err << FailureLine(*failure, ShownPath(failure->Path, paths)) << '\n';
      if (!request.DryRun && result->Summary.Converted > 0)
        err << kProgram << ": "
            << TVX_TRANSLATED(
                   "the run stopped there: the files numbered in the protocol were "
                   "converted, the others are as they were")
            << '\n';
    }
  }
  progress.Clear();
  const int status = ConvertStatus(request, result, protocol, stop);
  if (request.Json && result) {
    protocol.Write(JsonSummary(result->Summary, request.DryRun, result->Failure.has_value(),
                               protocol.Lost() ? exit_status::kRunError : status));
  }
  protocol.Finish();

  if (protocol.Lost() && !protocol.ReaderGone())
    err << kProgram << ": "
        << TVX_TRANSLATED("the protocol could not be written to standard output") << '\n';
  const RunSummary* summary = result ? &result->Summary : nullptr;
  if (summary != nullptr && summary->Stopped && !result->Failure) {
    const std::string why = protocol.ReaderGone()     ? TVX_TRANSLATED("standard output was closed")
                            : stop.Signal.load() != 0 ? SignalName(stop.Signal.load())
                                                      : TVX_TRANSLATED("the protocol was lost");
    err << kProgram << ": " << why << ": " << TVX_TRANSLATED("stopped after the file in hand");
    if (!request.DryRun)
      err << "; " << ConvertedSoFar(summary->Converted);
    err << '\n';
  }
  if (summary != nullptr && !request.Quiet)
    err << SummaryText(*summary, request.DryRun);
  if (request.DryRun)
    err << kProgram << ": " << TVX_TRANSLATED("dry run: nothing was written") << '\n';

  return ConvertStatus(request, result, protocol, stop);
}

int LineHeight(const JobRequest& request, std::ostream& out, std::ostream& err, JobTools& tools) {
  if (!tools.LineHeight) {
    err << kProgram << ": line-height: " << TVX_TRANSLATED("no measurer in this build") << '\n';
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
      const std::string height =
          Substituted(TVX_TRANSLATED("height %s"), std::to_string(report.Font.Height));
      out << Substituted(TVX_TRANSLATED("font: %s"), FontToRec(report.Font) + " (" + height + ")")
          << '\n'
          << Substituted(TVX_TRANSLATED("face: %s"), report.Face) << '\n'
          << Substituted(TVX_TRANSLATED("file: %s"), report.File) << '\n';
    }
    return exit_status::kOk;
  };
}

std::string UsageText() {
  return TVX_TRANSLATED(
      "Usage: tvxconv to-a [OPTION]... PATH...\n"
      "       tvxconv to-old [OPTION]... PATH...\n"
      "       tvxconv line-height [--verbose] FONT-RECORD\n"
      "       tvxconv --help | --version\n"
      "\n"
      "Converts every .TVX sheet file in each folder PATH and all folders below it,\n"
      "and each sheet file PATH, in place, to format A (to-a) or back to the old\n"
      "layout (to-old), in the order given, numbering the converted files over the\n"
      "whole run. The protocol goes to standard output; a progress line (on a\n"
      "terminal) and a summary go to standard error. Below a folder named, folders\n"
      "whose names hold a \".\" (.svn, old.versions) are never entered: they are\n"
      "version control's and kept old versions, not sheets to convert.\n"
      "\n"
      "to-old is not an undo of to-a: converting to format A adjusts the geometry and\n"
      "texts of elements, and converting back does not restore them. Use --backup\n"
      "or --backup-dir, or keep a copy of the folder, if you may want the old files\n"
      "back.\n"
      "\n"
      "Options:\n"
      "  -n, --dry-run       load and adjust every file and print the same protocol,\n"
      "                      but write nothing\n"
      "      --check         a dry run whose exit status is 4 when any file would be\n"
      "                      converted\n"
      "      --backup[=SUFFIX]\n"
      "                      keep each replaced sheet's original beside it as NAME~\n"
      "                      (NAME + SUFFIX), with its times and permissions; when\n"
      "                      that name is taken, as NAME.~1~, NAME.~2~, ... (the\n"
      "                      first number free): no file is ever overwritten. A\n"
      "                      backup that cannot be made stops the run, the sheet\n"
      "                      unchanged\n"
      "      --backup-dir=DIR\n"
      "                      keep the originals under DIR instead (made if missing),\n"
      "                      as --backup does, each under its own name (+ SUFFIX\n"
      "                      if --backup=SUFFIX is given too) at its path below the\n"
      "                      PATH named, in a folder named as PATH: the sheets of\n"
      "                      /x/Sheets/a/b.TVX go to DIR/Sheets/a/b.TVX, a sheet\n"
      "                      file PATH straight into DIR, and cp -a DIR/Sheets/.\n"
      "                      /x/Sheets/ undoes the run. Two PATHs of one name share\n"
      "                      a folder (numbered names where they meet). DIR is\n"
      "                      never walked, even inside a PATH\n"
      "      --files-from=FILE\n"
      "                      also convert the folders and files named in FILE, one a\n"
      "                      line (- reads standard input)\n"
      "  -0, --null          names in --files-from end in NUL bytes, as from\n"
      "                      find -print0\n"
      "      --exclude=PATTERN\n"
      "                      pass over files and folders whose own name matches the\n"
      "                      shell pattern (*, ?, [...]); may be repeated; the paths\n"
      "                      named themselves are always taken\n"
      "      --json          the protocol as one JSON object per line, then a summary\n"
      "                      object (see tvxconv(1))\n"
      "  -q, --quiet         no progress line and no summary (errors and the protocol\n"
      "                      still appear)\n"
      "      --follow-links  follow every symbolic link to a folder, even one leading\n"
      "                      out of a folder named; by default the walk stays inside\n"
      "  -v, --verbose       line-height: also print the face and font file that\n"
      "                      measured the height\n"
      "  -h, --help          print this text\n"
      "  -V, --version       print the version\n"
      "Short options group (-nq); a value follows its option after \"=\" or as the\n"
      "next argument (--exclude '*.old'), but --backup's only after \"=\".\n"
      "\n"
      "line-height prints the line height a sheet with that font record gets, e.g.\n"
      "  tvxconv line-height '\"Times New Roman\",204,10,1,0'\n"
      "\n"
      "Ctrl-C (SIGINT), SIGTERM and SIGHUP stop a run after the file in hand; the\n"
      "files numbered in the protocol so far are converted, the others are as they\n"
      "were. A second Ctrl-C ends tvxconv at once: the file in hand then stays as it\n"
      "was, but a hidden new file beside it (.NAME...new) may be left behind; a\n"
      "later run removes it once untouched for 10 minutes (but keeps it, with a\n"
      "notice, while its sheet is missing). An error stops the run: the protocol's\n"
      "last line names the file it stopped at, and the summary counts what was done\n"
      "before. The protocol's lines are in Russian and listed in tvxconv(1).\n"
      "\n"
      "The progress line needs a terminal whose TERM is not \"dumb\". LANG, LC_ALL,\n"
      "LC_MESSAGES and LANGUAGE choose the language of the messages.\n"
      "\n"
      "Exit status:\n"
      "  0      every sheet file was converted or already in the target layout\n"
      "  1      an error stopped the run (the message names the file or folder)\n"
      "  2      the command line was not understood\n"
      "  3      some files were not sheet files, were broken or were left alone (the\n"
      "         protocol names them; they are unchanged), or folders were not entered\n"
      "  4      --check: some file would be converted (otherwise 0 or 3)\n"
      "  128+N  signal N stopped the run: 130 for Ctrl-C, 141 when standard output\n"
      "         was closed (as by `tvxconv to-a FOLDER | head`)\n"
      "line-height exits with 0, 1 when the font record cannot be measured, or 2.\n");
}

namespace {

// Options without a short form, numbered past every character.
enum LongOnly : int {
  kFollowLinks = 256,
  kBackup,
  kBackupDir,
  kFilesFrom,
  kExclude,
  kJson,
  kCheck,
};

// Whether a backup suffix may be used: it must leave the backup in the sheet's folder, and no
// later run may take the backup for a sheet.
void CheckBackupSuffix(const std::string& suffix) {
  if (suffix.empty())
    throw UsageError(TVX_TRANSLATED("the backup suffix is empty"));
  if (suffix.find_first_of(kPathSeparators) != std::string::npos)
    throw UsageError(
        Substituted(TVX_TRANSLATED("the backup suffix '%s' holds a separator"), suffix));
  if (IsSheetFileName(suffix))
    throw UsageError(Substituted(
        TVX_TRANSLATED("the backup suffix '%s' would make backups look like sheets"), suffix));
}

}  // namespace

JobRequest ParseJobArguments(const std::vector<std::string>& args) {
  static constexpr option kLongOptions[] = {
      {"dry-run", no_argument, nullptr, 'n'},
      {"quiet", no_argument, nullptr, 'q'},
      {"verbose", no_argument, nullptr, 'v'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"null", no_argument, nullptr, '0'},
      {"follow-links", no_argument, nullptr, kFollowLinks},
      {"backup", optional_argument, nullptr, kBackup},
      {"backup-dir", required_argument, nullptr, kBackupDir},
      {"files-from", required_argument, nullptr, kFilesFrom},
      {"exclude", required_argument, nullptr, kExclude},
      {"json", no_argument, nullptr, kJson},
      {"check", no_argument, nullptr, kCheck},
      {nullptr, 0, nullptr, 0},
  };
  // getopt_long reorders what it is given, so it gets copies, with a program name in front.
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.emplace_back(kProgram);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  JobRequest request;
  // The first option given that belongs to the folder run, for the message when it is misplaced.
  std::string runOption;
  const auto runOnly = [&runOption](const std::string& name) {
    if (runOption.empty())
      runOption = name;
  };
  bool verbose = false;
  bool suffixGiven = false;
  // The C library's parser keeps its place in its own variables: 0 starts it afresh, and it
  // prints nothing itself. A command line is parsed on one thread, once.
  optind = 0;
  opterr = 0;
  for (;;) {
    int index = -1;
    const int option = getopt_long(argc, argv.data(), ":nqvhV0", kLongOptions, &index);
    if (option == -1)
      break;
    const std::string given = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    switch (option) {
      case 'h':
        request.What = JobRequest::Action::Help;
        return request;
      case 'V':
        request.What = JobRequest::Action::Version;
        return request;
      case 'n':
        request.DryRun = true;
        runOnly("--dry-run");
        break;
      case 'q':
        request.Quiet = true;
        runOnly("--quiet");
        break;
      case 'v':
        verbose = true;
        break;
      case '0':
        request.NullSeparated = true;
        runOnly("--null");
        break;
      case kFollowLinks:
        request.FollowLinks = true;
        runOnly("--follow-links");
        break;
      case kBackup:
        request.Backup.Keep = true;
        if (optarg != nullptr) {
          request.Backup.Suffix = optarg;
          suffixGiven = true;
        }
        CheckBackupSuffix(request.Backup.Suffix);
        runOnly("--backup");
        break;
      case kBackupDir:
        request.Backup.Keep = true;
        request.Backup.Folder = optarg;
        if (request.Backup.Folder.empty())
          throw UsageError(TVX_TRANSLATED("--backup-dir names no folder"));
        runOnly("--backup-dir");
        break;
      case kFilesFrom:
        request.FilesFrom = optarg;
        if (request.FilesFrom.empty())
          throw UsageError(TVX_TRANSLATED("--files-from names no file"));
        runOnly("--files-from");
        break;
      case kExclude:
        request.Excludes.emplace_back(optarg);
        runOnly("--exclude");
        break;
      case kJson:
        request.Json = true;
        runOnly("--json");
        break;
      case kCheck:
        request.Check = true;
        request.DryRun = true;
        runOnly("--check");
        break;
      case ':':
        throw UsageError(Substituted(TVX_TRANSLATED("option '%s' needs a value"), given));
      default:
        if (optopt > 0 && optopt < 256)
          throw UsageError(Substituted(TVX_TRANSLATED("unknown option '%s'"),
                                       std::string("-") + static_cast<char>(optopt)));
        throw UsageError(Substituted(TVX_TRANSLATED("unknown option '%s'"), given));
    }
  }
  // In a folder of their own the originals keep their names, unless a suffix was asked for.
  if (!request.Backup.Folder.empty() && !suffixGiven)
    request.Backup.Suffix.clear();
  // The operands, in their order, stand at the end of the reordered pointers.
  const std::vector<std::string> operands(argv.begin() + optind, argv.begin() + argc);
  if (operands.empty())
    throw UsageError(TVX_TRANSLATED("no command given"));
  const std::string& command = operands[0];
  if (command == "to-a" || command == "to-old") {
    if (verbose)
      throw UsageError(TVX_TRANSLATED("--verbose belongs to line-height"));
    request.Paths.assign(operands.begin() + 1, operands.end());
    if (request.Paths.empty() && request.FilesFrom.empty())
      throw UsageError(Substituted(TVX_TRANSLATED("%s needs a folder or a sheet file"), command));
    if (request.NullSeparated && request.FilesFrom.empty())
      throw UsageError(TVX_TRANSLATED("--null belongs to --files-from"));
    for (const std::string& path : request.Paths) {
      if (path.empty())
        throw UsageError(TVX_TRANSLATED("a folder or file named is empty"));
    }
    request.What = JobRequest::Action::Convert;
    request.Way = command == "to-a" ? Direction::ToA : Direction::ToOld;
  } else if (command == "line-height") {
    if (!runOption.empty())
      throw UsageError(Substituted(TVX_TRANSLATED("%s belongs to to-a and to-old"), runOption));
    if (operands.size() != 2)
      throw UsageError(TVX_TRANSLATED("line-height takes exactly one font record"));
    request.What = JobRequest::Action::LineHeight;
    request.FontRecord = operands[1];
    request.Verbose = verbose;
  } else {
    throw UsageError(Substituted(TVX_TRANSLATED("unknown command '%s'"), command));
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
    err << kProgram << ": " << TVX_TRANSLATED("standard output could not be written") << '\n';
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
      err << kProgram << ": " << ShownName(e.what()) << '\n'
          << TVX_TRANSLATED("Try 'tvxconv --help' for more information.") << '\n';
      return exit_status::kUsage;
    }
    return RunJob(request, out, err, tools);
  } catch (const std::bad_alloc&) {
    err << kProgram << ": " << TVX_TRANSLATED("out of memory") << '\n' << std::flush;
    return exit_status::kRunError;
  }
}

}  // namespace tvx
