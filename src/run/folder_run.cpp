#include "run/folder_run.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/file_system.h"
#include "base/os_codes.h"
#include "base/paths.h"
#include "base/shown_name.h"
#include "run/backup_routing.h"
#include "run/beneath_start.h"
#include "run/dry_run_file_system.h"
#include "run/folder_cache.h"
#include "run/folders_listed_ahead.h"
#include "run/leftovers.h"
#include "run/protocol_event.h"
#include "run/protocol_sink.h"
#include "run/sheet_conversion.h"
#include "run/sheet_pipeline.h"

namespace tvx {
namespace {

EntryType TypeOf(const FileInfo& info) {
  return info.IsLink      ? EntryType::Link
         : info.IsFolder  ? EntryType::Folder
         : info.IsRegular ? EntryType::Regular
                          : EntryType::Other;
}

// One entry of a listed folder, waiting its turn.
struct WalkEntry {
  std::string Path;  // as the protocol shows it
  std::shared_ptr<FolderNode> Folder;
  EntryType Type = EntryType::Unknown;
  std::uint64_t Turn = 0;  // its place in the walk

  std::string Name() const { return Path.substr(Folder->Path.size()); }
};

using WorkList = std::deque<WalkEntry>;

class Run {
  using Kind = ProtocolEvent::Kind;
  using Reason = ProtocolEvent::Reason;

 public:
  Run(Direction direction, RunEnv& env)
      : direction_(direction),
        env_(env),
        dryRun_(env.Options.DryRun ? std::make_unique<DryRunFileSystem>(env.Files) : nullptr),
        files_(dryRun_ ? static_cast<FileSystem&>(*dryRun_) : env.Files),
        keptFolders_(std::clamp(files_.HandlesLeft() / 8, kLeastKeptFolders, kMostKeptFolders)),
        cache_(files_, keptFolders_, [this](const std::string& path) { ExchangedLine(path); }),
        conversion_(direction, env.Measurer, env.Options,
                    SheetPipeline::Slots(env.Options.Threads)),
        pipeline_(env.Protocol, std::max<std::size_t>(env.Options.Threads, 1), env.Options.Stop) {
    if (env.Options.DryRun)
      pipeline_.PredictPlacing();
  }

  // Opens and lists a start folder (ending in a separator); raises IoError when it cannot be. A
  // start folder listed already in this run (named twice, or below another) is not listed again.
  void Begin(const std::string& start) {
    // The "." test of a folder looks at the path past the start folder's, so that the start
    // folder's own path is not held against the folders below it.
    folderTestFrom_ = start.size();
    int code = oscode::kOk;
    std::shared_ptr<FolderHandle> handle = files_.OpenFolder(start, code);
    if (handle == nullptr)
      throw IoError(code);
    // Links are followed only below this path, unless every link is.
    std::string inside;
    if (!env_.Options.FollowLinks) {
      if (const int resolved = files_.RealPath(start, inside); resolved != oscode::kOk)
        throw IoError(resolved);
    }
    backups_.BeginFolder(start, inside, files_);
    beneath_ = std::make_unique<BeneathStart>(handle, std::move(inside));
    auto node = std::make_shared<FolderNode>();
    node->Path = start;
    cache_.Begin(node, handle);
    FileInfo info;
    code = Gauge(*handle, info);
    // A start folder that cannot be read must not pass for one without sheet files.
    if (code == oscode::kOk && visited_.insert({info.Device, info.Inode}).second)
      code = List(node, *handle, start);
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
    if (!gauged_)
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
    QueueSheet(path, shownFolder, std::move(place));
  }

