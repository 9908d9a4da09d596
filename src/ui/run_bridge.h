#pragma once
// Carries what a run on the worker thread reports to the window: its protocol lines and its end
// as signals, emitted on the worker thread and reaching the window queued, in the order they were
// emitted; its progress as the latest state, which the window takes on a timer, so a tree of many
// small files cannot flood the event queue.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <mutex>
#include <optional>

#include "convert/folder_run.h"
#include "convert/protocol_sink.h"

namespace tvx::ui {

class RunBridge final : public QObject, public ProtocolSink, public RunObserver {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Window thread: before each run, and on the window's timer. Nothing when the progress has not
  // changed since it was last taken.
  void Reset();
  std::optional<RunProgress> TakeProgress();

  // Worker thread.
  void AppendLine(const std::string& line) override;
  void OnProgress(const RunProgress& progress) override;

 signals:
  // The line as the run made it, UTF-8 bytes.
  void LineAppended(const QByteArray& line);
  // `error` holds the message of the error that stopped the run; empty when it ended normally.
  void Finished(bool failed, const QString& error);

 private:
  std::mutex mutex_;
  std::optional<RunProgress> progress_;
};

}  // namespace tvx::ui
