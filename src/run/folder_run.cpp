#include "run/folder_run.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/file_system.h"
#include "base/os_codes.h"
#include "base/paths.h"
#include "base/shown_name.h"
#include "run/adjusted_sheet_observer.h"
#include "run/backup_routing.h"
#include "run/dry_run_file_system.h"
#include "run/file_server_choice.h"
#include "run/protocol_event.h"
#include "run/protocol_lines.h"
#include "run/protocol_sink.h"
#include "run/sheet_conversion.h"
#include "run/sheet_pipeline.h"
#include "run/start_folder.h"
#include "run/walk.h"

namespace tvx {
namespace {

class Run final : WalkSink {
  using Kind = ProtocolEvent::Kind;

 public:
  Run(Direction direction, RunEnv& env)
      : env_(env),
        dryRun_(env.Options.DryRun ? std::make_unique<DryRunFileSystem>(env.Files) : nullptr),
        files_(dryRun_ ? static_cast<FileSystem&>(*dryRun_) : env.Files),
        keptFolders_(std::clamp(files_.HandlesLeft() / 8, kLeastKeptFolders, kMostKeptFolders)),
        walk_(files_, env.Options, keptFolders_, *this),
        conversion_(direction, env.Measurer, env.Options,
                    SheetPipeline::Slots(env.Options.Threads)),
        pipeline_(env.Protocol, std::max<std::size_t>(env.Options.Threads, 1), env.Options.Stop) {
    if (env.Options.DryRun)
      pipeline_.PredictPlacing();
    if (env.Options.Adjusted != nullptr)
      env.Options.Adjusted->OnRunStart();
  }

  // The start folder opened before the run for `start`, if it was.
  const StartFolder* OpenedAt(const std::string& start) const {
    const StartFolder* opened = env_.Options.OpenedStart.get();
    if (opened == nullptr || opened->Path != start)
      return nullptr;
    if (opened->DryRun != env_.Options.DryRun)
      throw std::logic_error("a start folder opened for another kind of run");
    return opened;
  }

  // Opens and lists a start folder (ending in a separator), which its path leads to as `named`;
  // raises IoError when it cannot be. A start folder listed already in this run (named twice, or
  // below another) is not listed again.
  void Begin(const std::string& start, const FileInfo& named) {
    int code = oscode::kOk;
    std::shared_ptr<FolderHandle> handle;
    // Links are followed only below this path, unless every link is.
    std::string inside;
    const StartFolder* opened = OpenedAt(start);
    if (opened != nullptr) {
      if (opened->Handle == nullptr)
        throw IoError(opened->Code);
      handle = opened->Handle;
      inside = opened->Inside;
    } else {
      std::unique_ptr<FolderHandle> own;
      code = OpenStartHandle(files_, start, env_.Options.FollowLinks, own, inside);
      if (code != oscode::kOk)
        throw IoError(code);
      handle = std::move(own);
    }
    backups_.BeginFolder(start, inside, files_);
    walk_.Begin(start, handle, std::move(inside));
    FileInfo info;
    code = Gauge(*handle, info);
    // Opened a while ago (a user answering a question meanwhile): the protocol names the files by
    // this path, so it must still lead to the folder counted, or the lines would name another's.
    if (code == oscode::kOk && opened != nullptr && !(named.IsFolder && SameIdentity(named, info)))
      throw Error(kStartFolderExchangedText);
    // A start folder that cannot be read must not pass for one without sheet files.
    if (code == oscode::kOk)
      code = walk_.ListStart(info);
    if (code != oscode::kOk)
      throw IoError(code);
  }

