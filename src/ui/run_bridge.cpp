#include "ui/run_bridge.h"

namespace tvx::ui {

namespace {
// Progress reaches the window at most this often; a tree of many small files would otherwise
// flood the event queue with repaints nobody can read.
constexpr std::chrono::milliseconds kProgressInterval{100};
}  // namespace

void RunBridge::AppendLine(const std::string& line) {
  emit LineAppended(QByteArray::fromStdString(line));
}

void RunBridge::OnProgress(const RunProgress& progress) {
  const auto now = std::chrono::steady_clock::now();
  if (lastProgress_ != std::chrono::steady_clock::time_point{} &&
      now - lastProgress_ < kProgressInterval) {
    return;
  }
  lastProgress_ = now;
  emit ProgressChanged(progress.FilesSeen, progress.FilesConverted,
                       QByteArray::fromStdString(progress.CurrentFolder));
}

}  // namespace tvx::ui
