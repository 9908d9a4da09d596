/*
 * Collects a run's reports under one mutex and wakes the window once per batch, since Take empties
 * the batch and clears the wake mark in one locked step.
 */
#include "window/run_queue.h"

#include "run/protocol_lines.h"
#include "run/readable_path.h"

namespace tvx::window {

void RunQueue::Reset() {
  const std::lock_guard lock(mutex_);
  pending_ = Batch{};
  woken_ = false;
}

RunQueue::Batch RunQueue::Take() {
  Batch taken;
  const std::lock_guard lock(mutex_);
  std::swap(taken, pending_);
  woken_ = false;
  return taken;
}

void RunQueue::Append(const ProtocolEvent& event) {
  const std::string text = ProtocolLine(event, ReadablePath);
  std::unique_lock lock(mutex_);
  pending_.Lines += text;
  pending_.Lines += "\r\n";
  WakeOnce(lock);
}

void RunQueue::OnProgress(const RunProgress& progress) {
  std::unique_lock lock(mutex_);
  pending_.Progress = progress;
  WakeOnce(lock);
}

// The lock is released before the callback, so a wake that calls Take directly cannot deadlock.
void RunQueue::WakeOnce(std::unique_lock<std::mutex>& lock) {
  if (woken_)
    return;
  woken_ = true;
  lock.unlock();
  if (wake_)
    wake_();
}

}  // namespace tvx::window
