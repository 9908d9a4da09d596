#pragma once
// Runs jobs on several threads and hands their entries back strictly in the order they were
// submitted, with a bounded number under way.
//
// Each entry is submitted with a job or without one (then it is ready at once). A job runs on
// whichever thread is free: one of the executor's own or the submitting thread, which runs the
// oldest queued job itself once enough wait. A job may ask for a second step that mostly waits
// (for the disk, say): threads of another kind run those, so the job threads go on meanwhile.
// Entries are delivered on the submitting thread, in submission order, each once its job and
// second step are done. Once a job or a second step has raised, or Halt was called, or the stop
// flag is set, no later job begins: its entry is delivered as skipped. Letting go of a delivered
// entry may wait too (closing a file can), so it may be done on a waiting thread, in batches.
// Threads that cannot start are done without: with none, the submitting thread does everything.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/thread_starter.h"

namespace tvx {

// Starts a thread that runs `body`; raises std::system_error when the system has no room for one.
std::thread StartThread(std::function<void()> body);

struct ExecutorLimits {
  // Jobs that may run at once, the submitting thread's included: Threads - 1 threads are started.
  std::size_t Threads = 1;
  // Jobs submitted and not yet delivered; Submit waits (delivering) while this many are.
  std::size_t MaxInFlight = 1;
  // Queued jobs per started job thread before the submitting thread runs one itself.
  std::size_t QueuedPerThread = 4;
  // Threads that run second steps and let go of delivered entries.
  std::size_t WaitingThreads = 0;
  // Delivered entries waiting for a waiting thread to let them go; past it the submitting
  // thread lets go of them itself. A waiting thread is woken once per ReleaseBatch of them.
  std::size_t MaxUnreleased = 0;
  std::size_t ReleaseBatch = 1;
};

template <typename Entry>
class OrderedExecutor {
 public:
  struct Steps {
    // Runs an entry's job; `slot` is 0 on the submitting thread and 1 to Threads - 1 on the
    // executor's, so that jobs running at once can keep things per slot. Returns whether the
    // entry needs its second step. What it raises fails the entry.
    std::function<bool(Entry& entry, std::size_t slot)> Work;
    // The second step. What it raises fails the entry.
    std::function<void(Entry& entry)> Wait;
    // Hands an entry over, in submission order, on the submitting thread. `error` is what its job
    // or second step raised; `skipped` says its job never ran. Returns whether letting go of the
    // entry may wait, so that a waiting thread should do it. Must not call back into Submit,
    // Add, Poll, DropQueued, Settle or Finish.
    std::function<bool(Entry& entry, const std::exception_ptr& error, bool skipped)> Deliver;
    // Called on the submitting thread after it delivered what was ready, before it waits for more
    // or returns: for work that entries delivered one after another may share. May be empty; the
    // same restrictions as Deliver's.
    std::function<void()> Delivered = nullptr;
  };