  // Asks the folder about itself, and from how long that takes, whether the run is on a file
  // server, where every call is a round trip: there many files go under way at once, so that the
  // run waits for many answers at a time, as far as the process may hold their files open.
  int Gauge(FolderHandle& folder, FileInfo& info) {
    using Clock = std::chrono::steady_clock;
    // Far above a local disk's answer from its cache, below any network's round trip.
    constexpr auto kRoundTrip = std::chrono::microseconds(200);
    // Held open besides those under way: the walk's folders, the resolved files waiting to be
    // let go, the protocol and the standard ones; and per file under way its folder (in a wide
    // tree), its original and its new file.
    constexpr std::size_t kHandlesBeside = 24;
    constexpr std::size_t kHandlesPerFile = 3;
    // Folders opened and listed ahead of the walk at most; each holds its handle until its turn.
    constexpr std::size_t kFoldersListedAhead = 16;
    if (gauged_)
      return folder.StatFolder(info);
    gauged_ = true;
    // The quicker of two answers: a busy moment of the machine can hold up one. A folder that
    // will not be asked anew (a share may refuse that) is asked as usual, and the run stays
    // narrow.
    auto quickest = Clock::duration::max();
    for (int i = 0; i < 2; ++i) {
      const auto asked = Clock::now();
      if (folder.StatFolderAnew(info) != oscode::kOk)
        return folder.StatFolder(info);
      quickest = std::min(quickest, Clock::now() - asked);
    }
    if (quickest >= kRoundTrip) {
      const std::size_t left = files_.HandlesLeft();
      const std::size_t beside =
          kHandlesBeside + keptFolders_ - kLeastKeptFolders + kFoldersListedAhead;
      pipeline_.Widen(left > beside ? (left - beside) / kHandlesPerFile : 0);
      if (pipeline_.Wide())
        listedAhead_ = std::make_unique<FoldersListedAhead>(kFoldersListedAhead);
    }
    return oscode::kOk;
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
        if (info.IsFolder) {
          failedAt = WithTrailingSeparator(path);
          Begin(failedAt);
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
    while (!work_.empty()) {
      // Lines whose saves are done come out now, and a failed save stops the run here.
      pipeline_.Poll();
      if (pipeline_.Failure())
        break;
      if (env_.Options.Stop != nullptr && env_.Options.Stop->load()) {
        pipeline_.DropQueued();
        summary_.Stopped = true;
        break;
      }
      const WalkEntry entry = std::move(work_.front());
      work_.pop_front();
      switch (WhatOf(entry)) {
        case What::Sheet:
          HandleSheetFile(entry);
          break;
        case What::Folder:
          EnterFolder(entry);
          break;
        case What::Passed:
          break;
      }
    }
  }

  // What the walk makes of an entry: a sheet file to take up, a folder to enter (or what may be
  // one), or neither.
  enum class What { Sheet, Folder, Passed };
  What WhatOf(const WalkEntry& entry) const {
    if (env_.Options.Excluded && env_.Options.Excluded(entry.Name()))
      return What::Passed;
    if (IsSheetFileName(entry.Path))
      return What::Sheet;
    if (entry.Path.find('.', folderTestFrom_) != std::string::npos)
      return What::Passed;
    return entry.Type != EntryType::Regular && entry.Type != EntryType::Other ? What::Folder
                                                                              : What::Passed;
  }

  // Lists the folder at `node` through its handle, unless it was listed ahead (`listed`),
  // appending its entries to the work list; returns the code of a folder that cannot be listed,
  // which adds no entries.
  int List(const std::shared_ptr<FolderNode>& node, FolderHandle& folder, const std::string& shown,
           std::vector<FolderEntry>* listed = nullptr) {
    // A folder's listing can take a while: the files saved before it are shown first.
    if (listed == nullptr)
      pipeline_.Settle();
    progress_.CurrentFolder = shown;
    Report();
    std::vector<FolderEntry> entries;
    if (listed != nullptr) {
      entries = std::move(*listed);
    } else if (const int code = folder.List(entries); code != oscode::kOk) {
      return code;
    }
    // In the order of the names' bytes, not the file system's: a tree gives one protocol on
    // every disk and share, and saved protocols compare between machines.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.Name < b.Name; });
    for (FolderEntry& entry : entries) {
      work_.push_back(WalkEntry{node->Path + entry.Name, node, entry.Type, nextTurn_++});
      // Only a folder the listing names as one: a link is looked at by the walk first.
      if (listedAhead_ != nullptr && entry.Type == EntryType::Folder &&
          WhatOf(work_.back()) == What::Folder) {
        listedAhead_->Expect(
            work_.back().Turn, [this, node] { return cache_.HeldOpen(node); }, entry.Name);
      }
    }
    // Nothing changes after a failed save, leftovers included.
    if (!pipeline_.Failure())
      RemoveLeftovers(
          folder, node->Path, entries, env_.Options.DryRun,
          [this](RunNotice::Kind what, const std::string& path) { Notice(what, path); });
    return oscode::kOk;
  }

  void EnterFolder(const WalkEntry& entry) {
    std::optional<FoldersListedAhead::Listing> ahead;
    if (listedAhead_ != nullptr)
      ahead = listedAhead_->Take(entry.Turn);
    int code = oscode::kOk;
    const std::shared_ptr<FolderHandle> parent = cache_.Reach(entry.Folder, code);
    if (parent == nullptr) {
      // A parent exchanged was named already, one gone took this folder with it.
      if (code != oscode::kOk && !oscode::IsGone(code))
        NotEntered(entry.Path, code);
      return;
    }
    const std::string name = entry.Name();
    EntryType type = entry.Type;
    if (type == EntryType::Unknown) {
      FileInfo info;
      code = parent->Stat(name, info);
      if (code != oscode::kOk) {
        if (!oscode::IsGone(code))
          NotEntered(entry.Path, code);
        return;
      }
      type = TypeOf(info);
      if (type == EntryType::Regular || type == EntryType::Other)
        return;
    }
    auto node = std::make_shared<FolderNode>();
    node->Path = WithTrailingSeparator(entry.Path);
    std::shared_ptr<FolderHandle> folder;
    if (type == EntryType::Link) {
      const LinkTarget target = Follow(entry, parent, *node);
      switch (target.What) {
        case LinkTarget::Kind::Outside:
          pipeline_.Tell(Event(Kind::NotEntered, entry.Path, Reason::LinkOutside));
          return;
        case LinkTarget::Kind::Failed:
          NotEntered(entry.Path, target.Code);
          return;
        case LinkTarget::Kind::Missing:  // a link to nothing lists nothing
        case LinkTarget::Kind::File:
          return;
        case LinkTarget::Kind::Folder:
          break;
      }
      folder = target.Folder;
    } else {
      folder = ahead ? ahead->Folder : parent->OpenFolder(name, code);
      if (folder == nullptr) {
        // Gone since the listing, which is no failure; a folder that became a link or a file
        // meanwhile was exchanged, and no link is followed in its place.
        if (const int now = NowAFolder(*parent, name, code); now != oscode::kOk) {
          if (!oscode::IsGone(now))
            ExchangedLine(entry.Path);
          return;
        }
        NotEntered(entry.Path, code);
        return;
      }
      node->Parent = entry.Folder;
      node->Steps = {name};
    }
    FileInfo info;
    if (ahead)
      info = ahead->Info;
    else
      code = folder->StatFolder(info);
    if (code != oscode::kOk) {
      NotEntered(entry.Path, code);
      return;
    }
    // The backups are no sheets to convert.
    if (backups_.Holds(info))
      return;
    // A folder reached again (a link back up the tree) is not listed twice, so the walk always
    // ends.
    if (!visited_.insert({info.Device, info.Inode}).second)
      return;
    node->Device = info.Device;
    node->Inode = info.Inode;
    cache_.KeepOpen(node, folder);
    if (const int listed = List(node, *folder, entry.Path, ahead ? &ahead->Entries : nullptr);
        listed != oscode::kOk) {
      NotEntered(entry.Path, listed);
    }
  }

  // A folder that holds sheets nobody will see converted must not pass in silence.
  void NotEntered(const std::string& path, int code) {
    pipeline_.Tell(UnreadEvent(Kind::NotEntered, path, code));
  }

  void ExchangedLine(const std::string& path) {
    pipeline_.Tell(Event(Kind::NotEntered, path, Reason::Exchanged));
  }

  // Where the link `entry` leads. Unless every link is followed, only beneath the start folder and
  // through handles; `node` learns how to reach a folder it leads to again.
  LinkTarget Follow(const WalkEntry& entry, const std::shared_ptr<FolderHandle>& folder,
                    FolderNode& node) {
    if (env_.Options.FollowLinks)
      return FollowAnywhere(entry.Path, node);
    LinkTarget target = beneath_->Resolve(folder, cache_.RouteOf(*entry.Folder), entry.Name());
    node.Parent = cache_.Start();
    node.Steps = target.Where;
    return target;
  }

  // Every link followed, the platform resolving the path, as the user asked for.
  LinkTarget FollowAnywhere(const std::string& path, FolderNode& node) {
    LinkTarget target;
    const auto failed = [&target](int code) {
      target.What = oscode::IsGone(code) ? LinkTarget::Kind::Missing : LinkTarget::Kind::Failed;
      target.Code = code;
      return target;
    };
    std::string real;
    if (const int code = files_.RealPath(path, real); code != oscode::kOk)
      return failed(code);
    if (const int code = files_.Stat(real, target.Info); code != oscode::kOk)
      return failed(code);
    int code = oscode::kOk;
    if (target.Info.IsFolder) {
      target.What = LinkTarget::Kind::Folder;
      target.Folder = files_.OpenFolder(real, code);
      node.Absolute = real;
    } else {
      std::string folder;
      SplitLastName(real, folder, target.Name);
      target.What = LinkTarget::Kind::File;
      target.Folder = files_.OpenFolder(folder, code);
    }
    return target.Folder != nullptr ? target : failed(code);
  }

  void Notice(RunNotice::Kind what, const std::string& path) {
    if (env_.Observer != nullptr)
      env_.Observer->OnNotice(RunNotice{what, ShownName(path)});
  }

  void HandleSheetFile(const WalkEntry& entry) {
    SheetPlace place;
    place.Name = entry.Name();
    place.Type = entry.Type;
    place.Folder = cache_.Reach(entry.Folder, place.Code);
    if (place.Folder == nullptr && place.Code == oscode::kOk)
      return;  // in a folder exchanged meanwhile, named already
    if (place.Folder != nullptr && place.Type == EntryType::Unknown) {
      // Only where the listing does not say: a link must be known before anything is opened.
      FileInfo info;
      if (place.Folder->Stat(place.Name, info) == oscode::kOk)
        place.Type = TypeOf(info);
    }
    if (place.Folder != nullptr && place.Type == EntryType::Link) {
      FolderNode unused;
      LinkTarget target = Follow(entry, place.Folder, unused);
      switch (target.What) {
        case LinkTarget::Kind::Outside:
          pipeline_.Tell(Event(Kind::LeftAlone, entry.Path, Reason::LinkOutside));
          return;
        case LinkTarget::Kind::Missing:
          place.Dangling = true;
          break;
        case LinkTarget::Kind::Failed:
          place.Folder = nullptr;
          place.Code = target.Code;
          break;
        case LinkTarget::Kind::Folder:
          place.Type = EntryType::Folder;
          break;
        case LinkTarget::Kind::File:
          // The sheet where it lives, through that folder's handle; the link stays a link.
          place.Folder = std::move(target.Folder);
          place.Name = std::move(target.Name);
          place.Type = target.Info.IsRegular ? EntryType::Regular : EntryType::Other;
          break;
      }
    }
    QueueSheet(entry.Path, entry.Folder->Path, std::move(place));
  }

  void QueueSheet(const std::string& path, const std::string& shownFolder, SheetPlace place) {
    place.Backup = backups_.PlaceOf(path);
    ++progress_.FilesSeen;
    progress_.CurrentFolder = shownFolder;
    pipeline_.TakeUp(path, [this, path, place = std::move(place)](std::size_t slot) {
      return conversion_.Convert(path, place, slot);
    });
    Report();
  }

  static ProtocolEvent Event(Kind kind, const std::string& path, Reason why = Reason::None) {
    return ProtocolEvent::Of(kind, path, why);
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
  std::size_t folderTestFrom_ = 0;
  std::unique_ptr<BeneathStart> beneath_;
  // Where the originals go when they are kept in a folder of their own.
  BackupRouting backups_;
  WorkList work_;
  std::uint64_t nextTurn_ = 0;
  // On a file server, the folders ahead of the walk, opened and listed beside it.
  std::unique_ptr<FoldersListedAhead> listedAhead_;
  const std::size_t keptFolders_;
  FolderCache cache_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> visited_;
  SheetConversion conversion_;
  bool gauged_ = false;  // whether the run is on a file server is asked once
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