  // Takes up the sheet file at `path`, which the user named: links are followed as for a start
  // folder, and the file is read and saved through its folder's handle. Raises IoError when that
  // folder cannot be opened.
  void BeginFile(const std::string& path) {
    std::string real;
    if (const int code = files_.RealPath(path, real); code != oscode::kOk)
      throw IoError(code);
    std::string folderPath;
    SheetPlace place;
    SplitLastName(real, folderPath, place.Name);
    place.Folder = files_.OpenFolder(folderPath, place.Code);
    if (place.Folder == nullptr)
      throw IoError(oscode::OrOther(place.Code));
    FileInfo info;
    if (!fileServer_)
      Gauge(*place.Folder, info);
    place.Code = place.Folder->Stat(place.Name, info);
    if (place.Code == oscode::kOk) {
      place.Type = TypeOf(info);
    } else {
      place.Folder = nullptr;  // its line says why it could not be read
    }
    std::string shownFolder;
    std::string shownName;
    SplitLastName(path, shownFolder, shownName);
    backups_.BeginFile(path);
    TakeUp(path, shownFolder, std::move(place));
  }

  // The folder's own info; the first folder of the run also tells whether the run is on a file
  // server (file_server_choice.h), once for the whole run.
  int Gauge(FolderHandle& folder, FileInfo& info) {
    if (!fileServer_) {
      fileServer_ =
          ChooseFileServer(folder, files_.HandlesLeft(), keptFolders_ - kLeastKeptFolders);
      pipeline_.Widen(*fileServer_);
      if (pipeline_.Wide())
        walk_.ListAhead(fileServer_->FoldersListedAhead);
      conversion_.Staging().DeferRemovals(pipeline_.Wide());
    }
    return folder.StatFolder(info);
  }

  // Each of `paths` in turn, a folder walked, a file taken up, until the run fails or stops.
  RunResult Work(const std::vector<std::string>& paths) {
    RunResult result;
    if (std::optional<RunFailure> failure =
            backups_.Open(env_.Files, env_.Options.Backup, env_.Options.DryRun)) {
      result.Failure = std::move(failure);
      return result;
    }
    // Whatever went wrong in the walk itself, the files written before it are put in place and
    // named; a failed file among them came first, so its failure is the run's.
    for (const std::string& path : paths) {
      if (pipeline_.Failure() || summary_.Stopped)
        break;
      std::string failedAt = path;
      try {
        FileInfo info;
        if (const int code = files_.Stat(path, info); code != oscode::kOk)
          throw IoError(code);
        // A path opened before the run as a folder is never taken for a file put in its place.
        if (info.IsFolder || OpenedAt(WithTrailingSeparator(path)) != nullptr) {
          failedAt = WithTrailingSeparator(path);
          Begin(failedAt, info);
        } else {
          BeginFile(path);
        }
        failedAt.clear();
        WorkThrough();
      } catch (...) {
        result.Failure = FailureOf(failedAt, std::current_exception());
        break;
      }
    }
    Finish(result);
    return result;
  }

 private:
  // The files written so far put in place and named, and the counts taken.
  void Finish(RunResult& result) {
    try {
      pipeline_.Finish();
    } catch (...) {
      if (!result.Failure)
        result.Failure = FailureOf({}, std::current_exception());
    }
    if (pipeline_.Failure())
      result.Failure = pipeline_.Failure();
    result.Summary = Counts();
  }

  // What the protocol told, kind by kind, and the files found in the target layout already.
  RunSummary Counts() {
    summary_.Converted = pipeline_.Told(Kind::Converted);
    summary_.NotSheet = pipeline_.Told(Kind::NotSheet);
    summary_.OtherLayout = pipeline_.Count(SheetOutcome::Kind::OtherLayout);
    summary_.Broken = pipeline_.Told(Kind::Broken);
    summary_.LeftAlone = pipeline_.Told(Kind::LeftAlone);
    summary_.NotEntered = pipeline_.Told(Kind::NotEntered);
    summary_.Adjusted = pipeline_.Told(Kind::Adjusted);
    // A stop that came while the last files were under way still ended the run early.
    if (pipeline_.Dropped() > 0)
      summary_.Stopped = true;
    return summary_;
  }

