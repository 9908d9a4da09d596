/*
 * Runs whole-folder conversions over trees of small sheet files and checks three results against
 * each other: the protocol lines, the counts in the summary, and the bytes, modes and times of the
 * files afterwards. The fixture joins a file system, a fixed text measurer and a line-collecting
 * protocol into a RunEnv and passes it to RunFolder. Wrappers stacked on the real file system fix
 * the listing order or make a chosen operation fail. Protocol lines pile up over the runs of one
 * test, so a test that compares two runs puts in a fresh ProtocolLines between them.
 */
#include "convert/folder_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "base/os_codes.h"
#include "base/text_measurer.h"
#include "convert/protocol_sink.h"
#include "convert/run_fixtures.h"
#include "files/format_a.h"
#include "platform/posix_file_system.h"
#include "support/faulty_file_system.h"
#include "support/memory_file_system.h"
#include "support/ordering_file_system.h"
#include "support/temp_dir.h"

namespace tvx {
namespace {

using test::ASheet;
using test::BrokenSheet;
using test::FirstLine;
using test::NotASheet;
using test::OldSheet;
using test::OldSheetNeedingAdjustment;
using test::Snapshot;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Follows the full path on a line of its own, printed before the numbered line of the same file.
// That earlier line stays even when the save then fails.
const std::string kAdjustedC = " - С преобразованием данных. Kod=C";

class FolderRunTest : public ::testing::Test {
 protected:
  // Each call builds a new RunEnv, but the protocol it refers to is the fixture's, so lines of an
  // earlier run are still there.
  RunSummary Run(Direction direction, const std::string& start, FileSystem& files,
                 RunOptions options = {}) {
    RunEnv env{files, measurer_, protocol_};
    env.Options = options;
    return RunFolder(direction, start, env);
  }
  // On the disk, listed in name order.
  RunSummary Run(Direction direction, const std::string& start, RunOptions options = {}) {
    // A real folder lists its entries in no promised order, and the tests compare exact sequences
    // of lines and numbers, so the listing is sorted first.
    test::OrderingFileSystem sorted(posix_);
    return Run(direction, start, sorted, options);
  }
  const std::vector<std::string>& Lines() const { return protocol_.Lines(); }
  // The first line of a file in memory.
  std::string MemoryFirstLine(const std::string& path) const {
    return FirstLine(memory_.Read(path).value());
  }

