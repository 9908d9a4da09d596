// The count of sheet files before a run, over trees of files in memory: what the run that follows
// takes up, through the start folder opened once for both.

#include "window/sheet_count.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/forwarding_file_system.h"
#include "base/os_codes.h"
#include "base/text_measurer.h"
#include "run/protocol_sink.h"
#include "run/small_sheets.h"
#include "support/faulty_file_system.h"
#include "support/memory_file_system.h"
#include "support/native_file_system.h"
#include "support/temp_dir.h"

namespace tvx::window {
namespace {

// The files the run took up, as its last progress tells.
class SeenFiles final : public RunObserver {
 public:
  std::int64_t Seen = 0;
  void OnProgress(const RunProgress& progress) override { Seen = progress.FilesSeen; }
};

// The count of `start` in `files`, then the run from the same opened folder: both numbers.
struct CountAndRun {
  std::optional<std::int64_t> Counted;
  std::int64_t Seen = 0;
  RunResult Result;
};
CountAndRun CountThenRun(FileSystem& files, const std::string& start) {
  CountAndRun both;
  RunOptions options;
  options.OpenedStart = OpenStartFolder(files, start, options);
  const std::atomic<bool> going{false};
  both.Counted = CountSheetFiles(files, *options.OpenedStart, options, going);
  FixedTextMeasurer measurer(13);
  ProtocolLines protocol;
  SeenFiles seen;
  RunEnv env{files, measurer, protocol, &seen, options};
  both.Result = RunPaths(Direction::ToA, {start}, env);
  both.Seen = seen.Seen;
  return both;
}

TEST(SheetCountTest, CountsWhatTheRunTakesUp) {
  test::MemoryFileSystem files;
  // Taken up: the suffix in any case, in the start folder and in folders below it, a link to a
  // sheet beneath the start folder, whatever is in a folder reached through a link beneath it.
  for (const char* sheet : {"/t/a.tvx", "/t/B.TVX", "/t/c.Tvx", "/t/Sub/d.tvx", "/t/Sub/Deep/e.tvx",
                            "/t/Far/Away/f.tvx"})
    files.AddFile(sheet, test::OldSheet());
  files.AddLink("/t/Sub/near.tvx", "../a.tvx");
  files.AddLink("/t/Near", "Far/Away");
  // Not taken up: other names, anything in a folder whose name has a ".", a link out of the
  // folder, a folder reached twice (its sheets once).
  for (const char* other : {"/t/notes.txt", "/t/tvx", "/t/a.tvx.bak", "/t/Sub.old/f.tvx",
                            "/t/Sub/.hidden/g.tvx", "/t/Sub/Deep/h.tvxx", "/out/o.tvx"})
    files.AddFile(other, "x");
  files.AddFolder("/t/Empty");
  files.AddLink("/t/Again", "/t/Sub");
  files.AddLink("/t/out.tvx", "/out/o.tvx");
  files.AddLink("/t/Out", "/out");

  const CountAndRun both = CountThenRun(files, "/t/");
  EXPECT_FALSE(both.Result.Failure);
  EXPECT_EQ(both.Counted, 7);
  EXPECT_EQ(both.Counted, both.Seen);
}

TEST(SheetCountTest, NoCountWhenStoppedOrTheStartFolderCannotBeListed) {
  test::MemoryFileSystem memory;
  memory.AddFile("/t/a.tvx", "x");
  memory.AddFolder("/shut");
  test::FaultyFileSystem files(memory);
  files.FailAlways(test::FsOp::List, oscode::kAccessDenied, "/shut");
  const RunOptions options;
  const std::atomic<bool> going{false};
  const std::atomic<bool> stopped{true};
  EXPECT_EQ(CountSheetFiles(files, *OpenStartFolder(files, "/t/", options), options, stopped),
            std::nullopt);
  for (const char* start : {"/gone/", "/t/a.tvx/", "/shut/"}) {
    EXPECT_EQ(CountSheetFiles(files, *OpenStartFolder(files, start, options), options, going),
              std::nullopt)
        << start;
  }
}

// The run removes what an interrupted run left behind; the count, walking the same way, leaves it.
TEST(SheetCountTest, TheCountChangesNothingNotEvenWhatAnInterruptedRunLeft) {
  test::MemoryFileSystem files;
  files.AddFile("/t/a.tvx", test::OldSheet());
  files.AddFile("/t/.a.tvx.0123456789abcdef.new", "half a sheet");  // changed long ago
  files.AddFile("/t/Sub/b.tvx", test::OldSheet());
  files.AddFile("/t/Sub/.b.tvx.0123456789abcdef.new", "half a sheet");
  const auto before = files.Snapshot();
  const RunOptions options;
  const std::atomic<bool> going{false};
  EXPECT_EQ(CountSheetFiles(files, *OpenStartFolder(files, "/t/", options), options, going), 2);
  EXPECT_EQ(files.Snapshot(), before);
}

// Counts the folders opened by path; those opened in a folder's handle pass beneath it.
class PathOpenCount final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  int Opened = 0;
  std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override {
    ++Opened;
    return ForwardingFileSystem::OpenFolder(path, code);
  }
};

TEST(SheetCountTest, CountAndRunOpenTheStartFolderOnceAndEveryOtherInItsParent) {
  test::MemoryFileSystem memory;
  for (const char* sheet :
       {"/t/a.tvx", "/t/A/b.tvx", "/t/A/B/c.tvx", "/t/A/B/C/d.tvx", "/t/E/e.tvx", "/t/E/F/f.tvx"})
    memory.AddFile(sheet, test::OldSheet());
  PathOpenCount files(memory);
  const CountAndRun both = CountThenRun(files, "/t/");
  EXPECT_EQ(both.Counted, 6);
  EXPECT_EQ(both.Result.Summary.Converted, 6);
  EXPECT_EQ(files.Opened, 1);
}

TEST(SheetCountTest, AFolderThatCannotBeEnteredOrListedCountsNothingAndTheRestCounts) {
  test::MemoryFileSystem memory;
  for (const char* sheet :
       {"/t/a.tvx", "/t/Shut/b.tvx", "/t/Shut/In/c.tvx", "/t/Mute/d.tvx", "/t/Open/e.tvx"})
    memory.AddFile(sheet, test::OldSheet());
  test::FaultyFileSystem files(memory);
  files.FailAlways(test::FsOp::OpenFolder, oscode::kAccessDenied, "/Shut");
  files.FailAlways(test::FsOp::List, oscode::kAccessDenied, "/Mute");
  const CountAndRun both = CountThenRun(files, "/t/");
  EXPECT_EQ(both.Counted, 2);
  EXPECT_EQ(both.Seen, 2);
}

// On a real disk, with the count going on beside the run as in the window, both listing the one
// start folder at once: a listing reads through the handle's own position, so each must have it
// alone, or each would see only part of the folder. Many names, for a listing of several reads.
TEST(SheetCountTest, ACountBesideTheRunThroughTheSameHandleSeesWhatTheRunSees) {
  constexpr int kSheets = 1500;
  test::TempDir dir;
  for (int i = 0; i < kSheets; ++i)
    dir.Write("tree/a sheet with a long name, number " + std::to_string(i) + ".tvx", "x");
  test::NativeFileSystem files;
  RunOptions options;
  options.DryRun = true;  // every file is read, none written
  for (int round = 0; round < 3; ++round) {
    options.OpenedStart = OpenStartFolder(files, dir.Join("tree") + "/", options);
    const std::atomic<bool> going{false};
    std::optional<std::int64_t> counted;
    std::thread count(
        [&] { counted = CountSheetFiles(files, *options.OpenedStart, options, going); });
    FixedTextMeasurer measurer(13);
    ProtocolLines protocol;
    SeenFiles seen;
    RunEnv env{files, measurer, protocol, &seen, options};
    const RunResult result = RunPaths(Direction::ToA, {dir.Join("tree") + "/"}, env);
    count.join();
    EXPECT_FALSE(result.Failure);
    EXPECT_EQ(seen.Seen, kSheets);
    EXPECT_EQ(result.Summary.NotSheet, kSheets);
    EXPECT_EQ(counted, kSheets);
  }
}

}  // namespace
}  // namespace tvx::window
