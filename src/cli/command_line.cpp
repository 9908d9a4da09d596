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
#include <streambuf>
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
#include "cli/json_changes.h"
#include "cli/json_protocol.h"
#include "cli/line_height.h"
#include "cli/name_pattern.h"
#include "cli/progress_line.h"
#include "cli/report_option.h"
#include "cli/run_report.h"
#include "cli/show_command.h"
#include "cli/signal_numbers.h"
#include "cli/translation.h"
#include "cli/windows_usage_text.h"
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

  // --json-changes: adjusted sheets' records carry their changes.
  void AddChanges(JsonChanges* changes) { changes_ = changes; }

  void AppendAll(const std::vector<ProtocolEvent>& events) override {
    std::vector<std::string> lines;
    lines.reserve(events.size());
    for (const ProtocolEvent& event : events) {
      if (!json_) {
        lines.push_back(ProtocolLine(event));
      } else if (auto record = json_->Take(event)) {
        // --json-changes: the record of a converted sheet whose Adjusted event came right before
        // it carries what its adjustment changed.
        const bool adjusted = event.What == ProtocolEvent::Kind::Converted && adjustedBefore_;
        lines.push_back(adjusted ? Decorated(std::move(*record)) : std::move(*record));
      }
      adjustedBefore_ = event.What == ProtocolEvent::Kind::Adjusted;
    }
    Write(lines);
  }

  // A line of its own, such as the JSON summary.
  void Write(const std::string& line) { Write(std::vector<std::string>{line}); }

  // Lines that came together, flushed at once.
  void Write(const std::vector<std::string>& lines) {
    // After the first failure nothing more is attempted, so the stop is asked once and its first
    // cause stands. An empty batch returns before it can clear the progress line for nothing.
    if (lost_ || lines.empty())
      return;
    if (progress_ != nullptr)
      progress_->Clear();
    for (const std::string& line : lines)
      out_ << line << '\n';
    // A stream that has failed stays failed, so this one test after the flush covers the
    // insertions in the loop too. The count grows by the whole batch or not at all.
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
  // Both callers test lost_ first, so this runs at most once. Without an outputClosed_ function
  // the loss counts as an output failure. The two branches lead to different exit statuses: the
  // first gives the stop a signal number, which ConvertStatus adds to its base (141 for a closed
  // pipe), the second sets the flag alone and ends as a run error.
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

  std::string Decorated(std::string record) {
    return changes_ != nullptr ? changes_->WithChanges(std::move(record)) : record;
  }

  std::ostream& out_;
  ProgressLine* progress_;
  StopRequest& stop_;
  JsonChanges* changes_ = nullptr;
  bool adjustedBefore_ = false;  // the last event was a sheet's Adjusted one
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
  // The path is checked without its end separators, but the messages show it as typed. For
  // "/x/a.TVX/" the file is found under 8 characters while 9 were typed, and that difference is
  // what reports "not a folder".
  std::string bare = path;
  // One character is always left, so that "/" stays the root instead of becoming an empty path.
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
  // Undoes the added separator: for a folder typed as "Sheets" a failure at "Sheets/" is shown as
  // "Sheets". A path below a named folder matches none of them and is shown whole.
  for (const std::string& given : named) {
    if (path == WithTrailingSeparator(given))
      return given;
  }
  return path;
}

