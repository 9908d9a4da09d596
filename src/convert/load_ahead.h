#pragma once
// Loads the next sheets of a run on threads of their own while the run hands earlier ones to the
// save pipeline: parsing a sheet is most of a run's work, and a load only reads, so it may go
// ahead of the walk without changing anything the run does or says. The run takes the results
// in the order it started the loads, so the protocol stays in walk order.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/load_status.h"
#include "sheet/sheet.h"

namespace tvx {

struct LoadedSheet {
  LoadStatus Status = kBroken;
  LoadDetails Details;
  std::unique_ptr<Sheet> Loaded;
  std::string Adjusted;  // the adjustment's protocol line, empty when it changed nothing
};

class LoadAhead {
 public:
  using LoadJob = std::function<LoadedSheet(const std::string& path)>;

  // `threads` loads at once; with none, each load runs in TakeNext on the caller's thread, as a
  // run without this would do it. `load` must be safe to call from several threads.
  LoadAhead(std::size_t threads, LoadJob load);
  LoadAhead(const LoadAhead&) = delete;
  LoadAhead& operator=(const LoadAhead&) = delete;
  // Waits for the loads under way and drops every result not taken.
  ~LoadAhead();

  void Start(std::string path);
  // The result of the oldest load not taken yet, once it is there; raises what that load raised.
  LoadedSheet TakeNext();
  // Loads started and not taken yet.
  std::size_t Waiting() const { return waiting_; }

 private:
  struct Job {
    std::string Path;
    bool Taken = false;  // a thread has it
    bool Done = false;
    LoadedSheet Result;
    std::exception_ptr Error;
  };

  void Work();
  static void RunJob(const LoadJob& load, Job& job);

  LoadJob load_;
  std::size_t waiting_ = 0;  // owned by the caller's thread
  std::mutex mutex_;
  std::condition_variable workReady_;      // the loading threads wait on it
  std::condition_variable done_;           // TakeNext waits on it
  std::deque<std::unique_ptr<Job>> jobs_;  // in the order started; the front is taken next
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tvx
