/*
 * Wraps each folder handle it gives out, and those opened from it, so that their listings come
 * back to OrderingFileSystem::List, which can park the calling thread and then sorts the names.
 * One mutex guards the hold state, and one condition variable carries both signals: a listing has
 * arrived, and it may go on. A test calls HoldListing, WaitHeld and Release in that order.
 */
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

namespace {

class OrderingFolder final : public ForwardingFolderHandle {
 public:
  OrderingFolder(OrderingFileSystem& fs, std::unique_ptr<FolderHandle> inner, std::string path)
      : ForwardingFolderHandle(std::move(inner)), fs_(fs), path_(std::move(path)) {}

  std::unique_ptr<FolderHandle> OpenFolder(const std::string& name, int& code) override {
    auto inner = Inner().OpenFolder(name, code);
    if (inner == nullptr)
      return nullptr;
    // Avoids a double slash: "/top/" and "deep" give "/top/deep", whereas "/top//deep" would not
    // match a held "/top/deep".
    const std::string path =
        !path_.empty() && path_.back() == '/' ? path_ + name : path_ + "/" + name;
    return std::make_unique<OrderingFolder>(fs_, std::move(inner), path);
  }
  int List(std::vector<FolderEntry>& entries) override { return fs_.List(path_, Inner(), entries); }

 private:
  OrderingFileSystem& fs_;
  std::string path_;
};

}  // namespace

std::unique_ptr<FolderHandle> OrderingFileSystem::OpenFolder(const std::string& path, int& code) {
  auto inner = ForwardingFileSystem::OpenFolder(path, code);
  if (inner == nullptr)
    return nullptr;
  return std::make_unique<OrderingFolder>(*this, std::move(inner), path);
}

int OrderingFileSystem::List(const std::string& path, FolderHandle& folder,
                             std::vector<FolderEntry>& entries) {
  {
    std::unique_lock lock(mutex_);
    // A plain text prefix: holding "/top/deep" also stops "/top/deeper".
    if (holding_ && path.rfind(holdFolder_, 0) == 0) {
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !holding_; });
    }
  }
  // Runs after the lock is given up, so listings on other threads can pass meanwhile.
  const int code = folder.List(entries);
  if (before_) {
    std::sort(entries.begin(), entries.end(), [this](const FolderEntry& a, const FolderEntry& b) {
      return before_(a.Name, b.Name);
    });
  }
  return code;
}

}  // namespace tvx::test
