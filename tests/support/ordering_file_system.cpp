#include "support/ordering_file_system.h"

#include <algorithm>

namespace tvx::test {

void OrderingFileSystem::HoldListing(std::string folder) {
  const std::lock_guard lock(mutex_);
  holdFolder_ = std::move(folder);
  holding_ = true;
  held_ = false;
}

bool OrderingFileSystem::WaitHeld(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return held_; });
}

void OrderingFileSystem::Release() {
  const std::lock_guard lock(mutex_);
  holding_ = false;
  changed_.notify_all();
}

int OrderingFileSystem::ListFolder(const std::string& path, std::vector<std::string>& names) {
  {
    std::unique_lock lock(mutex_);
    if (holding_ && path.rfind(holdFolder_, 0) == 0) {
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !holding_; });
    }
  }
  const int code = ForwardingFileSystem::ListFolder(path, names);
  if (before_)
    std::sort(names.begin(), names.end(), before_);
  return code;
}

}  // namespace tvx::test
