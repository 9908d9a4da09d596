#include "run/folder_run.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <deque>
#include <exception>
#include <list>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "adjust/adjustment.h"
#include "base/file_system.h"
#include "base/os_codes.h"
#include "base/paths.h"
#include "files/format_a.h"
#include "files/load_status.h"
#include "files/old_format.h"
#include "files/sheet_file_frame.h"
#include "run/backup_tree.h"
#include "run/beneath_start.h"
#include "run/borrowed_file.h"
#include "run/dry_run_file_system.h"
#include "run/folders_listed_ahead.h"
#include "run/memory_files.h"
#include "run/protocol_lines.h"
#include "run/protocol_sink.h"
#include "run/safe_save.h"
#include "run/sheet_pipeline.h"
#include "run/sheets_in_hand.h"
#include "run/staging_folder.h"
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

bool Gone(int code) {
  const int codeClass = oscode::CodeClass(code);
  return codeClass == oscode::kFileNotFound || codeClass == oscode::kPathNotFound;
}

EntryType TypeOf(const FileInfo& info) {
  return info.IsLink      ? EntryType::Link
         : info.IsFolder  ? EntryType::Folder
         : info.IsRegular ? EntryType::Regular
                          : EntryType::Other;
}

// A folder the walk listed, kept until its entries are done: how to open it again from its
// parent's handle, and what it must then be. Only a few folders are held open at a time (a wide
// tree would need thousands), so a folder is opened again when its entries come up, each step
// without following a link, and must be the very folder that was listed.
struct FolderNode {
  std::shared_ptr<FolderNode> Parent;  // none for the start folder and for Absolute
  Route Steps;           // from the parent: its name, or a link's route from the start
  std::string Absolute;  // a folder reached through a link followed out (--follow-links)
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::string Path;  // as the protocol shows it, with a separator at its end
  // Once reaching it failed, its other entries do not try again.
  int LostCode = oscode::kOk;
  bool Exchanged = false;
};

