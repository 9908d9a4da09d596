#include "ui/run_bridge.h"

namespace tvx::ui {

void RunBridge::Reset() {
  const std::lock_guard lock(mutex_);
  progress_.reset();
}

std::optional<RunProgress> RunBridge::TakeProgress() {
  const std::lock_guard lock(mutex_);
  std::optional<RunProgress> taken;
  taken.swap(progress_);
  return taken;
}

void RunBridge::AppendLine(const std::string& line) {
  emit LineAppended(QByteArray::fromStdString(line));
}

void RunBridge::OnProgress(const RunProgress& progress) {
  const std::lock_guard lock(mutex_);
  progress_ = progress;
}

}  // namespace tvx::ui
