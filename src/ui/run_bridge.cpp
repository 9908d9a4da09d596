/*
 * Hands text lines and the latest progress from one thread to another under one mutex; each take
 * empties what it returns, so no report is delivered twice.
 */
#include "ui/run_bridge.h"

#include "convert/protocol_file.h"

namespace tvx::ui {

void RunBridge::Reset() {
  const std::lock_guard lock(mutex_);
  lines_.clear();
  progress_.reset();
}

std::string RunBridge::TakeLines() {
  std::string taken;
  const std::lock_guard lock(mutex_);
  taken.swap(lines_);
  return taken;
}

std::optional<RunProgress> RunBridge::TakeProgress() {
  const std::lock_guard lock(mutex_);
  std::optional<RunProgress> taken;
  taken.swap(progress_);
  return taken;
}

void RunBridge::AppendLine(const std::string& line) {
  // Converted before locking, so a taker never waits for the conversion.
  const std::string text = LineAsText(line);
  const std::lock_guard lock(mutex_);
  lines_ += text;
  lines_ += "\r\n";
}

void RunBridge::OnProgress(const RunProgress& progress) {
  const std::lock_guard lock(mutex_);
  progress_ = progress;
}

}  // namespace tvx::ui
