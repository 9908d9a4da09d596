#include "convert/sheet_pipeline.h"

#include <system_error>
#include <utility>

#include "convert/protocol_lines.h"
#include "convert/protocol_sink.h"

namespace tvx {
namespace {

// Jobs queued per thread of the pipeline before the feeding thread takes one up itself: they keep
// those threads busy while the feeding thread waits for the disk to put a file in place.
constexpr std::size_t kQueuedPerWorker = 4;
// Files under way per thread, waiting in the queue or for their turn to be put in place: a few
// more than are queued, and few enough that open files (three per new file) stay few.
constexpr std::size_t kDepthPerThread = 8;
// Resolved files waiting to be let go, each with its folder and its replaced original open.
constexpr std::size_t kMaxSpent = 32;
constexpr std::size_t kSpentBatch = 8;
// Threads that force new files to the disk and let go of resolved ones. They mostly wait for the
// disk, and several syncs waiting at once let it write them together: with three, a run over many
// small sheets takes about a fifth less time where syncing costs, and no more where it does not.
constexpr std::size_t kDiskThreads = 3;

}  // namespace

std::thread StartThread(std::function<void()> body) {
  return std::thread(std::move(body));
}

SheetPipeline::SheetPipeline(ProtocolSink& protocol, std::size_t threads,
                             const std::atomic<bool>* stop, const ThreadStarter& start)
    : protocol_(protocol),
      stop_(stop),
      // With one thread, each file is done before the next is taken up.
      depth_(threads <= 1 ? 1 : kDepthPerThread * threads) {
  // Under a limit on threads or on address space a thread may not start; the first that does not
  // ends the starting of its kind.
  try {
    for (std::size_t slot = 1; slot < threads; ++slot)
      workers_.push_back(start([this, slot] { Work(slot); }));
  } catch (const std::system_error&) {
  }
  try {
    for (std::size_t i = 0; i < kDiskThreads; ++i)
      diskThreads_.push_back(start([this] { DiskWork(); }));
  } catch (const std::system_error&) {
  }
}

void SheetPipeline::JoinThreads() {
  workReady_.notify_all();
  diskWork_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable())
      worker.join();
  }
  for (std::thread& thread : diskThreads_) {
    if (thread.joinable())
      thread.join();
  }
}

SheetPipeline::~SheetPipeline() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
    queue_.clear();
  }
  JoinThreads();
  // The new files not put in place are removed as their items go.
}

void SheetPipeline::Work(std::size_t slot) {
  std::unique_lock lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty())
      return;
    RunFront(lock, slot);
  }
}

