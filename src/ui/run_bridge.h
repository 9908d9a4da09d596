#pragma once
// Carries what a run on the worker thread reports to the window. Protocol lines and progress are
// collected under a mutex and taken by the window on its timer, all at once: a tree of many small
// files costs the window one append to its memo per tick, not one signal and one append per line.
// The end of the run comes as a signal, queued to the window; by then every line is collected.

#include <QObject>
#include <mutex>
#include <optional>
#include <string>

#include "convert/folder_run.h"
#include "convert/protocol_sink.h"
#include "window/window_session.h"

namespace tvx::ui {

class RunBridge final : public QObject, public ProtocolSink, public RunObserver {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Window thread: before each run, and on the window's timer.
  void Reset();
  // The lines collected since the last call, each ending in CR LF; empty when none came.
  std::string TakeLines();
  // Nothing when the progress has not changed since it was last taken.
  std::optional<RunProgress> TakeProgress();

  // Worker thread. A line's names that are not UTF-8 are made readable here, off the window's
  // thread.
  void AppendLine(const std::string& line) override;
  void OnProgress(const RunProgress& progress) override;
  void Finish(const RunOutcome& outcome) { emit Finished(outcome); }

 signals:
  void Finished(const tvx::ui::RunOutcome& outcome);

 private:
  std::mutex mutex_;
  std::string lines_;
  std::optional<RunProgress> progress_;
};

}  // namespace tvx::ui