// The names of --files-from: one a line (a CR before the line end dropped, blank lines skipped),
// or ended by NUL bytes. A NUL in a list of lines means the names came from find -print0 and -0
// was forgotten: taking the text up to the NUL would name a path nobody meant. Raises
// UsageError.
std::vector<std::string> SplitNames(const std::string& text, bool nullSeparated) {
  if (!nullSeparated && text.find('\0') != std::string::npos)
    throw UsageError(TVX_TRANSLATED(
        "--files-from: the list holds NUL bytes, as from find -print0: add -0 (--null)"));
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
  // A folder is refused by its kind, not by the file system's code for it, which does not say so.
  if (FileInfo info; listPath != "-" && files.Stat(listPath, info) == oscode::kOk && info.IsFolder)
    throw UsageError(Substituted(
        TVX_TRANSLATED("--files-from: '%s' is a folder; give a file that lists the names"),
        listPath));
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
    // Notices and the progress line share the error stream, so the line is taken away before the
    // notice is written.
    if (progress_ != nullptr)
      progress_->Clear();
    // ShownName works on the finished text, after the path has been put in, so control characters
    // in a file name reach the terminal as "?".
    err_ << kProgram << ": " << ShownName(Substituted(NoticeText(notice.What), notice.Path)) << '\n'
         << std::flush;
  }

 private:
  static const char* NoticeText(RunNotice::Kind what) {
    // The switch has no default, so a compiler that checks enumerations can point at a new kind
    // left without words.
    switch (what) {
      case RunNotice::Kind::LeftoverRemoved:
        return TVX_TRANSLATED("%s: removed, left behind by an interrupted run");
      case RunNotice::Kind::LeftoverToBeRemoved:
        return TVX_TRANSLATED("%s: left behind by an interrupted run; a real run removes it");
      case RunNotice::Kind::LeftoverKeptNoSheet:
        return TVX_TRANSLATED("%s: kept, its sheet is missing and it may be the only copy");
    }
    // A value outside the enumeration still shows its path, without an explanation.
    return "%s";
  }

 private:
  std::ostream& err_;
  ProgressLine* progress_;
};

// --check's answer: 4 exactly when some file would be converted; otherwise 3 when a sheet is
// broken or left alone or a folder was not entered (nothing says those are in the layout asked
// for), and 0. Files that are no sheets do not count: they are in no layout.
int CheckStatus(const RunSummary& summary) {
  if (summary.Converted > 0)
    return exit_status::kWouldConvert;
  if (summary.Broken + summary.LeftAlone + summary.NotEntered > 0)
    return exit_status::kSomeNotConverted;
  return exit_status::kOk;
}

// The status of a conversion job, once the run is over.
int ConvertStatus(const JobRequest& request, const std::optional<RunResult>& result,
                  const StreamProtocol& protocol, const StopRequest& stop) {
  // A signal (or a closed pipe, standing for SIGPIPE) wins: the caller asked for the stop, and a
  // shell tells an interrupted command by 128 + the signal's number.
  if (const int signal = stop.Signal.load(); signal != 0)
    return exit_status::kSignalBase + signal;
  if (!result || result->Failure || protocol.Lost())
    return exit_status::kRunError;
  if (request.Check)
    return CheckStatus(result->Summary);
  return FinishedRunStatus(result->Summary);
}

// Takes every character and keeps none: the protocol of a quiet --check.
class DiscardingBuffer final : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

void TellUsageError(std::ostream& err, const UsageError& e) {
  err << kProgram << ": " << ShownName(e.what()) << '\n'
      << TVX_TRANSLATED("Try 'tvxconv --help' for more information.") << '\n';
}

int Convert(const JobRequest& request, std::ostream& out, std::ostream& err, JobTools& tools) {
  StopRequest ownStop;
  StopRequest& stop = tools.Stop != nullptr ? *tools.Stop : ownStop;
  const bool showProgress = tools.Progress && !request.Quiet;
  ProgressLine progress(err, request.DryRun);
  // --check -q answers by its status alone, as grep -q does.
  const bool silent = request.Check && request.Quiet;
  DiscardingBuffer discarded;
  std::ostream nowhere(&discarded);
  StreamProtocol protocol(silent ? nowhere : out, showProgress ? &progress : nullptr, stop,
                          tools.OutputClosed, request.Json);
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

  // The report's file is made before the run, so that a report that cannot be written stops
  // nothing half-way; it is put in place at the end.
  std::optional<HtmlReport> report;
  if (!request.Report.empty()) {
    try {
      report.emplace(tools.Files, request.Report, ReportInfo(request));
    } catch (const IoError& e) {
      err << ErrorLine(request.Report, false, e.Code(), IoError::MessageFor(e.Code())) << '\n';
      return exit_status::kRunError;
    }
    env.Options.Adjusted = &*report;
  }
  JsonChanges jsonChanges;
  std::optional<BothObservers> both;
  if (request.JsonChanges) {
    protocol.AddChanges(&jsonChanges);
    env.Options.Adjusted = report ? &both.emplace(*report, jsonChanges)
                                  : static_cast<AdjustedSheetObserver*>(&jsonChanges);
  }

  std::vector<std::string> paths = request.Paths;
  std::optional<std::string> problem;
  if (!request.FilesFrom.empty()) {
    try {
      const std::vector<std::string> listed = SplitNames(
          ReadWholeList(request.FilesFrom, tools.Files, tools.Input), request.NullSeparated);
      paths.insert(paths.end(), listed.begin(), listed.end());
    } catch (const UsageError& e) {
      TellUsageError(err, e);
      return exit_status::kUsage;
    } catch (const IoError& e) {
      const std::string shown =
          request.FilesFrom == "-" ? TVX_TRANSLATED("standard input") : request.FilesFrom;
      problem = ErrorLine(shown, false, e.Code(), IoError::MessageFor(e.Code()));
    }
  }
  // Every path shown joins its names with one separator, however the user wrote it ("/" on
  // Windows).
  for (std::string& path : paths)
    path = WithNativeSeparators(std::move(path));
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
  if (request.DryRun && !silent)
    err << kProgram << ": " << TVX_TRANSLATED("dry run: nothing was written") << '\n';
  if (report && !FinishReport(*report, request, summary, err))
    return exit_status::kRunError;

  return ConvertStatus(request, result, protocol, stop);
}

