#pragma once
// Works out the sheet files of a run on several threads at once, while the disk and the protocol
// still see them one after another, in the order the run took them up.
//
// A job loads a sheet, converts it and writes its new file, on whichever thread is free: the
// feeding thread (the run's own) or one of the pipeline's. A few threads of the pipeline's that
// mostly wait for the disk force the new files to it. The feeding thread then puts the new files
// in place and writes the protocol strictly in run order, so the protocol and the
// files come out exactly as from a run that does one file after the other: every line waits for
// the files taken up before it; once a file has failed, or the run was asked to stop, no later
// new file is put in place (they are removed, their originals untouched) and no later file is
// named. What a resolved file still holds (the handle of a replaced original, whose closing can
// wait for the disk) is let go on the disk threads too.
//
// The renames made one after another in a folder share one sync of that folder, made before
// their lines are written: a numbered line still comes only after a durable rename, at a round
// trip per batch instead of per file. A line of a file not converted closes the batch, and so does
// a rename in another folder, so a sync that fails stops the run before anything else changes; its
// files are in place and named, and the run stops at the last of them. On a file server
// (Widen) many more files are under way, each job waiting on a thread of its own.
//
// There, too, an exchange's proof (what came back from the sheet's name is the file read) is
// made on a thread of its own while the feeding thread goes on with the next exchange, at most
// kExchangesAheadOfProof of them ahead of a proof not known yet. Nothing is counted, numbered or
// named before the proofs before it are known; a proof that finds someone else's file has put it
// back, and the sheet is told as left alone in its turn. A proof that fails stops the run there:
// the exchanges made after it are undone first (PendingSave::Withdraw), so that nothing after the
// failure stays converted, and the renames are forced to the disk before anything is named.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "run/file_server_choice.h"
#include "run/ordered_executor.h"
#include "run/protocol_event.h"
#include "run/run_result.h"
#include "run/safe_save.h"

namespace tvx {

class ProtocolSink;

// Which file a name led to when its job loaded it: the same device and inode are one file.
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What became of one sheet file.
struct SheetOutcome {
  enum class Kind { Converted, NotSheet, OtherLayout, Broken, LeftAlone };
  static constexpr std::size_t kKinds = 5;

  Kind What = Kind::OtherLayout;
  // What the protocol tells of a file that was not converted; none for a file in the target
  // layout already.
  std::optional<ProtocolEvent> Event;
  // Converted: the adjustment's event (its letters), if it changed the sheet, told before the
  // numbered one.
  std::optional<ProtocolEvent> Adjustment;
  // Converted with an adjustment: called in run order as its events are given
  // (AdjustedSheetObserver).
  std::function<void()> Shown;
  // Converted: the new file, written; the pipeline forces it to the disk and puts it in place.
  std::optional<PendingSave> Pending;
  // The file the job read, when it could open one. A job that read a file which an earlier name
  // of it (a link) then replaced is worked out again, once that one is in place, so that every
  // name comes to what it would in a run that does one file after the other.
  std::optional<FileIdentity> Source;

