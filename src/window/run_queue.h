#pragma once
// Carries what a run on the worker thread reports to a window that has no toolkit of its own to
// queue calls across threads. Protocol lines and progress collect under a mutex; the first report
// after the window last took them calls `wake` (for Win32: one PostMessageW), and the window takes
// all that has come by then in one go. However many lines a run writes, at most one wake is
// pending.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "run/folder_run.h"
#include "run/protocol_sink.h"

namespace tvx::window {

class RunQueue final : public ProtocolSink, public RunObserver {
 public:
  // Called on the worker thread, outside the lock.
  explicit RunQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  struct Batch {
    std::string Lines;                    // each ending in CR LF; empty when none came
    std::optional<RunProgress> Progress;  // the latest, when it changed
  };

  // Window thread: before each run, and when woken. After Take the next report wakes again.
  void Reset();
  Batch Take();

  // Worker thread. An event's names that are not UTF-8 are made readable here (ReadablePath).
  void Append(const ProtocolEvent& event) override;
  void OnProgress(const RunProgress& progress) override;

 private:
  void WakeOnce(std::unique_lock<std::mutex>& lock);

  std::function<void()> wake_;
  std::mutex mutex_;
  Batch pending_;
  bool woken_ = false;  // a wake is out that the window has not answered with Take
};

}  // namespace tvx::window