// What is wrong with a font record, in the user's language.
std::string FontRecordText(const FontRecordError& e) {
  const char* fields[] = {TVX_TRANSLATED("name"), TVX_TRANSLATED("character set"),
                          TVX_TRANSLATED("size"), TVX_TRANSLATED("style"), TVX_TRANSLATED("pitch")};
  const std::size_t item = e.Item();
  if (item < 1 || item > std::size(fields))
    return e.what();
  const std::string field = fields[item - 1];
  if (e.What() == FontRecordError::Problem::NotInteger) {
    return Substituted(
        Substituted(Substituted(TVX_TRANSLATED("'%s' is not a valid integer value (item %s, %s)"),
                                e.ItemText()),
                    std::to_string(item)),
        field);
  }
  const char* ordinals[] = {TVX_TRANSLATED("1st"), TVX_TRANSLATED("2nd"), TVX_TRANSLATED("3rd"),
                            TVX_TRANSLATED("4th"), TVX_TRANSLATED("5th")};
  const std::size_t had = item - 1;
  const std::string items = had == 0 ? std::string(TVX_TRANSLATED("no items"))
                            : had == 1
                                ? std::string(TVX_TRANSLATED("1 item"))
                                : Substituted(TVX_TRANSLATED("%s items"), std::to_string(had));
  return Substituted(
      Substituted(
          Substituted(TVX_TRANSLATED("the font record has %s; the %s (%s) is missing"), items),
          ordinals[item - 1]),
      field);
}

int LineHeight(const JobRequest& request, std::ostream& out, std::ostream& err, JobTools& tools) {
  if (!tools.LineHeight) {
    err << kProgram << ": line-height: " << TVX_TRANSLATED("no measurer in this build") << '\n';
    return exit_status::kRunError;
  }
  try {
    return tools.LineHeight(request.FontRecord, request.Verbose, out);
  } catch (const FontRecordError& e) {
    err << kProgram << ": " << ShownName(request.FontRecord) << ": " << ShownName(FontRecordText(e))
        << '\n';
    return exit_status::kRunError;
  } catch (const std::exception& e) {
    err << kProgram << ": " << ShownName(request.FontRecord) << ": " << ShownName(e.what()) << '\n';
    return exit_status::kRunError;
  }
}

}  // namespace