  // Once `*stop` is set, no further job begins.
  OrderedExecutor(const ExecutorLimits& limits, Steps steps,
                  const std::atomic<bool>* stop = nullptr, const ThreadStarter& start = StartThread)
      : limits_(limits), steps_(std::move(steps)), stop_(stop), start_(start) {
    // Under a limit on threads or on address space a thread may not start; the first that does
    // not ends the starting of its kind.
    try {
      for (std::size_t slot = 1; slot < limits_.Threads; ++slot)
        jobThreads_.push_back(start([this, slot] { JobLoop(slot); }));
    } catch (const std::system_error&) {
      refused_ = true;
    }
    try {
      for (std::size_t i = 0; i < limits_.WaitingThreads; ++i)
        waitingThreads_.push_back(start([this] { WaitingLoop(); }));
    } catch (const std::system_error&) {
    }
  }
  OrderedExecutor(const OrderedExecutor&) = delete;
  OrderedExecutor& operator=(const OrderedExecutor&) = delete;
  // Entries not delivered yet are let go undelivered; queued jobs never run.
  ~OrderedExecutor() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
      queue_.clear();
    }
    JoinThreads();
  }

  // An entry without a job: delivered in its turn, at once when nothing is ahead of it.
  void Add(Entry entry) {
    std::unique_lock lock(mutex_);
    entries_.emplace_back(std::move(entry));
    DeliverReady(lock);
  }

  // An entry whose job is to run. Returns once fewer than MaxInFlight jobs are under way,
  // delivering what is ready and running queued jobs meanwhile.
  void Submit(Entry entry) {
    std::unique_lock lock(mutex_);
    DeliverReady(lock, true);
    entries_.emplace_back(std::move(entry));
    entries_.back().Status = State::Queued;
    entries_.back().HasJob = true;
    queue_.push_back(&entries_.back());
    ++inFlight_;
    if (!jobThreads_.empty())
      NotifyUnlocked(lock, jobReady_);
    for (;;) {
      if (queue_.size() > limits_.QueuedPerThread * jobThreads_.size()) {
        RunFront(lock, 0);
        DeliverReady(lock, true);
        continue;
      }
      if (inFlight_ < limits_.MaxInFlight)
        return;
      done_.wait(lock, [this] { return FrontDone(); });
      DeliverReady(lock, true);
    }
  }

  // Takes on more jobs at once: up to `threads` run at once (the submitting thread's included,
  // as ExecutorLimits::Threads), up to `maxInFlight` entries are under way and up to
  // `waitingThreads` second steps run at once, and up to `maxUnreleased` delivered entries wait
  // for them to be let go. Never narrows; no more threads are tried once the system refused one.
  // Submitting thread only.
  void Widen(std::size_t threads, std::size_t maxInFlight, std::size_t waitingThreads,
             std::size_t maxUnreleased = 0) {
    const std::lock_guard lock(mutex_);
    limits_.MaxInFlight = std::max(limits_.MaxInFlight, maxInFlight);
    limits_.MaxUnreleased = std::max(limits_.MaxUnreleased, maxUnreleased);
    try {
      for (std::size_t slot = jobThreads_.size() + 1; slot < threads && !refused_; ++slot) {
        jobThreads_.push_back(start_([this, slot] { JobLoop(slot); }));
        limits_.Threads = slot + 1;
      }
    } catch (const std::system_error&) {
      refused_ = true;
    }
    try {
      while (waitingThreads_.size() < waitingThreads && !refused_)
        waitingThreads_.push_back(start_([this] { WaitingLoop(); }));
    } catch (const std::system_error&) {
      refused_ = true;
    }
  }

  // Calls `look` on the entries done right behind the one delivered now, up to `most` of them,
  // in order, until one is not done: what the submitting thread delivers next. From Deliver only.
  template <typename Look>
  void LookAhead(std::size_t most, Look look) {
    std::vector<Entry*> ahead;
    {
      const std::lock_guard lock(mutex_);
      for (auto it = entries_.begin(); it != entries_.end() && ahead.size() < most; ++it) {
        if (it->Status != State::Done)
          break;
        ahead.push_back(&it->Value);
      }
    }
    // Done entries are no other thread's: only this one takes them off the list.
    for (Entry* entry : ahead)
      look(*entry);
  }

  // Lets go of an entry that Deliver kept back (moved out of the one it was handed) and is done
  // with now, as a delivered one that may wait is let go: on a waiting thread when one has room.
  // Submitting thread, from Deliver or Delivered too.
  void LetGo(Entry entry) {
    std::unique_lock lock(mutex_);
    std::list<Slot> taken;
    taken.emplace_back(std::move(entry));
    Release(lock, taken);
  }

  // Delivers the entries whose turn has come.
  void Poll() {
    std::unique_lock lock(mutex_);
    DeliverReady(lock, true);
  }

  // No job begins from now on: queued ones are delivered as skipped.
  void Halt() {
    const std::lock_guard lock(mutex_);
    halted_ = true;
  }

  // The queued jobs never run: their entries are delivered as skipped in their turn.
  void DropQueued() {
    std::unique_lock lock(mutex_);
    for (Slot* slot : queue_) {
      slot->Skipped = true;
      slot->Status = State::Done;
    }
    queue_.clear();
    DeliverReady(lock);
  }

  // Waits, running queued jobs meanwhile, until every entry is delivered.
  void Settle() {
    std::unique_lock lock(mutex_);
    SettleLocked(lock);
  }

  // Settles, then ends the executor's threads.
  void Finish() {
    std::unique_lock lock(mutex_);
    SettleLocked(lock);
    closing_ = true;
    lock.unlock();
    JoinThreads();
  }

  std::size_t JobThreads() const { return jobThreads_.size(); }
  std::size_t WaitingThreads() const { return waitingThreads_.size(); }

 private:
  enum class State { Queued, Working, Waiting, Done };
  struct Slot {
    explicit Slot(Entry value) : Value(std::move(value)) {}
    Entry Value;
    State Status = State::Done;
    bool HasJob = false;
    bool Skipped = false;
    std::exception_ptr Error;
  };

  bool FrontDone() const { return !entries_.empty() && entries_.front().Status == State::Done; }
  bool Stopped() const { return halted_ || (stop_ != nullptr && stop_->load()); }

  void JobLoop(std::size_t slot) {
    std::unique_lock lock(mutex_);
    for (;;) {
      jobReady_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty())
        return;
      RunFront(lock, slot);
    }
  }

  void WaitingLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      waitWork_.wait(lock, [this] { return closing_ || !waiting_.empty() || !spent_.empty(); });
      // Second steps first: the submitting thread waits for them, and nobody waits for an entry
      // to be let go.
      if (!waiting_.empty()) {
        Slot* slot = waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        RunSecondStep(*slot);
        lock.lock();
        Done(lock, *slot);
      } else if (!spent_.empty()) {
        std::list<Slot> spent;
        spent.swap(spent_);
        const std::size_t count = spent.size();
        lock.unlock();
        spent.clear();
        lock.lock();
        unreleased_ -= count;
      } else if (closing_) {
        return;
      }
    }
  }

  void RunSecondStep(Slot& slot) {
    try {
      steps_.Wait(slot.Value);
    } catch (...) {
      slot.Error = std::current_exception();
    }
  }

  // Marks a slot done; the first failure ends the beginning of jobs. The submitting thread waits
  // only for the front entry: woken for any other, it would only wait again, two system calls
  // for nothing.
  void Done(std::unique_lock<std::mutex>& lock, Slot& slot) {
    slot.Status = State::Done;
    if (slot.Error)
      halted_ = true;
    if (&slot == &entries_.front())
      NotifyUnlocked(lock, done_);
  }

  // Wakes a thread waiting on `ready` with the lock let go meanwhile, so that it does not wake
  // only to wait for the lock (a system call each way). Takes and gives back the lock.
  static void NotifyUnlocked(std::unique_lock<std::mutex>& lock, std::condition_variable& ready) {
    lock.unlock();
    ready.notify_one();
    lock.lock();
  }

  // Runs the oldest queued job on this thread. Takes and gives back the lock.
  void RunFront(std::unique_lock<std::mutex>& lock, std::size_t slotNumber) {
    Slot* slot = queue_.front();
    queue_.pop_front();
    slot->Status = State::Working;
    // Jobs begin in submission order, so after a failure or a stop every job still queued would
    // only be thrown away.
    slot->Skipped = Stopped();
    // Widen may start waiting threads meanwhile.
    const bool waitingThreads = !waitingThreads_.empty();
    lock.unlock();
    // The slot stays where it is: only the submitting thread takes slots off the list, and only
    // once they are done.
    bool secondStep = false;
    if (!slot->Skipped) {
      try {
        secondStep = steps_.Work(slot->Value, slotNumber);
      } catch (...) {
        slot->Error = std::current_exception();
      }
    }
    if (secondStep && !waitingThreads) {
      RunSecondStep(*slot);
    } else if (secondStep) {
      lock.lock();
      slot->Status = State::Waiting;
      waiting_.push_back(slot);
      NotifyUnlocked(lock, waitWork_);
      return;
    }
    lock.lock();
    Done(lock, *slot);
  }

  // Delivers the entries at the front as far as they are done, in order, or with `forRoom` only
  // until another job may be submitted: while entries are delivered no job is submitted, and the
  // threads would run dry. Submitting thread only.
  void DeliverReady(std::unique_lock<std::mutex>& lock, bool forRoom = false) {
    bool delivered = false;
    while (FrontDone() && !(forRoom && delivered && inFlight_ < limits_.MaxInFlight)) {
      delivered = true;
      std::list<Slot> taken;
      taken.splice(taken.begin(), entries_, entries_.begin());
      Slot& slot = taken.front();
      if (slot.HasJob)
        --inFlight_;
      lock.unlock();
      const bool slowToLetGo = steps_.Deliver(slot.Value, slot.Error, slot.Skipped);
      lock.lock();
      if (slowToLetGo)
        Release(lock, taken);
    }
    // Only once everything ready is delivered: entries delivered one after another share it.
    if (delivered && !FrontDone() && steps_.Delivered) {
      lock.unlock();
      steps_.Delivered();
      lock.lock();
    }
  }

  // Lets go of a delivered entry whose letting go may wait. Takes and gives back the lock.
  void Release(std::unique_lock<std::mutex>& lock, std::list<Slot>& taken) {
    if (!waitingThreads_.empty() && unreleased_ < limits_.MaxUnreleased) {
      // In batches: waking a waiting thread for each would cost more than letting go.
      spent_.splice(spent_.end(), taken);
      if (++unreleased_ % limits_.ReleaseBatch == 0)
        NotifyUnlocked(lock, waitWork_);
      return;
    }
    // The waiting threads are behind, and every entry they have yet to let go holds on to
    // something, or none started: this thread lets go of its own.
    lock.unlock();
    taken.clear();
    lock.lock();
  }

  void SettleLocked(std::unique_lock<std::mutex>& lock) {
    for (;;) {
      DeliverReady(lock);
      if (!queue_.empty()) {
        RunFront(lock, 0);
        continue;
      }
      if (entries_.empty())
        return;
      done_.wait(lock, [this] { return FrontDone(); });
    }
  }

  void JoinThreads() {
    jobReady_.notify_all();
    waitWork_.notify_all();
    for (std::thread& thread : jobThreads_) {
      if (thread.joinable())
        thread.join();
    }
    for (std::thread& thread : waitingThreads_) {
      if (thread.joinable())
        thread.join();
    }
  }

  ExecutorLimits limits_;  // widened on the submitting thread, under the lock
  const Steps steps_;
  const std::atomic<bool>* stop_;
  const ThreadStarter start_;
  bool refused_ = false;  // the system would not start a job thread

  std::mutex mutex_;
  std::condition_variable jobReady_;  // the job threads wait on it
  std::condition_variable done_;      // the submitting thread waits on it
  std::condition_variable waitWork_;  // the waiting threads wait on it
  std::list<Slot> entries_;           // in submission order; the front is delivered first
  std::deque<Slot*> queue_;           // jobs no thread has begun yet
  std::deque<Slot*> waiting_;         // entries whose second step no thread has begun yet
  std::list<Slot> spent_;             // delivered, for the waiting threads to let go
  std::size_t unreleased_ = 0;        // entries in spent_ or being let go
  std::size_t inFlight_ = 0;          // jobs submitted and not delivered
  bool halted_ = false;               // no job begins any more
  bool closing_ = false;

  std::vector<std::thread> jobThreads_;
  std::vector<std::thread> waitingThreads_;
};

}  // namespace tvx
