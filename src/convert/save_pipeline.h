#pragma once
// Lets the saves of a run finish beside it: while the run reads and adjusts the next file, the
// file before it is written, forced to the disk and renamed over its original on a thread of its
// own, so both the writing and the wait for the disk overlap the work on the next file.
//
// The protocol comes out exactly as from a run that waits for each save: every line waits for the
// saves appended before it, a save's numbered line is written when the save is done (or its
// "left alone" line when it left the original alone on purpose), and once a save has failed
// nothing appended after it appears and no later save is committed. All protocol
// lines are written on the thread that feeds the pipeline, never on the pipeline's own.

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "convert/safe_save.h"

namespace tvx {

class ProtocolSink;

class SavePipeline {
 public:
  // `depth` saves may wait for the disk at once.
  explicit SavePipeline(ProtocolSink& protocol, std::size_t depth = 2);
  SavePipeline(const SavePipeline&) = delete;
  SavePipeline& operator=(const SavePipeline&) = delete;
  // Abandons the saves not committed yet: their originals stay as they were.
  ~SavePipeline();

  // A protocol line in run order. Never raises, so a loader may append through it: after a
  // failed save the line is dropped, and the next Save, Poll or Finish raises the failure.
  void Line(std::string line);
  // A new file of `path`; when it is committed, `note` (if any) and its line "<number>. <path>"
  // follow. `write`, when given, fills the file on the pipeline's thread before the commit, and is
  // let go there too: a failure of it fails the save like one of the commit. Waits while `depth`
  // saves are waiting already. Raises RunError once a save has failed.
  void Save(std::string path, PendingSave save, std::string note = {}, FileWriter write = {});
  // Writes the lines whose turn has come. Raises RunError once a save has failed.
  void Poll();
  // Waits for the saves appended so far and writes their lines. Raises RunError as Poll does.
  void Settle();
  // Settles, then ends the pipeline's thread. Raises RunError for a failed save, with its path and
  // message.
  void Finish();

  // Saves committed so far: the last number written.
  std::int64_t Committed() const { return committed_; }
  // Saves that left their originals alone on purpose, so far.
  std::int64_t LeftAlone() const { return leftAlone_; }
  // Committed saves that came with a note (the adjustment's line), so far.
  std::int64_t Adjusted() const { return adjusted_; }

 private:
  enum class State { Waiting, Done, LeftAlone, Failed, Cancelled };
  struct Item {
    std::string Text;  // the line, or the path of a save
    std::string Note;  // a save's line before its numbered one
    std::optional<PendingSave> Pending;
    FileWriter Write;  // used and let go by the worker, while the item is Waiting
    State Status = State::Done;
    std::string Error;
    LeftAloneError::Reason Reason{};
    int Code = 0;  // of a failure, when it was an input-output one
  };

  void Work();
  // Writes the resolved items at the front; remembers a failure. Takes and gives back the lock.
  void Drain(std::unique_lock<std::mutex>& lock);
  void RaiseFailure();

  ProtocolSink& protocol_;
  const std::size_t depth_;

  std::mutex mutex_;
  std::condition_variable workReady_;  // the worker waits on it
  std::condition_variable resolved_;   // the feeding thread waits on it
  std::list<Item> items_;              // in run order; the front is written first
  std::list<Item*> toCommit_;          // saves not taken up by the worker yet
  std::size_t unresolved_ = 0;         // saves neither done nor failed
  bool failed_ = false;                // a save failed: the worker commits nothing more
  bool closing_ = false;
  bool abandon_ = false;  // closing without committing what is left

  // Owned by the feeding thread.
  std::int64_t committed_ = 0;
  std::int64_t leftAlone_ = 0;
  std::int64_t adjusted_ = 0;
  struct Failure {
    std::string Path;
    std::string Message;
    int Code;
  };
  std::optional<Failure> failure_;

  std::thread worker_;
};

}  // namespace tvx