// Sheets up to this size are read whole and written whole (memory_files.h): far larger than most,
// and small enough that the many under way on a file server hold little memory.
constexpr std::int64_t kReadWhole = 256 * 1024;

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
 public:
  Run(Direction direction, RunEnv& env)
      : direction_(direction),
        env_(env),
        dryRun_(env.Options.DryRun ? std::make_unique<DryRunFileSystem>(env.Files) : nullptr),
        files_(dryRun_ ? static_cast<FileSystem&>(*dryRun_) : env.Files),
        keptFolders_(std::clamp(files_.HandlesLeft() / 8, kLeastKeptFolders, kMostKeptFolders)),
        random_(SheetPipeline::Slots(env.Options.Threads)),
        inHand_(std::max<std::size_t>(env.Options.Threads, 1)),
        pipeline_(env.Protocol, std::max<std::size_t>(env.Options.Threads, 1), env.Options.Stop) {}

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
    OperandForBackups(start, inside);
    beneath_ = std::make_unique<BeneathStart>(handle, std::move(inside));
    start_ = std::make_shared<FolderNode>();
    start_->Path = start;
    FileInfo info;
    code = Gauge(*handle, info);
    // A start folder that cannot be read must not pass for one without sheet files.
    if (code == oscode::kOk && visited_.insert({info.Device, info.Inode}).second)
      code = List(start_, *handle, start);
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
      throw IoError(place.Code != oscode::kOk ? place.Code : oscode::kOther);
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
    // Its backup goes straight into the backup folder, under its own name.
    backupSteps_.clear();
    const std::size_t separator = LastSeparator(path);
    backupFrom_ = separator == std::string::npos ? 0 : separator + 1;
    QueueSheet(path, shownFolder, std::move(place));
  }

  // The backups of a start folder's sheets go below a folder of its own name in the backup
  // folder; "." and ".." are named by their real path (`real`, when known).
  void OperandForBackups(const std::string& start, const std::string& real) {
    backupFrom_ = start.size();
    backupSteps_.clear();
    if (backups_ == nullptr)
      return;
    std::vector<std::string> names = NamesOf(start);
    if (!names.empty() && names.back() != "." && names.back() != "..") {
      backupSteps_.push_back(names.back());
      return;
    }
    std::string resolved = real;
    if (resolved.empty() && files_.RealPath(start, resolved) != oscode::kOk)
      return;
    names = NamesOf(resolved);
    if (!names.empty())
      backupSteps_.push_back(names.back());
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
    // tree), its original, its new file and the staging folder that holds it.
    constexpr std::size_t kHandlesBeside = 24;
    constexpr std::size_t kHandlesPerFile = 4;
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
      staging_.DeferRemovals(pipeline_.Wide());
    }
    return oscode::kOk;
  }

  // Each of `paths` in turn, a folder walked, a file taken up, until the run fails or stops.
  RunResult Work(const std::vector<std::string>& paths) {
    RunResult result;
    if (std::optional<RunFailure> failure = OpenBackups()) {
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

  // RunFolder's walk from its start folder, already listed.
  RunResult Work() {
    RunResult result;
    try {
      WorkThrough();
    } catch (...) {
      result.Failure = FailureOf({}, std::current_exception());
    }
    Finish(result);
    return result;
  }

  // The folder of backups, when the originals are kept in one (made unless in a dry run, which
  // keeps none): the failure to open or make it, if any.
  std::optional<RunFailure> OpenBackups() {
    const BackupPolicy& backup = env_.Options.Backup;
    if (!backup.Keep || backup.Folder.empty())
      return std::nullopt;
    try {
      backups_ = std::make_unique<BackupTree>(env_.Files, WithNativeSeparators(backup.Folder),
                                              !env_.Options.DryRun);
    } catch (...) {
      return FailureOf(WithTrailingSeparator(WithNativeSeparators(backup.Folder)),
                       std::current_exception());
    }
    return std::nullopt;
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
    if (UpperExtension(entry.Path) == ".TVX")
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
    for (FolderEntry& entry : entries) {
      work_.push_back(WalkEntry{node->Path + entry.Name, node, entry.Type, nextTurn_++});
      // Only a folder the listing names as one: a link is looked at by the walk first.
      if (listedAhead_ != nullptr && entry.Type == EntryType::Folder &&
          WhatOf(work_.back()) == What::Folder) {
        listedAhead_->Expect(
            work_.back().Turn, [this, node] { return HeldOpen(node); }, entry.Name);
      }
    }
    // Nothing changes after a failed save, leftovers included.
    if (!pipeline_.Failure())
      RemoveLeftovers(folder, node->Path, entries);
    return oscode::kOk;
  }

  // The handle of a folder held open, reached without a call: a folder listed ahead begins only
  // there, so that reaching a folder anew, and what that may find and say, stays in walk order.
  std::shared_ptr<FolderHandle> HeldOpen(const std::shared_ptr<FolderNode>& node) {
    if (node->Exchanged || node->LostCode != oscode::kOk)
      return nullptr;
    return node == start_ ? beneath_->Start() : Kept(*node);
  }

  void EnterFolder(const WalkEntry& entry) {
    std::optional<FoldersListedAhead::Listing> ahead;
    if (listedAhead_ != nullptr)
      ahead = listedAhead_->Take(entry.Turn);
    int code = oscode::kOk;
    const std::shared_ptr<FolderHandle> parent = Reach(entry.Folder, code);
    if (parent == nullptr) {
      // A parent exchanged was named already, one gone took this folder with it.
      if (code != oscode::kOk && !Gone(code))
        NotEntered(entry.Path, code);
      return;
    }
    const std::string name = entry.Name();
    EntryType type = entry.Type;
    if (type == EntryType::Unknown) {
      FileInfo info;
      code = parent->Stat(name, info);
      if (code != oscode::kOk) {
        if (!Gone(code))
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
          ++summary_.NotEntered;
          pipeline_.Line(entry.Path + kLinkOutsideText);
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
          if (!Gone(now))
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
    if (backups_ != nullptr && backups_->Holds(info))
      return;
    // A folder reached again (a link back up the tree) is not listed twice, so the walk always
    // ends.
    if (!visited_.insert({info.Device, info.Inode}).second)
      return;
    node->Device = info.Device;
    node->Inode = info.Inode;
    Keep(node, folder);
    if (const int listed = List(node, *folder, entry.Path, ahead ? &ahead->Entries : nullptr);
        listed != oscode::kOk) {
      NotEntered(entry.Path, listed);
    }
  }

  // A folder that holds sheets nobody will see converted must not pass in silence.
  void NotEntered(const std::string& path, int code) {
    ++summary_.NotEntered;
    const int codeClass = oscode::CodeClass(code);
    pipeline_.Line(path + (codeClass == oscode::kAccessDenied ? std::string(kFolderNoAccessText)
                           : codeClass == oscode::kNameTooLong
                               ? std::string(kFolderNameTooLongText)
                               : kFolderUnreadableText + IoError::MessageFor(code)));
  }

  // After opening `name` as a folder failed with `code`: kOk when it still is a folder (the
  // failure is its own), a code of Gone when it is gone, kAccessDenied when something else took
  // its place.
  static int NowAFolder(FolderHandle& parent, const std::string& name, int code) {
    if (oscode::CodeClass(code) == oscode::kFileNotFound)
      return code;
    FileInfo now;
    const int stat = parent.Stat(name, now);
    if (stat != oscode::kOk)
      return Gone(stat) ? stat : oscode::kOk;
    return now.IsFolder ? oscode::kOk : oscode::kAccessDenied;
  }

  void ExchangedLine(const std::string& path) {
    ++summary_.NotEntered;
    pipeline_.Line(path + kFolderExchangedText);
  }

  // Where the link `entry` leads. Unless every link is followed, only beneath the start folder and
  // through handles; `node` learns how to reach a folder it leads to again.
  LinkTarget Follow(const WalkEntry& entry, const std::shared_ptr<FolderHandle>& folder,
                    FolderNode& node) {
    if (env_.Options.FollowLinks)
      return FollowAnywhere(entry.Path, node);
    LinkTarget target = beneath_->Resolve(folder, RouteOf(*entry.Folder), entry.Name());
    node.Parent = start_;
    node.Steps = target.Where;
    return target;
  }

  // Every link followed, the platform resolving the path, as the user asked for.
  LinkTarget FollowAnywhere(const std::string& path, FolderNode& node) {
    LinkTarget target;
    const auto failed = [&target](int code) {
      target.What = Gone(code) ? LinkTarget::Kind::Missing : LinkTarget::Kind::Failed;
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

  Route RouteOf(const FolderNode& node) const {
    if (node.Parent == nullptr)
      return {};
    Route route = RouteOf(*node.Parent);
    route.insert(route.end(), node.Steps.begin(), node.Steps.end());
    return route;
  }

  // The folder at `node` open, from the nearest of its parents still open. Null with the code of
  // a failure, or with none for a folder exchanged since it was listed (then named once).
  std::shared_ptr<FolderHandle> Reach(const std::shared_ptr<FolderNode>& node, int& code) {
    code = oscode::kOk;
    std::vector<std::shared_ptr<FolderNode>> down;  // deepest first
    std::shared_ptr<FolderHandle> handle;
    for (std::shared_ptr<FolderNode> at = node;; at = at->Parent) {
      if (at->Exchanged || at->LostCode != oscode::kOk) {
        code = at->LostCode;
        return nullptr;
      }
      if (at == start_) {
        handle = beneath_->Start();
        break;
      }
      if ((handle = Kept(*at)) != nullptr)
        break;
      if (!at->Absolute.empty()) {
        handle = files_.OpenFolder(at->Absolute, code);
        if (handle == nullptr) {
          at->LostCode = code;
          return nullptr;
        }
        if (!StillThere(*at, *handle, code))
          return nullptr;
        Keep(at, handle);
        break;
      }
      down.push_back(at);
    }
    for (auto it = down.rbegin(); it != down.rend(); ++it) {
      FolderNode& next = **it;
      for (const std::string& step : next.Steps) {
        std::shared_ptr<FolderHandle> inner = handle->OpenFolder(step, code);
        if (inner == nullptr) {
          const int now = NowAFolder(*handle, step, code);
          if (now == oscode::kOk || Gone(now)) {
            next.LostCode = now == oscode::kOk ? code : now;
          } else {
            Exchanged(next);
            code = oscode::kOk;
          }
          return nullptr;
        }
        handle = std::move(inner);
      }
      if (!StillThere(next, *handle, code))
        return nullptr;
      Keep(*it, handle);
    }
    return handle;
  }

  // Whether `handle`, opened again, is the folder `node` was when it was listed.
  bool StillThere(FolderNode& node, FolderHandle& handle, int& code) {
    FileInfo info;
    code = handle.StatFolder(info);
    if (code != oscode::kOk) {
      node.LostCode = code;
      return false;
    }
    if (info.Device == node.Device && info.Inode == node.Inode)
      return true;
    Exchanged(node);
    code = oscode::kOk;
    return false;
  }

  // Named once; its entries still to come are dropped without a word.
  void Exchanged(FolderNode& node) {
    node.Exchanged = true;
    std::string shown = node.Path;
    if (shown.size() > 1 && IsPathSeparator(shown.back()))
      shown.pop_back();
    ExchangedLine(shown);
  }

  std::shared_ptr<FolderHandle> Kept(const FolderNode& node) {
    const auto it = std::find_if(kept_.begin(), kept_.end(),
                                 [&node](const auto& kept) { return kept.first.get() == &node; });
    if (it == kept_.end())
      return nullptr;
    kept_.splice(kept_.begin(), kept_, it);
    return it->second;
  }

  void Keep(std::shared_ptr<FolderNode> node, std::shared_ptr<FolderHandle> handle) {
    if (Kept(*node) != nullptr)
      return;
    kept_.emplace_front(std::move(node), std::move(handle));
    if (kept_.size() > keptFolders_)
      kept_.pop_back();
  }

  // Removes what an interrupted run left in a folder just listed: files under the saver's own
  // name pattern, untouched for a while (a run that is writing one right now changes it every
  // moment). One whose sheet is not there is kept: a replace that failed halfway may have left it
  // as the only copy of that sheet.
  void RemoveLeftovers(FolderHandle& folder, const std::string& prefix,
                       const std::vector<FolderEntry>& entries) {
    constexpr std::time_t kQuietSeconds = 10 * 60;
    for (const FolderEntry& entry : entries) {
      if (IsStagingFolderName(entry.Name) &&
          (entry.Type == EntryType::Folder || entry.Type == EntryType::Unknown)) {
        RemoveStagingLeftovers(folder, prefix, entry.Name, entries, kQuietSeconds);
        continue;
      }
      if (!IsNewFileName(entry.Name) ||
          (entry.Type != EntryType::Regular && entry.Type != EntryType::Unknown)) {
        continue;
      }
      const bool sheetThere = std::any_of(entries.begin(), entries.end(), [&](const auto& other) {
        return !IsNewFileName(other.Name) && IsNewFileOf(entry.Name, other.Name);
      });
      if (!sheetThere) {
        Notice(RunNotice::Kind::LeftoverKeptNoSheet, prefix + entry.Name);
        continue;
      }
      FileInfo info;
      if (folder.Stat(entry.Name, info) != oscode::kOk || !info.IsRegular ||
          info.ChangeTime.tv_sec > std::time(nullptr) - kQuietSeconds) {
        continue;
      }
      if (env_.Options.DryRun) {
        Notice(RunNotice::Kind::LeftoverToBeRemoved, prefix + entry.Name);
      } else if (folder.Remove(entry.Name) == oscode::kOk) {
        Notice(RunNotice::Kind::LeftoverRemoved, prefix + entry.Name);
      }
    }
  }

  // The same for a staging folder a crashed run left: its files are leftovers of the sheets in
  // this folder.
  void RemoveStagingLeftovers(FolderHandle& folder, const std::string& prefix,
                              const std::string& name, const std::vector<FolderEntry>& entries,
                              std::time_t quietSeconds) {
    const auto sheetThere = [&entries](std::string_view newName) {
      return std::any_of(entries.begin(), entries.end(), [&](const auto& other) {
        return !IsNewFileName(other.Name) && IsNewFileOf(newName, other.Name);
      });
    };
    tvx::RemoveStagingLeftovers(
        folder, name, sheetThere, !env_.Options.DryRun, quietSeconds,
        [&](StagedLeftover what, const std::string& file) {
          Notice(what == StagedLeftover::Removed       ? RunNotice::Kind::LeftoverRemoved
                 : what == StagedLeftover::ToBeRemoved ? RunNotice::Kind::LeftoverToBeRemoved
                                                       : RunNotice::Kind::LeftoverKeptNoSheet,
                 prefix + name + "/" + file);
        });
  }

  void Notice(RunNotice::Kind what, const std::string& path) {
    if (env_.Observer != nullptr)
      env_.Observer->OnNotice(RunNotice{what, ShownLine(path)});
  }

  // Where a sheet is read and saved: `Name` in `Folder`, or null with the code of the failure.
  struct SheetPlace {
    std::shared_ptr<FolderHandle> Folder;
    std::string Name;
    int Code = oscode::kOk;
    EntryType Type = EntryType::Unknown;
    bool Dangling = false;  // a link to nothing
    BackupPlace Backup;     // where its original goes, when not beside it
  };

  void HandleSheetFile(const WalkEntry& entry) {
    SheetPlace place;
    place.Name = entry.Name();
    place.Type = entry.Type;
    place.Folder = Reach(entry.Folder, place.Code);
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
          ++summary_.LeftAlone;
          pipeline_.Line(entry.Path + kLinkOutsideText);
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
    if (backups_ != nullptr && !env_.Options.DryRun) {
      // At the path the protocol shows, below the path given, with that path's own name first.
      place.Backup.Tree = backups_.get();
      place.Backup.Steps = backupSteps_;
      std::vector<std::string> below = NamesOf(path.substr(std::min(backupFrom_, path.size())));
      if (!below.empty()) {
        place.Backup.Name = std::move(below.back());
        below.pop_back();
      }
      place.Backup.Steps.insert(place.Backup.Steps.end(), below.begin(), below.end());
    }
    ++progress_.FilesSeen;
    progress_.CurrentFolder = shownFolder;
    pipeline_.Sheet(path, [this, path, place = std::move(place)](std::size_t slot) {
      return ConvertSheet(path, place, slot);
    });
    Report();
  }

  // Runs on any of the pipeline's threads: everything it uses is safe to share between them, or
  // kept per `slot`.
  SheetOutcome ConvertSheet(const std::string& path, const SheetPlace& place, std::size_t slot) {
    using Kind = SheetOutcome::Kind;
    // A pipe, socket or device is never opened: opening some of them does something.
    if (place.Type == EntryType::Folder || place.Type == EntryType::Other)
      return SheetOutcome::Unconverted(Kind::LeftAlone, path + kNotAFileText);
    if (place.Dangling)
      return SheetOutcome::Unconverted(Kind::Broken, path + kBrokenText);
    int code = place.Code;
    std::unique_ptr<FileHandle> file;
    if (place.Folder != nullptr)
      file = place.Folder->OpenRead(place.Name, code);
    // A small sheet is read whole first and its new content gathered in memory, so that only the
    // processor's work waits for room among the sheets in hand (SheetsInHand), not the file
    // system's answers; a larger one is read and written in pieces within that room. Either way
    // the loader reads through a handle it may close, and the save goes on with the very file read.
    std::unique_ptr<FileHandle> loan;
    bool whole = false;
    FileInfo opened;
    if (file != nullptr && file->StatOpened(opened) == oscode::kOk && opened.Size >= 0 &&
        opened.Size <= std::min(kReadWhole, env_.Options.MaxSheetBytes)) {
      std::string bytes;
      const int readCode = ReadWhole(*file, opened.Size, bytes);
      loan = std::make_unique<ReadFile>(std::move(bytes), opened, readCode);
      whole = true;
    } else if (file != nullptr) {
      loan = std::make_unique<BorrowedFile>(*file);
    }
    const SaveBody save = direction_ == Direction::ToA ? SaveBody{SaveA} : SaveBody{SaveOld};
    LoadDetails details;
    std::string adjusted;
    LoadStatus status = kBroken;
    std::optional<SheetOutcome> outcome;
    std::string gathered;
    {
      // From the load to the last byte written the sheet is in memory: only as many jobs as the
      // run has threads hold one at a time, however many wait for the file system meanwhile.
      const SheetsInHand::Held held(inHand_);
      Sheet sheet;
      status = Load(path, std::move(loan), code, sheet, details, adjusted);
      if (status == kLoaded && whole) {
        GatheredFile out;
        save(out, sheet);
        gathered = out.Take();
      } else if (status == kLoaded) {
        outcome.emplace(Save(path, place, std::move(file), details.Source, std::move(adjusted),
                             slot, [save, &sheet](FileHandle& out) { save(out, sheet); }));
      }
    }
    if (status == kLoaded && whole) {
      outcome.emplace(Save(path, place, std::move(file), details.Source, std::move(adjusted), slot,
                           [&gathered](FileHandle& out) {
                             if (const int written = out.Write(gathered.data(), gathered.size());
                                 written != oscode::kOk) {
                               throw IoError(written);
                             }
                           }));
    } else if (status != kLoaded) {
      outcome.emplace(Unconverted(path, place, status, details));
    }
    if (details.OpenCode == oscode::kOk)
      outcome->Source = FileIdentity{details.Source.Device, details.Source.Inode};
    return std::move(*outcome);
  }

  static SheetOutcome Unconverted(const std::string& path, const SheetPlace& place,
                                  LoadStatus status, const LoadDetails& details) {
    using Kind = SheetOutcome::Kind;
    switch (status) {
      case kNotSheetFile:
        return SheetOutcome::Unconverted(Kind::NotSheet, path + kNotSheetFileText);
      case kOtherLayout:
        return SheetOutcome::Unconverted(Kind::OtherLayout);
      case kTooBig:
        return SheetOutcome::Unconverted(Kind::LeftAlone, path + kTooBigText);
      case kUnreadable:
        return SheetOutcome::Unconverted(Kind::LeftAlone,
                                         path + WhyUnread(place, details.ReadCode));
      case kLoaded:
      case kBroken:
        break;
    }
    return SheetOutcome::Unconverted(Kind::Broken, path + kBrokenText);
  }

  // Reads the file in the layout the run converts from; a sheet on its way to format A is adjusted
  // too, and `adjusted` gets the protocol line naming the adjustment's letters. A sheet the
  // adjustment cannot handle is as broken as one that cannot be read.
  LoadStatus Load(const std::string& path, std::unique_ptr<FileHandle> file, int openCode,
                  Sheet& sheet, LoadDetails& details, std::string& adjusted) {
    const std::int64_t maxBytes = env_.Options.MaxSheetBytes;
    if (direction_ == Direction::ToOld)
      return LoadA(std::move(file), openCode, env_.Measurer, sheet, &details, maxBytes);
    LoadStatus status =
        LoadOld(std::move(file), openCode, env_.Measurer, sheet, &details, maxBytes);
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

  // Checks the file and writes its new file beside it, through the folder it was read from; the
  // pipeline forces that to the disk and puts it in place in its turn, and the adjustment's line
  // and its numbered line follow. A sheet left alone gets its own line instead: it was not
  // converted, so there is nothing to check in it. Any other failure stops the run at this file:
  // the pipeline tells it.
  SheetOutcome Save(const std::string& path, const SheetPlace& place,
                    std::unique_ptr<FileHandle> original, const FileInfo& source,
                    std::string adjusted, std::size_t slot, const FileWriter& write) {
    SheetOutcome outcome;
    outcome.What = SheetOutcome::Kind::Converted;
    try {
      outcome.Pending.emplace(OpenSave(place.Folder, place.Name, std::move(original), source,
                                       random_[slot], env_.Options.Backup, place.Backup,
                                       &staging_));
      outcome.Pending->Write(write);
    } catch (const LeftAloneError& e) {
      return SheetOutcome::Unconverted(SheetOutcome::Kind::LeftAlone, LeftAloneLine(path, e.Why()));
    }
    outcome.Note = std::move(adjusted);
    return outcome;
  }

  // Why a sheet could not be opened or read, as its line says it: nothing is known about its
  // content, so it is left alone rather than called broken.
  static std::string WhyUnread(const SheetPlace& place, int code) {
    if (Gone(code))
      return kVanishedText;
    switch (oscode::CodeClass(code)) {
      case oscode::kNameTooLong:
        return kNameTooLongText;
      case oscode::kSharingViolation:
        return kInUseText;
      case oscode::kAccessDenied: {
        FileInfo info;
        if (place.Folder != nullptr && place.Folder->Stat(place.Name, info) == oscode::kOk) {
          // A link in its place since the listing: exchanged, and not followed.
          if (info.IsLink)
            return kChangedDuringRunText;
          // A folder, pipe or device is refused as if access were denied.
          if (!info.IsRegular)
            return kNotAFileText;
        }
        return kNoAccessText;
      }
      default:
        return UnreadText(IoError::MessageFor(code));
    }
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
  // The originals kept in a folder of their own; the folders below it that the backups of the
  // path in hand go to, and where the part of a sheet's path below that path begins.
  std::unique_ptr<BackupTree> backups_;
  std::vector<std::string> backupSteps_;
  std::size_t backupFrom_ = 0;
  std::shared_ptr<FolderNode> start_;
  WorkList work_;
  std::uint64_t nextTurn_ = 0;
  // On a file server, the folders ahead of the walk, opened and listed beside it.
  std::unique_ptr<FoldersListedAhead> listedAhead_;
  std::list<std::pair<std::shared_ptr<FolderNode>, std::shared_ptr<FolderHandle>>> kept_;
  const std::size_t keptFolders_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> visited_;
  // For the names of the new files, one per thread that runs jobs.
  std::deque<std::random_device> random_;
  // Where the saves of each folder make their new files.
  StagingFolders staging_;
  SheetsInHand inHand_;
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
  if (result.Failure)
    env.Protocol.AppendLine(StoppedLine(*result.Failure));
  return result;
}

// RunFolder up to its end; raises what stops it before the walk begins.
RunResult RunFrom(Direction direction, const std::string& start, RunEnv& env) {
  FileInfo info;
  const int code = env.Files.Stat(start, info);
  if (code != oscode::kOk)
    throw IoError(code);
  if (!info.IsFolder) {
    RunResult result;
    result.Failure = RunFailure{start, 0, "Not a folder"};
    return result;
  }
  Run run(direction, env);
  if (std::optional<RunFailure> failure = run.OpenBackups()) {
    RunResult result;
    result.Failure = std::move(failure);
    return result;
  }
  run.Begin(start);
  return run.Work();
}

}  // namespace

std::int64_t SheetSizeLimit(std::uint64_t physicalMemory, std::size_t threads) {
  if (physicalMemory == 0)
    return kLargestSheetBytes;
  const std::uint64_t share = physicalMemory / 4 / std::max<std::size_t>(threads, 1);
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(share, static_cast<std::uint64_t>(kLargestSheetBytes)));
}

RunResult RunFolder(Direction direction, const std::string& startFolder, RunEnv& env) {
  const std::string start = WithTrailingSeparator(WithNativeSeparators(startFolder));
  RunResult result;
  try {
    result = RunFrom(direction, start, env);
  } catch (...) {
    // Before the walk began: the start folder's own steps.
    result.Failure = FailureOf(start, std::current_exception());
  }
  return Ended(std::move(result), env);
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
