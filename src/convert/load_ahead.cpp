/*
 * A mutex-guarded queue links the caller to the loading threads. Start appends a job; a thread
 * claims the first unclaimed one and runs it unlocked. TakeNext removes the front job once it is
 * done, so results leave in start order whichever finishes first.
 */
#include "convert/load_ahead.h"

#include <stdexcept>
#include <utility>

namespace tvx {

LoadAhead::LoadAhead(std::size_t threads, LoadJob load) : load_(std::move(load)) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i)
    threads_.emplace_back([this] { Work(); });
}

LoadAhead::~LoadAhead() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  workReady_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
}

void LoadAhead::RunJob(const LoadJob& load, Job& job) {
  try {
    job.Result = load(job.Path);
  } catch (...) {
    // Kept for TakeNext to rethrow: an exception leaving a thread's function would end the
    // process.
    job.Error = std::current_exception();
  }
}

void LoadAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    Job* job = nullptr;
    workReady_.wait(lock, [&] {
      // Tested before the queue, so closing abandons jobs that no thread has claimed.
      if (closing_)
        return true;
      for (const auto& j : jobs_) {
        if (!j->Taken) {
          job = j.get();
          return true;
        }
      }
      return false;
    });
    if (closing_)
      return;
    job->Taken = true;
    lock.unlock();
    // The job stays where it is while it runs: only TakeNext removes one, once it is done.
    RunJob(load_, *job);
    lock.lock();
    job->Done = true;
    done_.notify_one();
  }
}

void LoadAhead::Start(std::string path) {
  auto job = std::make_unique<Job>();
  job->Path = std::move(path);
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ++waiting_;
  workReady_.notify_one();
}

LoadedSheet LoadAhead::TakeNext() {
  std::unique_ptr<Job> job;
  {
    std::unique_lock lock(mutex_);
    if (jobs_.empty())
      throw std::logic_error("no load was started");
    if (threads_.empty()) {
      job = std::move(jobs_.front());
      jobs_.pop_front();
    } else {
      // If the second job finishes first, the wake-up finds the front not done and the wait goes
      // on.
      done_.wait(lock, [this] { return jobs_.front()->Done; });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
  }
  // Counted down before the rethrow, so a failed load no longer counts as waiting.
  --waiting_;
  if (threads_.empty())
    RunJob(load_, *job);
  if (job->Error)
    std::rethrow_exception(job->Error);
  return std::move(job->Result);
}

}  // namespace tvx
