#pragma once
// Carries what a run on the worker thread reports to the window: its protocol lines, its
// progress and its end. The signals are emitted on the worker thread and reach the window
// queued, in the order they were emitted.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>

#include "convert/folder_run.h"
#include "sheet/protocol.h"

namespace tvx::ui {

class RunBridge final : public QObject, public ProtocolSink, public RunObserver {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Called on the window's thread before each run.
  void Reset() { lastProgress_ = {}; }

  // Worker thread.
  void AppendLine(const std::string& line) override;
  void OnProgress(const RunProgress& progress) override;

 signals:
  // The line as the run made it, UTF-8 bytes.
  void LineAppended(const QByteArray& line);
  void ProgressChanged(qint64 filesSeen, qint64 filesConverted, const QByteArray& folder);
  // `error` holds the message of the error that stopped the run; empty when it ended normally.
  void Finished(bool failed, const QString& error);

 private:
  std::chrono::steady_clock::time_point lastProgress_{};
};

}  // namespace tvx::ui