  // Tests that check what only a real disk shows (links, modes and times kept through the
  // kernel, nothing left behind in the folder) run there; the others in memory, where folders
  // list in the order their entries were made.
  test::TempDir dir_;
  PosixFileSystem posix_;
  test::MemoryFileSystem memory_;
  FixedTextMeasurer measurer_{13};
  ProtocolLines protocol_;
};

// The two files at the top come before anything in Sub1, though Sub1 is listed between them. Deep
// is found while Sub1 is read and queues behind Sub2, so d.tvx gets 4 and e.tvx gets 5.
TEST_F(FolderRunTest, WalksBreadthFirstInEnumerationOrderAndNumbersOnlyConvertedFiles) {
  // Enumeration order a.tvx, Sub1, b.tvx, Sub2 at the top; c.tvx, Deep in Sub1.
  for (const char* name : {"a.tvx", "Sub1/c.tvx", "b.tvx", "Sub2/d.tvx", "Sub1/Deep/e.tvx"})
    memory_.AddFile(std::string("/root/") + name, OldSheet());

  const RunSummary summary = Run(Direction::ToA, "/root", memory_);

  EXPECT_THAT(Lines(), ElementsAre("1. /root/a.tvx", "2. /root/b.tvx", "3. /root/Sub1/c.tvx",
                                   "4. /root/Sub2/d.tvx", "5. /root/Sub1/Deep/e.tvx"));
  EXPECT_EQ(summary.Converted, 5);
  EXPECT_EQ(MemoryFirstLine("/root/Sub1/Deep/e.tvx"), test::kAHeader);
}

// The letter prefixes fix the order of the lines. A file already in the target layout gives no
// line and shows only in the OtherLayout count. Numbers go to converted files alone, so
// d_plain.TVX is 2 although it is the fourth entry; its upper-case extension counts as a sheet
// file.
TEST_F(FolderRunTest, ReportsEachStatusAndLeavesFilesItDoesNotConvert) {
  dir_.Write("a_adjusted.tvx", OldSheetNeedingAdjustment());
  dir_.Write("b_already_a.tvx", ASheet());
  dir_.Write("c_broken.tvx", BrokenSheet());
  dir_.Write("d_plain.TVX", OldSheet());
  dir_.Write("e_text.tvx", NotASheet());
  dir_.MakeFolder("f_folder.tvx");
  const auto before = Snapshot(dir_.Path());

  const RunSummary summary = Run(Direction::ToA, dir_.Path());

  const std::string root = dir_.Path() + "/";
  EXPECT_THAT(Lines(),
              ElementsAre(root + "a_adjusted.tvx" + kAdjustedC, "1. " + root + "a_adjusted.tvx",
                          root + "c_broken.tvx - нарушена структура", "2. " + root + "d_plain.TVX",
                          root + "e_text.tvx - файл не и.с. TALVIR",
                          root + "f_folder.tvx - нарушена структура"));
  EXPECT_EQ(summary.Converted, 2);
  EXPECT_EQ(summary.OtherLayout, 1);
  // The broken sheet and the folder named like a sheet: such a folder is reported as a broken
  // file.
  EXPECT_EQ(summary.Broken, 2);
  EXPECT_EQ(summary.NotSheet, 1);
  const auto after = Snapshot(dir_.Path());
  for (const char* untouched : {"/b_already_a.tvx", "/c_broken.tvx", "/e_text.tvx"}) {
    EXPECT_EQ(after.at(untouched), before.at(untouched)) << untouched;
  }
  EXPECT_EQ(FirstLine(dir_.Read("d_plain.TVX")), test::kAHeader);
  EXPECT_EQ(after.size(), before.size()) << "no file left behind";
}

TEST_F(FolderRunTest, ConvertsBackToTheOldLayoutWithoutAdjustmentLines) {
  dir_.Write("a.tvx", OldSheetNeedingAdjustment());
  Run(Direction::ToA, dir_.Path());
  // These bytes already hold the adjusted geometry, so they are the reference for the round trip
  // A, old, A.
  const std::string aBytes = dir_.Read("a.tvx");
  protocol_ = ProtocolLines();

  Run(Direction::ToOld, dir_.Path());

  EXPECT_THAT(Lines(), ElementsAre("1. " + dir_.Path() + "/a.tvx"));
  EXPECT_EQ(FirstLine(dir_.Read("a.tvx")), test::kOldHeader);
  // The adjusted geometry survives the way back: an old file written from the A file.
  protocol_ = ProtocolLines();
  Run(Direction::ToA, dir_.Path());
  EXPECT_EQ(dir_.Read("a.tvx"), aBytes);
}

// The extension must be the whole ending, in any letter case: .tvx.bak and .tvx1 do not match,
// B.Tvx does. A folder with a dot anywhere in its name is not entered, which also hides
// deeper/z.tvx below it.
TEST_F(FolderRunTest, SkipsNamesThatAreNotSheetFilesAndFoldersWithADot) {
  for (const char* name : {"c.tvx.bak", "d.tvx1", "README", ".svn/x.tvx", "old.versions/y.tvx",
                           "old.versions/deeper/z.tvx", "plain/B.Tvx"}) {
    dir_.Write(name, OldSheet());
  }
  const auto before = Snapshot(dir_.Path());

  Run(Direction::ToA, dir_.Path());

  EXPECT_THAT(Lines(), ElementsAre("1. " + dir_.Path() + "/plain/B.Tvx"));
  auto after = Snapshot(dir_.Path());
  after.erase("/plain/B.Tvx");
  after.erase("/plain");  // its time changed with the rename in it
  for (const auto& [path, state] : after)
    EXPECT_EQ(state, before.at(path)) << path;
}

TEST_F(FolderRunTest, StartFolderWithADotIsListedButDottedFoldersBelowItAreNot) {
  const std::string start = "/anna.k/schemes";
  memory_.AddFile(start + "/a.tvx", OldSheet());
  memory_.AddFile(start + "/sub/b.tvx", OldSheet());
  memory_.AddFile(start + "/sub.d/c.tvx", OldSheet());

  // The start is given with a trailing slash here and without one in other tests; the printed
  // paths have a single slash either way.
  Run(Direction::ToA, start + "/", memory_);

  EXPECT_THAT(Lines(), ElementsAre("1. " + start + "/a.tvx", "2. " + start + "/sub/b.tvx"));
  EXPECT_EQ(MemoryFirstLine(start + "/sub.d/c.tvx"), test::kOldHeader);
}

// Calling ConvertToA directly gives the start folder no exemption, unlike RunFolder: the dot in
// anna.k rules out the path although schemes itself has none. The rejected entry is still taken
// off the list, which ends empty.
TEST_F(FolderRunTest, WorkListRunAppliesTheDotTestToTheWholePath) {
  const std::string start = dir_.MakeFolder("anna.k/schemes");
  dir_.Write("anna.k/schemes/a.tvx", OldSheet());
  RunEnv env{posix_, measurer_, protocol_};
  WorkList workList{start + "/"};

  const RunSummary summary = ConvertToA(workList, env);

  EXPECT_EQ(summary.Converted, 0);
  EXPECT_THAT(Lines(), IsEmpty());
  EXPECT_TRUE(workList.empty());
}

TEST_F(FolderRunTest, FollowsLinksButListsEachFolderOnceAndKeepsLinksAsLinks) {
  dir_.Write("tree/a.tvx", OldSheet());
  dir_.MakeFolder("tree/sub");
  const std::string outside = dir_.Write("outside/target.tvx", OldSheet());
  // Both links lead back to tree, one by a relative and one by an absolute target. Unless a folder
  // is recognised under its other paths, a.tvx would be met again and the walk would keep
  // descending.
  std::filesystem::create_directory_symlink("..", dir_.Join("tree/sub/up"));
  std::filesystem::create_directory_symlink(dir_.Join("tree"), dir_.Join("tree/sub/again"));
  std::filesystem::create_symlink(outside, dir_.Join("tree/link.tvx"));

  Run(Direction::ToA, dir_.Join("tree"));

  const std::string root = dir_.Join("tree") + "/";
  EXPECT_THAT(Lines(), ElementsAre("1. " + root + "a.tvx", "2. " + root + "link.tvx"));
  // Replacing the link's own name with the new file would turn it into a plain file and leave the
  // target old, so the save has to land on the target.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.Join("tree/link.tvx")));
  EXPECT_EQ(std::filesystem::read_symlink(dir_.Join("tree/link.tvx")).string(), outside);
  EXPECT_EQ(FirstLine(dir_.Read("outside/target.tvx")), test::kAHeader);
}

TEST_F(FolderRunTest, ReadOnlyFileStaysReadOnlyWithItsExactTime) {
  const std::string path = dir_.Write("a.tvx", OldSheet());
  // 5 * 365 = 1825 days before 1970 is 2 January 1965, and 7 seconds are added. A negative time
  // with a nanosecond part shows any rounding or loss of sign on the way.
  const timespec old{.tv_sec = -86400 * 365 * 5 + 7, .tv_nsec = 123456789};  // 1965, odd second
  test::SetModeAndTime(path, 0444, old);

  Run(Direction::ToA, dir_.Path());

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(st.st_mtim.tv_sec, old.tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, old.tv_nsec);
  EXPECT_EQ(FirstLine(dir_.Read("a.tvx")), test::kAHeader);
}

TEST_F(FolderRunTest, SaveFailingPartWayStopsTheRunAndLeavesTheOriginalIntact) {
  dir_.Write("a.tvx", OldSheetNeedingAdjustment());
  dir_.Write("b.tvx", OldSheet());
  const auto before = Snapshot(dir_.Path());
  test::FaultyFileSystem faulty(posix_);
  faulty.FailWriteAfter(40, oscode::kDiskFull, "a.tvx");
  // The sorter wraps the faulty layer, so a.tvx is reached first and b.tvx must still be untouched
  // when the run stops.
  test::OrderingFileSystem sorted(faulty);

  try {
    Run(Direction::ToA, dir_.Path(), sorted);
    FAIL() << "the run went on";
  } catch (const RunError& e) {
    EXPECT_EQ(e.Path(), dir_.Path() + "/a.tvx");
    EXPECT_EQ(std::string(e.what()), IoError::MessageFor(oscode::kDiskFull));
  }
  // The adjustment line of the failing file stays; its numbered line and b's never come.
  EXPECT_THAT(Lines(), ElementsAre(dir_.Path() + "/a.tvx" + kAdjustedC));
  auto after = Snapshot(dir_.Path());
  EXPECT_EQ(after, before);
}

// Saves finish beside the run; a save that fails there must still stop the run at its file, with
// the protocol and the files exactly as if each save had been waited for.
TEST_F(FolderRunTest, ASaveFailingAfterItsFileWasWrittenStopsTheRunAtThatFile) {
  // In each of these steps the content is already written. The broken c.tvx would give a line of
  // its own, so its absence from the protocol shows that nothing after b.tvx is reported, even if
  // it was read ahead.
  for (const test::FsOp step : {test::FsOp::Sync, test::FsOp::SetTimes, test::FsOp::Rename}) {
    test::TempDir dir;
    dir.Write("a.tvx", OldSheet());
    dir.Write("b.tvx", OldSheetNeedingAdjustment());
    dir.Write("c.tvx", BrokenSheet());
    dir.Write("d.tvx", OldSheet());
    auto expected = Snapshot(dir.Path());
    test::FaultyFileSystem faulty(posix_);
    faulty.FailAlways(step, oscode::kAccessDenied, "b.tvx");
    test::OrderingFileSystem sorted(faulty);
    ProtocolLines protocol;
    RunEnv env{sorted, measurer_, protocol};

    try {
      RunFolder(Direction::ToA, dir.Path(), env);
      // ADD_FAILURE lets the checks below and the remaining steps go on, where FAIL would return
      // from the test.
      ADD_FAILURE() << test::FsOpName(step) << ": the run went on";
    } catch (const RunError& e) {
      EXPECT_EQ(e.Path(), dir.Path() + "/b.tvx") << test::FsOpName(step);
    }
    EXPECT_THAT(protocol.Lines(),
                ElementsAre("1. " + dir.Path() + "/a.tvx", dir.Path() + "/b.tvx" + kAdjustedC))
        << test::FsOpName(step);
    // The save of a.tvx comes before the failure and stands, so it is left out of both snapshots;
    // b.tvx, c.tvx and d.tvx must match exactly.
    auto after = Snapshot(dir.Path());
    after.erase("/a.tvx");
    expected.erase("/a.tvx");
    EXPECT_EQ(after, expected) << test::FsOpName(step) << ": only a.tvx changed, no file left";
    EXPECT_EQ(FirstLine(dir.Read("a.tvx")), test::kAHeader);
  }
}

TEST_F(FolderRunTest, DryRunPrintsTheSameLinesAndChangesNothing) {
  dir_.Write("a.tvx", OldSheetNeedingAdjustment());
  dir_.Write("sub/b.tvx", OldSheet());
  dir_.Write("sub/c.tvx", NotASheet());
  test::SetModeAndTime(dir_.Join("sub/b.tvx"), 0444, {.tv_sec = 1000000001, .tv_nsec = 5});
  const auto before = Snapshot(dir_.Path());

  // The dry run has to come first: after a real one the files are in the A layout and would give
  // no numbered lines.
  const RunSummary dry = Run(Direction::ToA, dir_.Path(), RunOptions{.DryRun = true});
  EXPECT_EQ(Snapshot(dir_.Path()), before);
  // A copy, because Lines() refers into protocol_, which is replaced next.
  const std::vector<std::string> dryLines = Lines();
  protocol_ = ProtocolLines();

  const RunSummary real = Run(Direction::ToA, dir_.Path());
  EXPECT_EQ(dryLines, Lines());
  EXPECT_EQ(dry.Converted, 2);
  EXPECT_EQ(real.Converted, 2);
}

// Raises the stop flag from inside the progress call once one file is converted, and keeps the
// latest progress for the checks. The run gets pointers to both the observer and its flag, so the
// object must outlive the run.
class StopAfterFirst final : public RunObserver {
 public:
  void OnProgress(const RunProgress& progress) override {
    last = progress;
    if (progress.FilesConverted >= 1)
      stop = true;
  }
  std::atomic<bool> stop{false};
  RunProgress last;
};

TEST_F(FolderRunTest, StopFlagEndsTheRunBetweenFilesAndProgressCounts) {
  memory_.AddFile("/f/a.tvx", OldSheet());
  memory_.AddFile("/f/b.tvx", NotASheet());
  memory_.AddFile("/f/c.tvx", OldSheet());
  StopAfterFirst observer;
  RunEnv env{memory_, measurer_, protocol_, &observer};
  env.Options.Stop = &observer.stop;

  const RunSummary summary = RunFolder(Direction::ToA, "/f", env);

  EXPECT_TRUE(summary.Stopped);
  EXPECT_EQ(summary.Converted, 1);
  // One file seen means that the stop took effect before b.tvx was counted, not merely before the
  // next conversion.
  EXPECT_EQ(observer.last.FilesSeen, 1);
  EXPECT_EQ(observer.last.FilesConverted, 1);
  EXPECT_EQ(observer.last.CurrentFolder, "/f/");
  EXPECT_EQ(MemoryFirstLine("/f/c.tvx"), test::kOldHeader);
}

TEST_F(FolderRunTest, StartFolderThatCannotBeListedIsAnError) {
  const std::string file = memory_.AddFile("/f/a.tvx", OldSheet());
  // A path that does not exist and a path that is a file both raise an error instead of passing as
  // an empty run.
  for (const std::string& start : {std::string("/f/missing"), file}) {
    EXPECT_THROW(Run(Direction::ToA, start, memory_), RunError) << start;
  }
  // A folder that exists but cannot be read is no empty folder either.
  test::FaultyFileSystem faulty(memory_);
  faulty.FailAlways(test::FsOp::List, oscode::kAccessDenied);
  try {
    Run(Direction::ToA, "/f", faulty);
    ADD_FAILURE() << "no error";
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), "File access denied");
    // The error names the folder with the trailing slash the run adds, though the start was given
    // as /f.
    EXPECT_EQ(e.Path(), "/f/");
  }
  // Covers all three failed runs, since the protocol was not replaced between them.
  EXPECT_THAT(Lines(), IsEmpty());
}

}  // namespace
}  // namespace tvx
