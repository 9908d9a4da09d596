#include "run/sheet_pipeline.h"

#include <algorithm>
#include <future>
#include <system_error>
#include <utility>
#include <vector>

#include "base/os_codes.h"
#include "run/left_alone.h"
#include "run/protocol_sink.h"
#include "run/staging_folder.h"

namespace tvx {
namespace {

// Jobs queued per thread of the pipeline before the feeding thread takes one up itself: they keep
// those threads busy while the feeding thread waits for the disk to put a file in place.
constexpr std::size_t kQueuedPerWorker = 4;
// Files under way per thread, waiting in the queue or for their turn to be put in place: a few
// more than are queued.
constexpr std::size_t kDepthPerThread = 8;
// Descriptors are few (a process may have 64 in all) and each file under way may hold three: its
// folder (in a wide tree, one per file), its original and its new file. So files under way are
// bounded whatever the threads, and so are the resolved ones waiting to be let go (each still
// holding its replaced original); with those and the walk's folders a run needs about 40.
constexpr std::size_t kMostUnderWay = 8;
constexpr std::size_t kMaxSpent = 8;
constexpr std::size_t kSpentBatch = 4;
// Files under way at most on a file system whose every call is a round trip (Widen): each job
// mostly waits on a thread of its own, and the processor's share of the jobs is bounded apart, by
// the run's own threads (SheetsInHand).
constexpr std::size_t kMostUnderWayWide = 64;
// Threads that force new files to the disk and let go of resolved ones. They mostly wait for the
// disk, and several syncs waiting at once let it write them together: with three, a run over many
// small sheets takes about a fifth less time where syncing costs, and no more where it does not.
constexpr std::size_t kDiskThreads = 3;

// On a file server, the originals of the next files to place are looked at this many at once,
// side by side, before their renames: each rename still follows its look within a few renames.
constexpr std::size_t kCheckedAhead = 4;
// Files placed in one folder before it is forced to the disk, once for them all, and they are
// named: more save calls, fewer lines wait.
constexpr std::size_t kMostUnsynced = 16;
// The same on a file server, where a sync waits for the proofs before it and then for a round
// trip, while the exchanges after it wait in turn.
constexpr std::size_t kMostUnsyncedWide = 32;
// On a file server, exchanges made while the proof of an earlier one is under way: a proof takes
// fewer round trips than an exchange, so one is enough to keep the exchanges going; and a proof
// that fails has this many to undo.
constexpr std::size_t kExchangesAheadOfProof = 1;

ExecutorLimits LimitsFor(std::size_t threads) {
  ExecutorLimits limits;
  limits.Threads = std::max<std::size_t>(threads, 1);
  // With one thread, each file is done before the next is taken up.
  limits.MaxInFlight = threads <= 1 ? 1 : std::min(kDepthPerThread * threads, kMostUnderWay);
  limits.QueuedPerThread = kQueuedPerWorker;
  limits.WaitingThreads = kDiskThreads;
  limits.MaxUnreleased = kMaxSpent;
  limits.ReleaseBatch = kSpentBatch;
  return limits;
}

}  // namespace

std::size_t SheetPipeline::Slots(std::size_t threads) {
  return threads <= 1 ? 1 : std::max(threads, kMostUnderWayWide + 1);
}

void SheetPipeline::Widen(const FileServerChoice& server) {
  if (threads_ <= 1 || !server.OnFileServer || server.UnderWay == 0 || wide_)
    return;  // one file after the other, as asked
  wide_ = true;
  const std::size_t underWay = std::min(server.UnderWay, kMostUnderWayWide);
  // A flush is a few round trips too, and so is letting go of a file: kDiskThreads would leave
  // the renames waiting for them.
  // Letting go of one, closing its original, is a round trip too: with few waiting to be let go,
  // the feeding thread would wait for that itself. Each holds a descriptor or two, half of what
  // a file under way may.
  executor_.Widen(underWay + 1, underWay, std::max(kDiskThreads, underWay / 2),
                  std::max(kMaxSpent, underWay / 2));
  depth_ = std::max(depth_, underWay);
}

SheetPipeline::SheetPipeline(ProtocolSink& protocol, std::size_t threads,
                             const std::atomic<bool>* stop, const ThreadStarter& start)
    : protocol_(protocol),
      stop_(stop),
      threads_(threads),
      depth_(LimitsFor(threads).MaxInFlight),
      executor_(LimitsFor(threads),
                {
                    .Work = [this](Item& item, std::size_t slot) { return Work(item, slot); },
                    // The new name's check too: only the original's stays with the rename,
                    // which the feeding thread makes one file after the other.
                    .Wait =
                        [](Item& item) {
                          item.Outcome->Pending->Flush();
                          item.Outcome->Pending->CheckNewName();
                        },
                    .Deliver = [this](Item& item, const std::exception_ptr& error,
                                      bool skipped) { return Deliver(item, error, skipped); },
                    // The files placed meanwhile share one folder sync before they are named.
                    .Delivered = [this] { ForceRenames(); },
                },
                stop, start) {}

bool SheetPipeline::Work(Item& item, std::size_t slot) {
  item.PlacedBeforeJob = placed_.load();
  item.Outcome.emplace(item.Job(slot));
  // Forcing the new file to the disk mostly waits: a disk thread does it, so this one goes on
  // working meanwhile.
  return item.Outcome->Pending.has_value();
}

bool SheetPipeline::Deliver(Item& item, const std::exception_ptr& error, bool skipped) {
  // Nothing touches a save while a look at its original is under way.
  if (item.OriginalLook.valid())
    item.OriginalLook.wait();
  if (wide_ && !error && !skipped && !failure_ && !Stopped())
    CheckAhead(item);
  Resolve(item, error, skipped);
  // Nothing after a failure is worked out.
  if (failure_)
    executor_.Halt();
  // An item kept for its proof holds nothing any more.
  return item.Outcome.has_value();
}

void SheetPipeline::Resolve(Item& item, const std::exception_ptr& error, bool skipped) {
  // Nothing after a failure appears; after a stop no further file is named or put in place.
  if (failure_)
    return;
  if (!item.IsSheet) {
    TellUnconverted(std::move(*item.Event));
    return;
  }
  // A stop comes first: a file not named before it was not taken up, whatever its job met.
  if (skipped || Stopped()) {
    ++dropped_;
    return;
  }
  if (error) {
    Fail(std::move(item.Path), error);
    return;
  }
  if (predicting_ && item.Outcome && item.Outcome->Source &&
      predictedPlaced_.contains({item.Outcome->Source->Device, item.Outcome->Source->Inode})) {
    // A real run converted this file under an earlier name, and finds it converted now.
    item.Outcome.reset();
    item.Outcome.emplace(SheetOutcome::Unconverted(SheetOutcome::Kind::OtherLayout));
  } else if (ReadBeforeReplaced(item)) {
    // Every file before this one is in place now, once the proofs under way are known: the job
    // reads what a run of one thread would.
    DecideProofs(0);
    if (failure_)
      return;
    item.Outcome.reset();  // removes its new file, if it wrote one
    try {
      item.Outcome.emplace(item.Job(0));
    } catch (...) {
      Fail(std::move(item.Path), std::current_exception());
      return;
    }
  }
  item.Job = nullptr;
  if (item.Outcome->Pending && !Place(item))
    return;
  // After the sheets whose proofs are still under way.
  DecideProofs(0);
  if (!failure_)
    Name(item);
}

bool SheetPipeline::Place(Item& item) {
  SheetOutcome& outcome = *item.Outcome;
  PendingSave& save = *outcome.Pending;
  // Renames wait for a sync only in their own folder: one in another folder comes after the
  // first folder's sync, so a sync that fails stops the run before anything else changes.
  if (unsynced_ != nullptr && unsynced_ != save.Folder()) {
    ForceRenames();
    if (failure_)
      return false;
  }
  // The proof of an exchange goes aside only on a file server, where it costs a round trip or
  // two; elsewhere it is quicker than handing it over.
  const bool aside = wide_ && save.WillExchange();
  if (aside)
    LeaveStaging(save.Staging());
  // A proof that fails undoes the exchanges after it: they stay few.
  DecideProofs(aside ? kExchangesAheadOfProof : 0);
  if (failure_)
    return false;
  if (Stopped()) {
    ++dropped_;
    return false;
  }
  std::shared_ptr<FolderHandle> placedIn;
  std::optional<ProtocolEvent> leftAlone;
  try {
    if (aside)
      leftAlone = LeftAloneBy(item.Path, [&] { placedIn = save.PlaceUnproved(); });
    if (!leftAlone && placedIn == nullptr) {
      // Refused on the spot: the rename, which looks before it, comes once the proofs before it
      // are known.
      DecideProofs(0);
      if (failure_)
        return false;
      leftAlone = LeftAloneBy(item.Path, [&] { placedIn = save.PlaceUnsynced(); });
    }
  } catch (...) {
    Fail(std::move(item.Path), std::current_exception());
    return false;
  }
  if (leftAlone) {
    outcome.What = SheetOutcome::Kind::LeftAlone;
    outcome.Event = std::move(leftAlone);
    outcome.Adjustment.reset();
    return true;
  }
  unsynced_ = std::move(placedIn);
  ++unsyncedCount_;
  if (!save.ProofPending()) {
    Placed(item);
    return true;
  }
  // Moved before its proof begins: the proof's thread holds on to the save where it stays.
  proving_.push_back(std::move(item));
  item.Outcome.reset();
  BeginProof(proving_.back());
  if (unsyncedCount_ >= (wide_ ? kMostUnsyncedWide : kMostUnsynced))
    ForceRenames();
  return false;
}

void SheetPipeline::BeginProof(Item& item) {
  PendingSave* save = &*item.Outcome->Pending;
  auto prove = [save, path = item.Path] { return LeftAloneBy(path, [save] { save->Prove(); }); };
  try {
    item.Proof = std::async(std::launch::async, prove);
  } catch (const std::system_error&) {
    // No thread: the proof is made here and now.
    item.Proof = std::async(std::launch::deferred, prove);
  }
}

void SheetPipeline::LeaveStaging(const std::shared_ptr<StagingFolder>& now) {
  if (now == exchangingIn_)
    return;
  if (exchangingIn_ != nullptr) {
    if (leftBehind_.valid())
      leftBehind_.wait();
    // Let go of on that thread too: the last one to let go removes the folder.
    auto remove = [left = std::move(exchangingIn_)]() mutable {
      left->RemoveLeft();
      left.reset();
    };
    try {
      leftBehind_ = std::async(std::launch::async, std::move(remove));
    } catch (const std::system_error&) {
      // No thread: they go when the staging folder does.
    }
  }
  exchangingIn_ = now;
}

void SheetPipeline::DecideProofs(std::size_t keep) {
  while (proving_.size() > keep && !failure_) {
    std::optional<ProtocolEvent> leftAlone;
    try {
      // The item stays where it is until its proof is done.
      leftAlone = proving_.front().Proof.get();
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      // Nothing after the failed sheet stays converted: the exchanges after it, newest first, are
      // undone. One that cannot be undone stays converted, unnamed (PendingSave::Withdraw).
      for (auto later = proving_.rbegin(); later + 1 != proving_.rend(); ++later) {
        try {
          if (!later->Proof.get())
            later->Outcome->Pending->Withdraw();
        } catch (...) {  // its own failure counts for nothing after the first one
        }
      }
      std::string path = std::move(proving_.front().Path);
      while (!proving_.empty()) {
        executor_.LetGo(std::move(proving_.front()));
        proving_.pop_front();
      }
      Fail(std::move(path), error);
      return;
    }
    Item item = std::move(proving_.front());
    proving_.pop_front();
    SheetOutcome& outcome = *item.Outcome;
    if (leftAlone) {
      outcome.What = SheetOutcome::Kind::LeftAlone;
      outcome.Event = std::move(leftAlone);
      outcome.Adjustment.reset();
    } else {
      Placed(item);
    }
    Name(item);
    executor_.LetGo(std::move(item));
  }
}

void SheetPipeline::Placed(const Item& item) {
  lastPlaced_ = item.Path;
  // Only once proved: a job that began meanwhile and read the file through another name is worked
  // out again in its turn.
  const SheetOutcome& outcome = *item.Outcome;
  if (outcome.Source) {
    RememberPlaced(*outcome.Source);
    if (predicting_)
      predictedPlaced_.insert({outcome.Source->Device, outcome.Source->Inode});
  }
}

void SheetPipeline::Name(Item& item) {
  SheetOutcome& outcome = *item.Outcome;
  ++counts_[static_cast<std::size_t>(outcome.What)];
  if (outcome.What == SheetOutcome::Kind::Converted) {
    if (outcome.Adjustment) {
      held_.push_back({std::move(*outcome.Adjustment), true});
      if (outcome.Shown)
        outcome.Shown();
    }
    ProtocolEvent converted = ProtocolEvent::Of(ProtocolEvent::Kind::Converted, item.Path);
    converted.Number = Count(SheetOutcome::Kind::Converted);
    held_.push_back({std::move(converted), true});
    heldThroughPlaced_ = held_.size();
    if (unsyncedCount_ >= (wide_ ? kMostUnsyncedWide : kMostUnsynced) && proving_.empty())
      ForceRenames();
  } else if (outcome.Event && !proving_.empty()) {
    // Told by DecideProofs: the proofs after it are still under way, and the line waits for the
    // next sync with theirs.
    held_.push_back({std::move(*outcome.Event), false});
  } else if (outcome.Event) {
    TellUnconverted(std::move(*outcome.Event));
  }
}

void SheetPipeline::TellUnconverted(ProtocolEvent event) {
  // After the sheets exchanged before it, once their proofs are known.
  DecideProofs(0);
  if (failure_)
    return;
  if (unsynced_ == nullptr) {
    std::vector<ProtocolEvent> events;
    events.push_back(std::move(event));
    Emit(events);
    return;
  }
  // It waits for the renames before it, and no longer: their folder is forced to the disk now.
  held_.push_back({std::move(event), false});
  ForceRenames();
}

void SheetPipeline::Emit(std::vector<ProtocolEvent>& events) {
  if (events.empty())
    return;
  for (const ProtocolEvent& event : events)
    ++told_[static_cast<std::size_t>(event.What)];
  protocol_.AppendAll(events);
  events.clear();
}

void SheetPipeline::Fail(std::string path, const std::exception_ptr& error) {
  // The files placed before this one are named first, once their renames are durable.
  ForceRenames();
  if (!failure_)
    failure_ = FailureOf(std::move(path), error);
  executor_.Halt();
}

void SheetPipeline::ForceRenames() {
  // The lines of the sheets exchanged wait for their proofs; a proof that fails withdraws the
  // exchanges after it, and the sync makes that durable too.
  DecideProofs(0);
  if (unsynced_ == nullptr)
    return;
  const int code = unsynced_->Sync();
  unsynced_.reset();
  unsyncedCount_ = 0;
  // When the folder could not be forced to the disk, its files are in place all the same: they
  // are named as converted, and the run stops at the last of them, naming nothing after it.
  if (code != oscode::kOk)
    held_.resize(heldThroughPlaced_);
  // The lines go out together, but a stop that came meanwhile (a lost protocol stops the run)
  // names no further file: a line of a file not converted waits until those before it are out.
  // The files already converted are named all the same.
  std::vector<ProtocolEvent> events;
  events.reserve(held_.size());
  for (HeldEvent& held : held_) {
    if (!held.Converted) {
      Emit(events);
      if (Stopped())
        continue;
    }
    events.push_back(std::move(held.Event));
  }
  held_.clear();
  Emit(events);
  heldThroughPlaced_ = 0;
  if (code != oscode::kOk) {
    failure_ = FailureOf(lastPlaced_, std::make_exception_ptr(NotForcedToDiskError(code)));
    executor_.Halt();
  }
}

void SheetPipeline::CheckAhead(Item& item) {
  // Each look begins while the renames before its file are made, and its rename follows it within
  // kCheckedAhead - 1 others.
  executor_.LookAhead(kCheckedAhead - 1, [](Item& next) { BeginLook(next); });
  if (item.IsSheet && item.Outcome && item.Outcome->Pending && !item.Outcome->Pending->Checked())
    item.Outcome->Pending->CheckOriginalAhead();
}

void SheetPipeline::BeginLook(Item& item) {
  // Checked() is asked only of a save no look has begun on: the look's thread writes it.
  if (!item.IsSheet || !item.Outcome || !item.Outcome->Pending || item.OriginalLook.valid() ||
      item.Outcome->Pending->Checked())
    return;
  PendingSave* save = &*item.Outcome->Pending;
  // Left to the exchange's proof, it asks nothing: no thread for it.
  if (!save->LookAheadAsks()) {
    save->CheckOriginalAhead();
    return;
  }
  try {
    item.OriginalLook = std::async(std::launch::async, [save] { save->CheckOriginalAhead(); });
  } catch (const std::system_error&) {
    // No thread: the file's own turn looks.
  }
}

bool SheetPipeline::ReadBeforeReplaced(const Item& item) const {
  if (!item.Outcome || !item.Outcome->Source)
    return false;
  for (const auto& [source, placedBy] : recentlyPlaced_) {
    if (source == *item.Outcome->Source && placedBy > item.PlacedBeforeJob)
      return true;
  }
  return false;
}

void SheetPipeline::RememberPlaced(const FileIdentity& source) {
  recentlyPlaced_.emplace_back(source, placed_.load() + 1);
  // Counted only once remembered, so that a job that saw the count read after the rename.
  placed_.store(recentlyPlaced_.back().second);
  // Those exchanged but not proved yet were let go by the executor before they are remembered.
  if (recentlyPlaced_.size() > depth_ + 1 + kExchangesAheadOfProof + 1)
    recentlyPlaced_.pop_front();
}

void SheetPipeline::Tell(ProtocolEvent event) {
  executor_.Poll();
  if (failure_)
    return;  // nothing after a failed file appears
  Item item;
  item.Event = std::move(event);
  executor_.Add(std::move(item));
}

void SheetPipeline::TakeUp(std::string path, SheetJob job) {
  executor_.Poll();
  if (failure_)
    return;
  Item item;
  item.Path = std::move(path);
  item.IsSheet = true;
  item.Job = std::move(job);
  executor_.Submit(std::move(item));
}

void SheetPipeline::DropQueued() {
  executor_.DropQueued();
}

void SheetPipeline::Poll() {
  executor_.Poll();
}

void SheetPipeline::Settle() {
  executor_.Settle();
}

void SheetPipeline::Finish() {
  executor_.Finish();
}

}  // namespace tvx
