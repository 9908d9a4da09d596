#include "convert/folder_run.h"

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <deque>
#include <exception>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "base/file_system.h"
#include "base/os_codes.h"
#include "base/paths.h"
#include "convert/adjustment.h"
#include "convert/dry_run_file_system.h"
#include "convert/protocol_lines.h"
#include "convert/protocol_sink.h"
#include "convert/safe_save.h"
#include "convert/sheet_pipeline.h"
#include "files/format_a.h"
#include "files/load_status.h"
#include "files/old_format.h"
#include "files/sheet_file_frame.h"
#include "sheet/sheet.h"

namespace tvx {
namespace {

// The text from the last "." to the end, unless a separator follows that "."; ASCII letters
// upper-cased.
std::string UpperExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find_first_of(kPathSeparators, dot) != std::string::npos)
    return {};
  std::string extension = path.substr(dot);
  for (char& c : extension) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return extension;
}

std::string FolderOfEntry(const std::string& path) {
  const std::size_t slash = LastSeparator(path);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ListFolder with the code of a folder that cannot be listed.
int AppendFolderEntries(const std::string& folder, WorkList& workList, FileSystem& files) {
  const std::string prefix = WithTrailingSeparator(folder);
  std::vector<std::string> names;
  const int code = files.ListFolder(prefix, names);
  if (code != oscode::kOk)
    return code;
  for (std::string& name : names) {
    if (name == "." || name == "..")
      continue;
    workList.push_back(prefix + name);
  }
  return oscode::kOk;
}

class Run {
 public:
  // The "." test of a folder looks at the path from `folderTestFrom` on, so that a start folder
  // of that length is not held against the folders below it.
  // `inside`: the real path of the start folder, outside of which no link is followed; empty to
  // follow every link.
  Run(Direction direction, RunEnv& env, std::size_t folderTestFrom, std::string inside = {})
      : direction_(direction),
        env_(env),
        dryRun_(env.Options.DryRun ? std::make_unique<DryRunFileSystem>(env.Files) : nullptr),
        files_(dryRun_ ? static_cast<FileSystem&>(*dryRun_) : env.Files),
        folderTestFrom_(folderTestFrom),
        inside_(std::move(inside)),
        random_(std::max<std::size_t>(env.Options.Threads, 1)),
        pipeline_(env.Protocol, random_.size(), env.Options.Stop) {}

  // Marks a folder as listed; false when it was listed before in this run.
  bool FirstVisit(const std::string& folder) {
    FileInfo info;
    if (files_.Stat(folder, info) != oscode::kOk)
      return true;
    return visited_.insert({info.Device, info.Inode}).second;
  }

  // Returns the code of a folder that cannot be listed; it adds no entries.
  int List(const std::string& folder, WorkList& workList) {
    // A folder's listing can take a while: the files saved before it are shown first.
    pipeline_.Settle();
    progress_.CurrentFolder = folder;
    Report();
    const std::size_t before = workList.size();
    const int code = AppendFolderEntries(folder, workList, files_);
    if (code == oscode::kOk)
      RemoveLeftovers(folder, workList, before);
    return code;
  }

  RunResult Work(WorkList& workList) {
    RunResult result;
    // Whatever went wrong in the walk itself, the files written before it are put in place and
    // named; a failed file among them came first, so its failure is the run's.
    try {
      WorkThrough(workList);
    } catch (...) {
      result.Failure = FailureOf({}, std::current_exception());
    }
    try {
      pipeline_.Finish();
    } catch (...) {
      if (!result.Failure)
        result.Failure = FailureOf({}, std::current_exception());
    }
    if (pipeline_.Failure())
      result.Failure = pipeline_.Failure();
    result.Summary = Counts();
    return result;
  }

 private:
  RunSummary Counts() {
    using Kind = SheetOutcome::Kind;
    summary_.Converted = pipeline_.Count(Kind::Converted);
    summary_.NotSheet = pipeline_.Count(Kind::NotSheet);
    summary_.OtherLayout = pipeline_.Count(Kind::OtherLayout);
    summary_.Broken = pipeline_.Count(Kind::Broken);
    summary_.LeftAlone += pipeline_.Count(Kind::LeftAlone);
    summary_.Adjusted = pipeline_.Adjusted();
    // A stop that came while the last files were under way still ended the run early.
    if (pipeline_.Dropped() > 0)
      summary_.Stopped = true;
    return summary_;
  }

  void WorkThrough(WorkList& workList) {
    while (!workList.empty()) {
      // Lines whose saves are done come out now, and a failed save stops the run here.
      pipeline_.Poll();
      if (pipeline_.Failure())
        break;
      if (env_.Options.Stop != nullptr && env_.Options.Stop->load()) {
        pipeline_.DropQueued();
        summary_.Stopped = true;
        break;
      }
      const std::string entry = std::move(workList.front());
      workList.pop_front();
      const bool sheet = UpperExtension(entry) == ".TVX";
      if (!sheet && entry.find('.', folderTestFrom_) != std::string::npos)
        continue;
      if (!LeadsInside(entry)) {
        ++(sheet ? summary_.LeftAlone : summary_.NotEntered);
        pipeline_.Line(entry + kLinkOutsideText);
        continue;
      }
      if (sheet) {
        HandleSheetFile(entry);
      } else {
        EnterFolder(entry, workList);
      }
    }
  }

  // Whether an entry stays inside the start folder: not a link, or a link whose target's real
  // path lies in the start folder's. A dangling link leads nowhere, so it is left to the usual
  // handling, which finds nothing there.
  bool LeadsInside(const std::string& entry) {
    if (inside_.empty())
      return true;
    FileInfo info;
    if (files_.Lstat(entry, info) != oscode::kOk || !info.IsLink)
      return true;
    std::string real;
    if (files_.RealPath(entry, real) != oscode::kOk)
      return true;
    return inside_ == "/" || real == inside_ || real.starts_with(WithTrailingSeparator(inside_));
  }

  void EnterFolder(const std::string& entry, WorkList& workList) {
    FileInfo info;
    // A file, or an entry gone meanwhile (or a link to nothing), lists nothing; a folder reached
    // again (a link back up the tree) is not listed twice, so the walk always ends.
    const int code = files_.Stat(entry, info);
    if (code == oscode::kFileNotFound || code == oscode::kPathNotFound ||
        (code == oscode::kOk && !info.IsFolder)) {
      return;
    }
    if (code == oscode::kOk && !visited_.insert({info.Device, info.Inode}).second)
      return;
    const int listed = code != oscode::kOk ? code : List(entry, workList);
    if (listed == oscode::kOk)
      return;
    // A folder that holds sheets nobody will see converted must not pass in silence.
    ++summary_.NotEntered;
    pipeline_.Line(entry + (listed == oscode::kAccessDenied ? std::string(kFolderNoAccessText)
                            : listed == oscode::kNameTooLong
                                ? std::string(kFolderNameTooLongText)
                                : kFolderUnreadableText + IoError::MessageFor(listed)));
  }

  // Removes what an interrupted run left in a folder just listed: files under the saver's own
  // name pattern, untouched for a while (a run that is writing one right now changes it every
  // moment), and takes them off the work list.
  void RemoveLeftovers(const std::string& folder, WorkList& workList, std::size_t from) {
    constexpr std::time_t kQuietSeconds = 10 * 60;
    std::unique_ptr<FolderHandle> handle;
    for (std::size_t i = from; i < workList.size(); ++i) {
      const std::string& entry = workList[i];
      const std::string name = entry.substr(LastSeparator(entry) + 1);
      if (!IsNewFileName(name))
        continue;
      int code = oscode::kOk;
      if (handle == nullptr && (handle = files_.OpenFolder(folder, code)) == nullptr)
        return;
      FileInfo info;
      if (handle->Stat(name, info) != oscode::kOk || !info.IsRegular ||
          info.ChangeTime.tv_sec > std::time(nullptr) - kQuietSeconds) {
        continue;
      }
      if (env_.Options.DryRun) {
        Notice(entry + ": left behind by an interrupted run; a real run removes it");
      } else if (handle->Remove(name) == oscode::kOk) {
        Notice(entry + ": removed, left behind by an interrupted run");
      }
    }
  }

  void Notice(const std::string& text) {
    if (env_.Observer != nullptr)
      env_.Observer->OnNotice(ShownLine(text));
  }

  void HandleSheetFile(const std::string& path) {
    ++progress_.FilesSeen;
    progress_.CurrentFolder = FolderOfEntry(path);
    pipeline_.Sheet(path, [this, path](std::size_t slot) { return ConvertSheet(path, slot); });
    Report();
  }

  // Runs on any of the pipeline's threads: everything it uses is safe to share between them, or
  // kept per `slot`.
  SheetOutcome ConvertSheet(const std::string& path, std::size_t slot) {
    Sheet sheet;
    LoadDetails details;
    std::string adjusted;
    const LoadStatus status = Load(path, sheet, details, adjusted);
    SheetOutcome outcome = status == kLoaded
                               ? Save(path, sheet, details.Source, std::move(adjusted), slot)
                               : Unconverted(path, status, details);
    if (details.OpenCode == oscode::kOk)
      outcome.Source = FileIdentity{details.Source.Device, details.Source.Inode};
    return outcome;
  }

  SheetOutcome Unconverted(const std::string& path, LoadStatus status, const LoadDetails& details) {
    using Kind = SheetOutcome::Kind;
    switch (status) {
      case kNotSheetFile:
        return SheetOutcome::Unconverted(Kind::NotSheet, path + kNotSheetFileText);
      case kOtherLayout:
        return SheetOutcome::Unconverted(Kind::OtherLayout);
      case kLoaded:
      case kBroken:
        break;
    }
    if (const char* why = WhyUnopened(path, details.OpenCode))
      return SheetOutcome::Unconverted(Kind::LeftAlone, path + why);
    return SheetOutcome::Unconverted(Kind::Broken, path + kBrokenText);
  }

  // Reads the file in the layout the run converts from; a sheet on its way to format A is adjusted
  // too, and `adjusted` gets the protocol line naming the adjustment's letters. A sheet the
  // adjustment cannot handle is as broken as one that cannot be read.
  LoadStatus Load(const std::string& path, Sheet& sheet, LoadDetails& details,
                  std::string& adjusted) {
    if (direction_ == Direction::ToOld)
      return LoadA(files_, path, env_.Measurer, sheet, &details);
    LoadStatus status = LoadOld(files_, path, env_.Measurer, sheet, &details);
    if (status != kLoaded)
      return status;
    std::string letters;
    try {
      letters = AdjustForFormatA(sheet);
    } catch (const Error&) {
      return kBroken;
    }
    if (!letters.empty())
      adjusted = path + kDataAdjustedText + letters;
    return status;
  }

  // Checks the file and writes its new file beside it; the pipeline forces that to the disk and
  // puts it in place in its turn, and the adjustment's line and its numbered line follow. A sheet
  // left alone gets its own line instead: it was not converted, so there is nothing to check in
  // it. Any other failure stops the run at this file: the pipeline tells it.
  SheetOutcome Save(const std::string& path, const Sheet& sheet, const FileInfo& source,
                    std::string adjusted, std::size_t slot) {
    SheetOutcome outcome;
    outcome.What = SheetOutcome::Kind::Converted;
    try {
      outcome.Pending.emplace(OpenSave(files_, path, source, random_[slot]));
      const SaveBody save = direction_ == Direction::ToA ? SaveBody{SaveA} : SaveBody{SaveOld};
      outcome.Pending->Write([save, &sheet](FileHandle& out) { save(out, sheet); });
    } catch (const LeftAloneError& e) {
      return SheetOutcome::Unconverted(SheetOutcome::Kind::LeftAlone, LeftAloneLine(path, e.Why()));
    }
    outcome.Note = std::move(adjusted);
    return outcome;
  }

  // The reason a sheet that could not be opened is named for, when it is one the user can act on
  // rather than a broken file; null otherwise.
  const char* WhyUnopened(const std::string& path, int code) {
    if (code == oscode::kNameTooLong)
      return kNameTooLongText;
    if (code != oscode::kAccessDenied)
      return nullptr;
    FileInfo info;
    if (files_.Stat(path, info) == oscode::kOk && !info.IsRegular)
      return kNotAFileText;
    return kNoAccessText;
  }

  void Report() {
    if (env_.Observer == nullptr)
      return;
    progress_.FilesConverted = pipeline_.Count(SheetOutcome::Kind::Converted);
    env_.Observer->OnProgress(progress_);
  }

  Direction direction_;
  RunEnv& env_;
  std::unique_ptr<DryRunFileSystem> dryRun_;
  FileSystem& files_;
  std::size_t folderTestFrom_;
  std::string inside_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> visited_;
  // For the names of the new files, one per thread that runs jobs.
  std::deque<std::random_device> random_;
  RunSummary summary_;
  RunProgress progress_;
  // Last, so it goes first: its threads run jobs that use the members above until it has joined
  // them.
  SheetPipeline pipeline_;
};

// A run's end: one that a failure stopped says so in the protocol's last line, so that a saved
// protocol never reads like a finished run.
RunResult Ended(RunResult result, RunEnv& env) {
  if (result.Failure)
    env.Protocol.AppendLine(StoppedLine(*result.Failure));
  return result;
}

RunResult FailedAt(const std::string& path, int code, std::string message = {}) {
  RunResult result;
  result.Failure = RunFailure{path, code, message.empty() ? IoError::MessageFor(code) : message};
  return result;
}

// RunFolder up to its end.
RunResult RunFrom(Direction direction, const std::string& start, RunEnv& env) {
  FileInfo info;
  const int code = env.Files.Stat(start, info);
  if (code != oscode::kOk)
    return FailedAt(start, code);
  if (!info.IsFolder)
    return FailedAt(start, 0, "Not a folder");
  std::string inside;
  if (!env.Options.FollowLinks) {
    if (const int resolved = env.Files.RealPath(start, inside); resolved != oscode::kOk)
      return FailedAt(start, resolved);
  }

  Run run(direction, env, start.size(), std::move(inside));
  run.FirstVisit(start);
  WorkList workList;
  // A start folder that cannot be read must not pass for one without sheet files.
  if (const int listed = run.List(start, workList); listed != oscode::kOk)
    return FailedAt(start, listed);
  return run.Work(workList);
}

}  // namespace

void ListFolder(const std::string& folder, WorkList& workList, FileSystem& files) {
  AppendFolderEntries(folder, workList, files);
}

RunResult ConvertToA(WorkList& workList, RunEnv& env) {
  return Ended(Run(Direction::ToA, env, 0).Work(workList), env);
}

RunResult ConvertToOld(WorkList& workList, RunEnv& env) {
  return Ended(Run(Direction::ToOld, env, 0).Work(workList), env);
}

RunResult RunFolder(Direction direction, const std::string& startFolder, RunEnv& env) {
  const std::string start = WithTrailingSeparator(startFolder);
  RunResult result;
  try {
    result = RunFrom(direction, start, env);
  } catch (...) {
    // Before the walk began: the start folder's own steps.
    result.Failure = FailureOf(start, std::current_exception());
  }
  return Ended(std::move(result), env);
}

}  // namespace tvx