  // A file that was not converted, with its event (if any).
  static SheetOutcome Unconverted(Kind what, std::optional<ProtocolEvent> event = std::nullopt) {
    SheetOutcome outcome;
    outcome.What = what;
    outcome.Event = std::move(event);
    return outcome;
  }
};

// Works out one sheet file on some thread. `slot` (0 for the feeding thread, up to Slots() - 1)
// tells apart the jobs that may run at once, for what a job keeps per thread. An exception stops
// the run at this file, once every file before it is done: Failure() then tells it.
using SheetJob = std::function<SheetOutcome(std::size_t slot)>;

class SheetPipeline {
 public:
  // `threads` jobs run at once: one on the feeding thread and the rest on threads of the
  // pipeline's own. Each holds one sheet in memory. Once `stop` is set, no file is put in place.
  // A thread that `start` cannot start is done without: the feeding thread does its work, so the
  // run goes on, only slower.
  SheetPipeline(ProtocolSink& protocol, std::size_t threads,
                const std::atomic<bool>* stop = nullptr, const ThreadStarter& start = StartThread);
  // The slots a pipeline made for `threads` numbers its jobs with (0 to Slots - 1), widened or
  // not.
  static std::size_t Slots(std::size_t threads);
  // On a file server, where every call waits long: up to `server.UnderWay` files are under way
  // at once, each job on a thread of its own while it waits. The sheets in memory stay as many as
  // before: the caller bounds them (SheetsInHand). Feeding thread only; once, before any file.
  void Widen(const FileServerChoice& server);
  // Whether it was widened.
  bool Wide() const { return wide_; }
  // For a dry run, where nothing is put in place: a file placed once that a later name (a link)
  // reaches again is told as the real run finds it then, in the target layout already.
  void PredictPlacing() { predicting_ = true; }
  SheetPipeline(const SheetPipeline&) = delete;
  SheetPipeline& operator=(const SheetPipeline&) = delete;
  // Abandons what is not in place yet (their new files are removed as their items go): those
  // originals stay as they were.
  ~SheetPipeline() = default;

  // An event of the walk's (a folder not entered, say), told in run order. Never raises, so a
  // loader may tell through it: after a failed file the event is dropped.
  void Tell(ProtocolEvent event);
  // The sheet file at `path`, worked out by `job`; what it came to is counted and told in run
  // order, a converted file with its number once it is in place. The calling thread may run
  // jobs itself here, and waits while many files are under way. Does nothing once a file has
  // failed.
  void TakeUp(std::string path, SheetJob job);
  // Leaves the files not taken up by any thread yet as they are, without a line: the run stops.
  void DropQueued();
  // Writes the lines whose turn has come.
  void Poll();
  // Waits for the files taken up so far and writes their lines.
  void Settle();
  // Settles, then ends the pipeline's threads.
  void Finish();

  // The failure that stopped the run, once the files before it are resolved: the file's path,
  // and what its job, its flush or its placing raised. A file placed before its folder failed to
  // reach the disk is counted and named as converted, and its failure is still this one.
  const std::optional<RunFailure>& Failure() const { return failure_; }

  // Files resolved so far with the given outcome; Converted is the last number given.
  std::int64_t Count(SheetOutcome::Kind kind) const {
    return counts_[static_cast<std::size_t>(kind)];
  }
  // Events of the given kind handed to the protocol so far: a run's summary counts these, so
  // that it always equals what the protocol tells.
  std::int64_t Told(ProtocolEvent::Kind kind) const {
    return told_[static_cast<std::size_t>(kind)];
  }
  // Sheet files taken up but left as they were, without a line, because the run was stopped.
  std::int64_t Dropped() const { return dropped_; }
  // Threads of the pipeline's own that did start: converting, and forcing files to the disk.
  std::size_t Workers() const { return executor_.JobThreads(); }
  std::size_t DiskThreads() const { return executor_.WaitingThreads(); }

 private:
  struct Item {
    std::string Path;                    // of a sheet file
    std::optional<ProtocolEvent> Event;  // or an event of the walk's
    bool IsSheet = false;
    SheetJob Job;                         // a sheet's, until it is resolved: it may run again
    std::uint64_t PlacedBeforeJob = 0;    // files put in place before its job began
    std::optional<SheetOutcome> Outcome;  // once worked out, unless its job raised
    // On a file server, the look at its original under way beside the renames before it. Last,
    // so that an item going undelivered waits for it before its save goes.
    std::future<void> OriginalLook;
    // Exchanged: its proof, under way beside the exchanges after it; the sheet's event when the
    // proof left it alone. The same.
    std::future<std::optional<ProtocolEvent>> Proof;
  };