void SheetPipeline::DiskWork() {
  std::unique_lock lock(mutex_);
  for (;;) {
    diskWork_.wait(lock, [this] { return closing_ || !toFlush_.empty() || !spent_.empty(); });
    // New files first: the run waits for them, and nobody waits for a file to be let go.
    if (!toFlush_.empty()) {
      Item* item = toFlush_.front();
      toFlush_.pop_front();
      lock.unlock();
      FlushNewFile(*item);
      lock.lock();
      item->Status = State::Worked;
      if (item->Error)
        failed_ = true;
      worked_.notify_one();
    } else if (!spent_.empty()) {
      std::list<Item> spent;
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

void SheetPipeline::FlushNewFile(Item& item) {
  try {
    item.Outcome->Pending->Flush();
  } catch (...) {
    item.Error = std::current_exception();
  }
}

void SheetPipeline::RunFront(std::unique_lock<std::mutex>& lock, std::size_t slot) {
  Item* item = queue_.front();
  queue_.pop_front();
  item->Status = State::Working;
  // Jobs are taken up in run order, so after a failed one, or a stop, every job still queued
  // would only be thrown away.
  const bool skip = failed_ || Stopped();
  item->PlacedBeforeJob = placed_.load();
  lock.unlock();

  // The item stays where it is: only the feeding thread takes items off the list, and only once
  // they are worked out.
  if (!skip) {
    try {
      item->Outcome.emplace(item->Job(slot));
    } catch (...) {
      item->Error = std::current_exception();
    }
  }

  lock.lock();
  item->Dropped = skip;
  if (item->Outcome && item->Outcome->Pending && diskThreads_.empty()) {
    lock.unlock();
    FlushNewFile(*item);
    lock.lock();
  } else if (item->Outcome && item->Outcome->Pending) {
    // Forcing the new file to the disk mostly waits: a disk thread does it, so this one goes on
    // working meanwhile.
    item->Status = State::Written;
    toFlush_.push_back(item);
    diskWork_.notify_one();
    return;
  }
  item->Status = State::Worked;
  if (item->Error)
    failed_ = true;
  worked_.notify_one();
}

void SheetPipeline::Drain(std::unique_lock<std::mutex>& lock) {
  while (!items_.empty() && items_.front().Status == State::Worked) {
    std::list<Item> taken;
    taken.splice(taken.begin(), items_, items_.begin());
    lock.unlock();
    Resolve(taken.front());
    const bool sheet = taken.front().IsSheet;
    lock.lock();
    if (sheet)
      --unresolved_;
    if (taken.front().Outcome) {
      if (unreleased_ < kMaxSpent && !diskThreads_.empty()) {
        // Let go in batches: waking a disk thread for each would cost more than letting go.
        spent_.splice(spent_.end(), taken);
        if (++unreleased_ % kSpentBatch == 0)
          diskWork_.notify_one();
      } else {
        // The disk threads are behind, and each item they have yet to let go holds files open,
        // or none started: this one lets go of its own.
        lock.unlock();
        taken.clear();
        lock.lock();
      }
    }
    if (failure_)
      failed_ = true;
  }
}

void SheetPipeline::Resolve(Item& item) {
  // Nothing after a failure appears; after a stop no further file is named or put in place.
  if (failure_)
    return;
  if (!item.IsSheet) {
    protocol_.AppendLine(ShownLine(std::move(item.Text)));
    return;
  }
  // A stop comes first: a file not named before it was not taken up, whatever its job met.
  if (item.Dropped || Stopped()) {
    ++dropped_;
    return;
  }
  if (item.Error) {
    failure_ = FailureOf(std::move(item.Text), item.Error);
    return;
  }
  if (ReadBeforeReplaced(item)) {
    // Every file before this one is in place now: the job reads what a run of one thread would.
    item.Outcome.reset();  // removes its new file, if it wrote one
    try {
      item.Outcome.emplace(item.Job(0));
    } catch (...) {
      failure_ = FailureOf(std::move(item.Text), std::current_exception());
      return;
    }
  }
  item.Job = nullptr;
  SheetOutcome& outcome = *item.Outcome;
  std::exception_ptr placedFailure;
  if (outcome.Pending) {
    try {
      outcome.Pending->Place();
      if (outcome.Source)
        RememberPlaced(*outcome.Source);
    } catch (const LeftAloneError& e) {
      outcome.What = SheetOutcome::Kind::LeftAlone;
      outcome.Line = LeftAloneLine(item.Text, e.Why());
      outcome.Note.clear();
    } catch (const NotForcedToDiskError&) {
      // The file is in place: it is converted and named as such, and then the run stops.
      placedFailure = std::current_exception();
    } catch (...) {
      failure_ = FailureOf(std::move(item.Text), std::current_exception());
      return;
    }
  }
  ++counts_[static_cast<std::size_t>(outcome.What)];
  if (outcome.What == SheetOutcome::Kind::Converted) {
    if (!outcome.Note.empty()) {
      ++adjusted_;
      protocol_.AppendLine(ShownLine(std::move(outcome.Note)));
    }
    protocol_.AppendLine(std::to_string(Count(SheetOutcome::Kind::Converted)) + ". " +
                         ShownLine(item.Text));
  } else if (!outcome.Line.empty()) {
    protocol_.AppendLine(ShownLine(std::move(outcome.Line)));
  }
  if (placedFailure)
    failure_ = FailureOf(std::move(item.Text), placedFailure);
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
  if (recentlyPlaced_.size() > depth_ + 1)
    recentlyPlaced_.pop_front();
}

void SheetPipeline::Line(std::string line) {
  std::unique_lock lock(mutex_);
  Drain(lock);
  if (failure_)
    return;  // nothing after a failed file appears
  if (items_.empty()) {
    lock.unlock();
    protocol_.AppendLine(ShownLine(std::move(line)));
    return;
  }
  Item item;
  item.Text = std::move(line);
  items_.push_back(std::move(item));
}

void SheetPipeline::Sheet(std::string path, SheetJob job) {
  std::unique_lock lock(mutex_);
  Drain(lock);
  if (failure_)
    return;
  Item item;
  item.Text = std::move(path);
  item.IsSheet = true;
  item.Job = std::move(job);
  item.Status = State::Queued;
  items_.push_back(std::move(item));
  queue_.push_back(&items_.back());
  ++unresolved_;
  if (!workers_.empty())
    workReady_.notify_one();
  // Once the threads of the pipeline have enough jobs waiting for them, the feeding thread works
  // out the oldest one itself; and it waits while enough files are under way.
  for (;;) {
    if (queue_.size() > kQueuedPerWorker * workers_.size()) {
      RunFront(lock, 0);
      Drain(lock);
      continue;
    }
    if (unresolved_ < depth_)
      return;
    worked_.wait(lock,
                 [this] { return !items_.empty() && items_.front().Status == State::Worked; });
    Drain(lock);
  }
}

void SheetPipeline::DropQueued() {
  std::unique_lock lock(mutex_);
  for (Item* item : queue_) {
    item->Dropped = true;
    item->Status = State::Worked;
  }
  queue_.clear();
  Drain(lock);
}

void SheetPipeline::Poll() {
  std::unique_lock lock(mutex_);
  Drain(lock);
}

void SheetPipeline::WaitAll(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    Drain(lock);
    if (!queue_.empty()) {
      RunFront(lock, 0);
      continue;
    }
    if (items_.empty())
      return;
    worked_.wait(lock, [this] { return items_.front().Status == State::Worked; });
  }
}

void SheetPipeline::Settle() {
  std::unique_lock lock(mutex_);
  WaitAll(lock);
}

void SheetPipeline::Finish() {
  std::unique_lock lock(mutex_);
  WaitAll(lock);
  closing_ = true;
  lock.unlock();
  JoinThreads();
}

}  // namespace tvx
