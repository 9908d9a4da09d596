#pragma once
// Carries what a run on the worker thread reports to the window. Protocol lines and progress
// collect in a RunQueue, which the window takes on its timer, all at once: a tree of many small
// files costs the window one append to its memo per tick, not one signal and one append per line.
// The end of the run comes as a signal, queued to the window; by then every line is collected.

#include <QObject>

#include "window/run_queue.h"
#include "window/window_session.h"

namespace tvx::ui {

class RunBridge final : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The run's protocol sink and observer. The window polls it, so it needs no wake.
  RunQueue& Queue() { return queue_; }
  // Worker thread.
  void Finish(const RunResult& outcome) { emit Finished(outcome); }

 signals:
  void Finished(const tvx::RunResult& outcome);

 private:
  RunQueue queue_{nullptr};
};

}  // namespace tvx::ui