  // The job of a sheet file; true when it wrote a new file to force to the disk.
  bool Work(Item& item, std::size_t slot);
  // Puts a worked-out file in place and writes its lines, or a line; remembers a failure. Returns
  // whether letting go of the item may wait for the disk: closing the last handle of a replaced
  // original frees its blocks, which some disks discard there and then.
  bool Deliver(Item& item, const std::exception_ptr& error, bool skipped);
  void Resolve(Item& item, const std::exception_ptr& error, bool skipped);
  // Puts the item's save in place in its turn, its proof left under way on a file server; false
  // when it kept the item for that proof, or failed.
  bool Place(Item& item);
  // A sheet known to be in place: remembered as such.
  void Placed(const Item& item);
  // Counts and holds the lines of a resolved item, in its turn.
  void Name(Item& item);
  // Waits for the proofs under way, oldest first, and names their sheets, until `keep` are left.
  // A proof that fails withdraws the exchanges after it, then fails the run at its sheet.
  void DecideProofs(std::size_t keep);
  static void BeginProof(Item& item);
  // On a file server, once the exchanges have moved on from a folder: what came back into its
  // staging folder is removed beside them.
  void LeaveStaging(const std::shared_ptr<StagingFolder>& now);
  bool Stopped() const { return stop_ != nullptr && stop_->load(); }
  // On a file server: begins the looks at the originals of the items done right behind this one,
  // each on a thread of its own, so that they are done by their turn; then looks at this item's
  // own, unless that was begun before.
  void CheckAhead(Item& item);
  static void BeginLook(Item& item);
  // The event of a file not converted, or of the walk, in its turn: told once the renames
  // before it are durable.
  void TellUnconverted(ProtocolEvent event);
  // Hands events to the protocol, counting them.
  void Emit(std::vector<ProtocolEvent>& events);
  // The failure of a file, once the files placed before it are named.
  void Fail(std::string path, const std::exception_ptr& error);
  // Forces the folder of the renames made since the last time to the disk, then writes the lines
  // held for them.
  void ForceRenames();
  // Whether the file the item's job read was replaced, through another of its names, after that
  // job began. Feeding thread only.
  bool ReadBeforeReplaced(const Item& item) const;
  void RememberPlaced(const FileIdentity& source);

  ProtocolSink& protocol_;
  const std::atomic<bool>* stop_;
  const std::size_t threads_;
  std::size_t depth_;  // files that may be under way at once
  bool wide_ = false;  // widened for a file server

  // Owned by the feeding thread.
  std::array<std::int64_t, SheetOutcome::kKinds> counts_{};
  std::array<std::int64_t, ProtocolEvent::kKinds> told_{};
  std::int64_t dropped_ = 0;
  std::optional<RunFailure> failure_;
  // The files last put in place, by the identity they had before, and the count of files put in
  // place by then. An item's job begins after at most depth_ files before it are under way, so
  // the last depth_ + 1 are all any item can have read before they were replaced, and a few more
  // on a file server, whose exchanges count as placed only once proved.
  std::deque<std::pair<FileIdentity, std::uint64_t>> recentlyPlaced_;
  // Renames made in one folder that is not forced to the disk yet, and the lines that wait for
  // it: the first heldThroughPlaced_ of them come up to the last file placed.
  std::shared_ptr<FolderHandle> unsynced_;
  std::size_t unsyncedCount_ = 0;
  std::string lastPlaced_;
  struct HeldEvent {
    ProtocolEvent Event;
    bool Converted = false;  // of a file converted (its number or its adjustment)
  };
  std::vector<HeldEvent> held_;
  std::size_t heldThroughPlaced_ = 0;
  // A dry run's files "placed" so far, by the identity they have (PredictPlacing).
  bool predicting_ = false;
  std::set<std::pair<std::uint64_t, std::uint64_t>> predictedPlaced_;
  // Exchanged, in run order, their proofs under way: nothing after them is named before they are
  // known.
  std::deque<Item> proving_;
  // On a file server, the staging folder of the exchanges made last, and the removal of what came
  // back into the one before, under way while the exchanges go on in another folder.
  std::shared_ptr<StagingFolder> exchangingIn_;
  std::future<void> leftBehind_;
  // Written by the feeding thread; read by any thread that begins a job.
  std::atomic<std::uint64_t> placed_{0};

  // Last, so it goes first: its threads run jobs that use the members above until it has joined
  // them.
  OrderedExecutor<Item> executor_;
};

}  // namespace tvx
