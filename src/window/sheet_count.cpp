#include "window/sheet_count.h"

#include "base/file_system.h"
#include "base/os_codes.h"
#include "run/walk.h"

namespace tvx::window {

namespace {

// What the walk hands on, counted and dropped.
class Tally final : public WalkSink {
 public:
  explicit Tally(std::atomic<std::int64_t>* soFar) : soFar_(soFar) {}
  std::int64_t Count() const { return count_; }

  void Tell(ProtocolEvent /*event*/) override {}
  void TakeUp(const std::string&, const std::string&, SheetPlace) override { ++count_; }
  void Listing(const std::string&, bool) override {
    if (soFar_ != nullptr)
      soFar_->store(count_, std::memory_order_relaxed);
  }
  bool MayChange() const override { return false; }
  // A backup folder of its own is the command line's; the window keeps originals beside them.
  bool IsBackupFolder(const FileInfo&) const override { return false; }
  void Notice(RunNotice::Kind, const std::string&) override {}

 private:
  std::atomic<std::int64_t>* soFar_;
  std::int64_t count_ = 0;
};

// Few folders held open besides the start folder: the run beside the count needs descriptors
// more.
constexpr std::size_t kKeptFolders = 8;

}  // namespace

std::optional<std::int64_t> CountSheetFiles(FileSystem& files, const StartFolder& start,
                                            const RunOptions& options,
                                            const std::atomic<bool>& stop,
                                            std::atomic<std::int64_t>* soFar) {
  if (start.Handle == nullptr || stop.load())
    return std::nullopt;
  Tally tally(soFar);
  Walk walk(files, options, kKeptFolders, tally);
  walk.Begin(start.Path, start.Handle, start.Inside);
  FileInfo info;
  if (start.Handle->StatFolder(info) != oscode::kOk || walk.ListStart(info) != oscode::kOk)
    return std::nullopt;
  while (!walk.Done()) {
    if (stop.load())
      return std::nullopt;
    walk.Step();
  }
  if (soFar != nullptr)
    soFar->store(tally.Count(), std::memory_order_relaxed);
  return tally.Count();
}

}  // namespace tvx::window