// The returned function keeps a reference to the measurer, which must outlive it. It catches
// nothing: exceptions from the measuring pass to its caller.
LineHeightCommand MeasuredLineHeight(FontMeasurer& measurer) {
  return [&measurer](const std::string& fontRecord, bool verbose, std::ostream& out) {
    // Measuring comes before any output, so a failure here leaves standard output empty.
    const LineHeightReport report = MeasureLineHeight(fontRecord, measurer);
    // The line height stands alone on the first line with or without --verbose, so a script can
    // read it the same way in both cases.
    out << report.TextLineHeight << '\n';
    if (verbose) {
      // This is the height held in the font record, negative for a character height, and not the
      // line height printed above it.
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
#ifdef _WIN32
  return WindowsUsageText();
#endif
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
      "                      converted; with -q it prints nothing\n"
      "  -b, --backup[=CONTROL]\n"
      "                      keep each replaced sheet's original beside it, with its\n"
      "                      times and permissions, named as CONTROL says:\n"
      "                        existing, nil  NAME~, or numbered when that is taken\n"
      "                                       (also without CONTROL)\n"
      "                        numbered, t    NAME.~1~, NAME.~2~, ..., the first\n"
      "                                       number free\n"
      "                        simple, never  NAME~ only\n"
      "                        none, off      no backup\n"
      "                      Without CONTROL, VERSION_CONTROL chooses. No file is\n"
      "                      ever overwritten: a backup that cannot be made (a\n"
      "                      simple one whose name is taken too) stops the run, the\n"
      "                      sheet unchanged\n"
      "  -S, --suffix=SUFFIX the suffix of NAME~ instead of ~ (or of\n"
      "                      SIMPLE_BACKUP_SUFFIX); asks for backups\n"
      "      --backup-dir=DIR\n"
      "                      keep the originals under DIR instead (made if missing),\n"
      "                      as --backup does, each under its own name (+ SUFFIX\n"
      "                      if --suffix is given too) at its path below the\n"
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
      "  4      --check: some file would be converted; otherwise 3 when a sheet is\n"
      "         broken or left alone or a folder was not entered, else 0\n"
      "  128+N  signal N stopped the run: 130 for Ctrl-C, 141 when standard output\n"
      "         was closed (as by `tvxconv to-a FOLDER | head`)\n"
      "line-height exits with 0, 1 when the font record cannot be measured, or 2.\n");
}

std::string BugReportText() {
  return TVX_TRANSLATED("Report bugs to: <tvxtonew@users.noreply.invalid>\n");
}

std::string VersionText() {
  return std::string(kProgram) + " (TvxToNew) " + TVX_VERSION + "\n" +
         "Copyright (C) 2026 TvxToNew developers.\n" +
         TVX_TRANSLATED(
             "License: all rights reserved; you may use, copy, modify or distribute this\n"
             "program only under the terms agreed with the TvxToNew developers.\n") +
         "\n" + TVX_TRANSLATED("Written by the TvxToNew developers.\n");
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
  kSvg,
  kDiagram,
  kReport,
  kJsonChanges,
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

// cp's version-control words, and the unambiguous beginnings of them, as cp takes them.
struct ControlWord {
  const char* Word;
  bool Keep;
  BackupPolicy::Naming Names;
};
constexpr ControlWord kControlWords[] = {
    {"none", false, BackupPolicy::Naming::SimpleThenNumbered},
    {"off", false, BackupPolicy::Naming::SimpleThenNumbered},
    {"numbered", true, BackupPolicy::Naming::Numbered},
    {"t", true, BackupPolicy::Naming::Numbered},
    {"existing", true, BackupPolicy::Naming::SimpleThenNumbered},
    {"nil", true, BackupPolicy::Naming::SimpleThenNumbered},
    {"simple", true, BackupPolicy::Naming::Simple},
    {"never", true, BackupPolicy::Naming::Simple},
};

// `source` names where the word came from, for the message: "--backup" or "VERSION_CONTROL".
const ControlWord& FindControlWord(const std::string& word, const std::string& source) {
  const ControlWord* found = nullptr;
  bool ambiguous = false;
  for (const ControlWord& control : kControlWords) {
    const std::string_view candidate = control.Word;
    if (candidate == word)
      return control;
    if (!word.empty() && candidate.starts_with(word)) {
      // A beginning shared by two words of one meaning ("o" of off alone) is no ambiguity.
      if (found != nullptr && (found->Keep != control.Keep || found->Names != control.Names))
        ambiguous = true;
      found = &control;
    }
  }
  if (found == nullptr || ambiguous) {
    throw UsageError(Substituted(
        Substituted(TVX_TRANSLATED("%s: unknown backup control '%s' (none, numbered, existing or "
                                   "simple; a suffix is given with --suffix=SUFFIX)"),
                    source),
        word));
  }
  return *found;
}

// The message for an option getopt_long refused, naming the option as the user wrote it.
std::string RefusedOption(const std::string& given, int shortOption, const option* longOptions) {
  if (!given.starts_with("--")) {
    if (shortOption > 0 && shortOption < 256)
      return Substituted(TVX_TRANSLATED("unknown option '%s'"),
                         std::string("-") + static_cast<char>(shortOption));
    return Substituted(TVX_TRANSLATED("unknown option '%s'"), given);
  }
  const std::size_t equals = given.find('=');
  const std::string name = given.substr(2, equals == std::string::npos ? equals : equals - 2);
  int matches = 0;
  const option* match = nullptr;
  for (const option* o = longOptions; o->name != nullptr; ++o) {
    const std::string_view candidate = o->name;
    if (candidate == name) {
      matches = 1;
      match = o;
      break;
    }
    if (candidate.starts_with(name)) {
      ++matches;
      match = o;
    }
  }
  const std::string written = given.substr(0, equals);
  if (matches > 1)
    return Substituted(TVX_TRANSLATED("option '%s' is ambiguous"), written);
  if (matches == 1 && match->has_arg == no_argument && equals != std::string::npos)
    return Substituted(TVX_TRANSLATED("option '%s' takes no value"), written);
  return Substituted(TVX_TRANSLATED("unknown option '%s'"), written);
}

// A pattern that no name can match says so: --exclude sees each entry's own name, never a path.
void CheckExcludePattern(const std::string& pattern) {
  if (pattern.empty())
    throw UsageError(TVX_TRANSLATED("--exclude: an empty pattern matches no name"));
  if (pattern.find_first_of(kPathSeparators) != std::string::npos)
    throw UsageError(Substituted(
        TVX_TRANSLATED("--exclude: the pattern '%s' holds a separator and can never match: it is "
                       "matched against each file's or folder's own name, not its path"),
        pattern));
}

}  // namespace

namespace {

// cp's rules for backups: -b, --backup[=CONTROL], -S, with VERSION_CONTROL for a --backup without
// a word and SIMPLE_BACKUP_SUFFIX for the suffix. --backup-dir asks for backups of its own.
void SettleBackup(BackupPolicy& backup, bool asked, const std::optional<std::string>& control,
                  const std::optional<std::string>& suffix, const BackupEnvironment& environment) {
  const bool inFolder = !backup.Folder.empty();
  if (asked) {
    backup.Keep = true;
    if (control) {
      const ControlWord& word = FindControlWord(*control, "--backup");
      backup.Keep = word.Keep;
      backup.Names = word.Names;
    } else if (environment.VersionControl && !environment.VersionControl->empty()) {
      const ControlWord& word = FindControlWord(*environment.VersionControl, "VERSION_CONTROL");
      backup.Keep = word.Keep;
      backup.Names = word.Names;
    }
    if (!backup.Keep && inFolder)
      throw UsageError(TVX_TRANSLATED("--backup-dir keeps backups, which --backup=none refuses"));
  }
  if (suffix) {
    backup.Suffix = *suffix;
  } else if (inFolder) {
    backup.Suffix.clear();  // in a folder of their own the originals keep their names
  } else if (backup.Keep && environment.SimpleBackupSuffix &&
             !environment.SimpleBackupSuffix->empty()) {
    backup.Suffix = *environment.SimpleBackupSuffix;
    CheckBackupSuffix(backup.Suffix);
  }
}

}  // namespace

JobRequest ParseJobArguments(const std::vector<std::string>& args,
                             const BackupEnvironment& environment) {
  static constexpr option kLongOptions[] = {
      {"dry-run", no_argument, nullptr, 'n'},
      {"suffix", required_argument, nullptr, 'S'},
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
      {"svg", required_argument, nullptr, kSvg},
      {"diagram", required_argument, nullptr, kDiagram},
      {"report", required_argument, nullptr, kReport},
      {"json-changes", no_argument, nullptr, kJsonChanges},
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
  bool backupAsked = false;            // -b, --backup, -S
  std::optional<std::string> control;  // --backup=CONTROL
  std::optional<std::string> suffix;   // -S, --suffix
  std::string showOption;              // the first option given that belongs to show
  // The C library's parser keeps its place in its own variables: 0 starts it afresh, and it
  // prints nothing itself. A command line is parsed on one thread, once.
  optind = 0;
  opterr = 0;
  for (;;) {
    int index = -1;
    const int option = getopt_long(argc, argv.data(), ":nqvhV0bS:", kLongOptions, &index);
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
      case 'b':
      case kBackup:
        backupAsked = true;
        if (optarg != nullptr)
          control = optarg;
        runOnly(option == 'b' ? "-b" : "--backup");
        break;
      case 'S':
        backupAsked = true;  // as cp takes it: a suffix asks for backups
        suffix = optarg;
        CheckBackupSuffix(*suffix);
        runOnly("--suffix");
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
        CheckExcludePattern(optarg);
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
      case kSvg:
        request.Svg = optarg;
        if (request.Svg.empty())
          throw UsageError(TVX_TRANSLATED("--svg names no file"));
        showOption = "--svg";
        break;
      case kDiagram: {
        const std::string number = optarg;
        if (number.empty() || number.size() > 9 ||
            number.find_first_not_of("0123456789") != std::string::npos || std::stol(number) < 1)
          throw UsageError(
              Substituted(TVX_TRANSLATED("--diagram takes a number from 1, not '%s'"), number));
        request.Diagram = std::stol(number) - 1;
        showOption = "--diagram";
        break;
      }
      case kReport:
        request.Report = optarg;
        if (request.Report.empty())
          throw UsageError(TVX_TRANSLATED("--report names no file"));
        runOnly("--report");
        break;
      case kJsonChanges:
        request.JsonChanges = true;
        request.Json = true;
        runOnly("--json-changes");
        break;
      case ':':
        throw UsageError(Substituted(TVX_TRANSLATED("option '%s' needs a value"),
                                     given.starts_with("--") || optopt <= 0 || optopt >= 256
                                         ? given
                                         : std::string("-") + static_cast<char>(optopt)));
      default:
        throw UsageError(RefusedOption(given, optopt, kLongOptions));
    }
  }
  SettleBackup(request.Backup, backupAsked, control, suffix, environment);
  // The operands, in their order, stand at the end of the reordered pointers.
  const std::vector<std::string> operands(argv.begin() + optind, argv.begin() + argc);
  if (operands.empty())
    throw UsageError(TVX_TRANSLATED("no command given"));
  const std::string& command = operands[0];
  if (!showOption.empty() && command != "show")
    throw UsageError(Substituted(TVX_TRANSLATED("%s belongs to show"), showOption));
  if (command == "show") {
    if (!runOption.empty())
      throw UsageError(Substituted(TVX_TRANSLATED("%s belongs to to-a and to-old"), runOption));
    if (verbose)
      throw UsageError(TVX_TRANSLATED("--verbose belongs to line-height"));
    if (operands.size() != 2)
      throw UsageError(TVX_TRANSLATED("show takes exactly one sheet file"));
    request.What = JobRequest::Action::Show;
    request.Sheet = operands[1];
  } else if (command == "to-a" || command == "to-old") {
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
      out << UsageText() << PicturesUsageText() << '\n' << BugReportText();
      status = exit_status::kOk;
      break;
    case JobRequest::Action::Version:
      out << VersionText();
      status = exit_status::kOk;
      break;
    case JobRequest::Action::Convert:
      return Convert(request, out, err, tools);  // tells a lost protocol itself
    case JobRequest::Action::LineHeight:
      status = LineHeight(request, out, err, tools);
      break;
    case JobRequest::Action::Show:
      status = ShowSheet(ShowRequest{request.Sheet, request.Svg, request.Diagram}, out, err,
                         tools.Files, tools.Measurer);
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
      request = ParseJobArguments(args, tools.Environment);
    } catch (const UsageError& e) {
      TellUsageError(err, e);
      return exit_status::kUsage;
    }
    return RunJob(request, out, err, tools);
  } catch (const std::bad_alloc&) {
    err << kProgram << ": " << TVX_TRANSLATED("out of memory") << '\n' << std::flush;
    return exit_status::kRunError;
  }
}

}  // namespace tvx
