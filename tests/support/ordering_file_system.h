#pragma once
// A file system for tests that passes every call to another one but fixes the order of what
// happens: its folders (and the folders opened in them) list their names sorted, so a walk over a
// real folder goes the same way on every machine, and it can hold the listing of a chosen folder
// until the test lets it go, so a test can look at a run in the middle. A held listing waits on the
// run's thread; release it before that thread is joined.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/forwarding_file_system.h"

namespace tvx::test {

class OrderingFileSystem final : public ForwardingFileSystem {
 public:
  using Before = std::function<bool(const std::string&, const std::string&)>;

  // Names sorted by `before`; an empty one keeps the order of the file system beneath.
  explicit OrderingFileSystem(FileSystem& inner, Before before = std::less<std::string>())
      : ForwardingFileSystem(inner), before_(std::move(before)) {}

  // From now on, the listing of every folder whose path starts with `folder` waits until Release.
  void HoldListing(std::string folder);
  // Waits until a listing is held; false when none came within `timeout`.
  bool WaitHeld(std::chrono::milliseconds timeout);
  // Lets the held listing, and every later one, go on.
  void Release();

  std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override;

  // What the folders it opens do: waits while the listing of `path` is held, then lists sorted.
  int List(const std::string& path, FolderHandle& folder, std::vector<FolderEntry>& entries);

 private:
  Before before_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string holdFolder_;
  bool holding_ = false;  // between HoldListing and Release
  bool held_ = false;     // a listing is waiting, or waited
};

}  // namespace tvx::test