  // Folders held open besides the start folder: those whose entries are in hand and their
  // parents, so that the walk comes back to them without opening them again. A folder's
  // subfolders are all listed before the walk comes back to the first, so where descriptors are
  // plenty it keeps up to kMostKeptFolders (an eighth of those free), sparing a file server
  // three round trips per folder.
  static constexpr std::size_t kLeastKeptFolders = 8;
  static constexpr std::size_t kMostKeptFolders = 64;

  void WorkThrough() {
    while (!walk_.Done()) {
      // Lines whose saves are done come out now, and a failed save stops the run here.
      pipeline_.Poll();
      if (pipeline_.Failure())
        break;
      if (env_.Options.Stop != nullptr && env_.Options.Stop->load()) {
        pipeline_.DropQueued();
        summary_.Stopped = true;
        break;
      }
      walk_.Step();
    }
  }

  // What the walk hands on (WalkSink).
  void Tell(ProtocolEvent event) override { pipeline_.Tell(std::move(event)); }
  void Listing(const std::string& shown, bool ahead) override {
    // A folder's listing can take a while: the files saved before it are shown first.
    if (!ahead)
      pipeline_.Settle();
    progress_.CurrentFolder = shown;
    Report();
  }
  bool MayChange() const override { return !pipeline_.Failure().has_value(); }
  bool IsBackupFolder(const FileInfo& folder) const override { return backups_.Holds(folder); }

  void Notice(RunNotice::Kind what, const std::string& path) override {
    if (env_.Observer != nullptr)
      env_.Observer->OnNotice(RunNotice{what, ShownName(path)});
  }

  void TakeUp(const std::string& path, const std::string& shownFolder, SheetPlace place) override {
    place.Backup = backups_.PlaceOf(path);
    ++progress_.FilesSeen;
    progress_.CurrentFolder = shownFolder;
    pipeline_.TakeUp(path, [this, path, place = std::move(place)](std::size_t slot) {
      return conversion_.Convert(path, place, slot);
    });
    Report();
  }

  void Report() {
    if (env_.Observer == nullptr)
      return;
    progress_.FilesConverted = pipeline_.Count(SheetOutcome::Kind::Converted);
    env_.Observer->OnProgress(progress_);
  }

  RunEnv& env_;
  std::unique_ptr<DryRunFileSystem> dryRun_;
  FileSystem& files_;
  // Where the originals go when they are kept in a folder of their own.
  BackupRouting backups_;
  const std::size_t keptFolders_;
  Walk walk_;
  SheetConversion conversion_;
  std::optional<FileServerChoice> fileServer_;  // asked once, of the run's first folder
  RunSummary summary_;
  RunProgress progress_;
  // Last, so it goes first: its threads run jobs that use the members above until it has joined
  // them.
  SheetPipeline pipeline_;
};

// A run's end: one that a failure stopped says so in the protocol's last line, so that a saved
// protocol never reads like a finished run.
RunResult Ended(RunResult result, RunEnv& env) {
  if (!result.Failure)
    return result;
  try {
    ProtocolEvent stopped = ProtocolEvent::Of(ProtocolEvent::Kind::Stopped, result.Failure->Path);
    stopped.Failure = result.Failure;
    env.Protocol.Append(stopped);
  } catch (...) {
    // A protocol that cannot take even this line has lost the run's end: the result tells it.
  }
  return result;
}

}  // namespace

std::int64_t SheetSizeLimit(std::uint64_t physicalMemory, std::size_t threads) {
  if (physicalMemory == 0)
    return kLargestSheetBytes;
  const std::uint64_t share = physicalMemory / 4 / std::max<std::size_t>(threads, 1);
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(share, static_cast<std::uint64_t>(kLargestSheetBytes)));
}

RunResult RunPaths(Direction direction, const std::vector<std::string>& paths, RunEnv& env) {
  RunResult result;
  try {
    Run run(direction, env);
    result = run.Work(paths);
  } catch (...) {
    result.Failure = FailureOf({}, std::current_exception());
  }
  return Ended(std::move(result), env);
}

}  // namespace tvx
