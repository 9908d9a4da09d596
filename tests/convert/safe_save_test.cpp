/*
 * Tests the replacement of a file's content in place, on a real temporary folder. A writer
 * callback fills a newly created file, which takes over the original's owner, mode and times and
 * is then renamed over it. The tests check what survives a successful save, then make one step at
 * a time fail through a fault-injecting file system and compare snapshots of the folder from
 * before and after. The order of the steps is itself tested, because the original must stay whole
 * until the rename.
 */
#include "convert/safe_save.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/errors.h"
#include "base/os_codes.h"
#include "convert/run_fixtures.h"
#include "platform/posix_file_system.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace tvx {
namespace {

using test::FsOp;

// Writes `bytes` into the new file, as a saver does.
FileWriter WriteBytes(const std::string& bytes) {
  // The lambda holds its own copy of the bytes, so the returned writer does not depend on how long
  // the argument lives.
  return [bytes](FileHandle& out) {
    // The code is passed on in the exception, which lets the failure tests compare it with the one
    // they injected.
    if (const int code = out.Write(bytes.data(), bytes.size()); code != 0)
      throw IoError(code);
  };
}

class SafeSaveTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  PosixFileSystem posix_;
};

TEST_F(SafeSaveTest, ReplacesContentAndKeepsModeTimesAndOwner) {
  const std::string path = dir_.Write("a.tvx", "old content");
  // The odd second and the full nanosecond part would expose a time that was rounded or cut to a
  // coarser unit on the way.
  const timespec old{.tv_sec = 315532801, .tv_nsec = 999999999};  // 1980-01-01, odd second
  test::SetModeAndTime(path, 0640, old);
  // Giving a file to another user needs root, so the owner is set and checked only then; the rest
  // of the test runs for anyone.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
  }

  SaveInPlace(posix_, path, WriteBytes("new content"));

  EXPECT_EQ(dir_.Read("a.tvx"), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, old.tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, old.tv_nsec);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
  }
  EXPECT_EQ(test::Snapshot(dir_.Path()).size(), 1u) << "no new file left behind";
}

TEST_F(SafeSaveTest, ReplacesTheTargetOfALinkAndKeepsTheLink) {
  const std::string target = dir_.Write("real/a.tvx", "old");
  const std::string link = dir_.Join("a.tvx");
  // The target is relative, so it is resolved from the folder that holds the link, not from the
  // working directory.
  std::filesystem::create_symlink("real/a.tvx", link);

  SaveInPlace(posix_, link, WriteBytes("new"));

  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), "real/a.tvx");
  EXPECT_EQ(dir_.Read("real/a.tvx"), "new");
  EXPECT_EQ(test::Snapshot(dir_.Path()).size(), 3u) << "the link, the folder, the file";
}

TEST_F(SafeSaveTest, AnotherFileOfTheNewFilesNameIsNeverTouched) {
  const std::string path = dir_.Write("a.tvx", "old");
  // Occupies a name beforehand that the save could pick for its own new file; the save must still
  // succeed and leave these bytes alone.
  dir_.Write(".a.tvx.new1", "someone else's");

  SaveInPlace(posix_, path, WriteBytes("new"));

  EXPECT_EQ(dir_.Read("a.tvx"), "new");
  EXPECT_EQ(dir_.Read(".a.tvx.new1"), "someone else's");
}

// Name becomes the suffix of the generated test's name, so it may hold only letters, digits and
// underscores.
struct FailingStep {
  const char* Name;
  FsOp Op;
  int Code;
};

class SafeSaveFailureTest : public SafeSaveTest,
                            public ::testing::WithParamInterface<FailingStep> {};

TEST_P(SafeSaveFailureTest, LeavesTheOriginalExactlyAsItWasAndNoNewFile) {
  const std::string path = dir_.Write("a.tvx", std::string(5000, 'x'));
  // The read-only mode and the odd time are part of the snapshot, so a failed save that altered
  // either would show even with the bytes intact.
  test::SetModeAndTime(path, 0444, {.tv_sec = 1234567891, .tv_nsec = 42});
  const auto before = test::Snapshot(dir_.Path());
  test::FaultyFileSystem faulty(posix_);
  // Only the first call of the step fails; later calls go through, which leaves the removal of the
  // new file able to work.
  faulty.FailNth(GetParam().Op, 1, GetParam().Code);

  try {
    SaveInPlace(faulty, path, WriteBytes(std::string(7000, 'y')));
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), GetParam().Code);
  }
  // Snapshot lists the entries below the folder, so a leftover new file makes the maps differ just
  // as changed content would.
  EXPECT_EQ(test::Snapshot(dir_.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, SafeSaveFailureTest,
    ::testing::Values(FailingStep{"Lstat", FsOp::Lstat, oscode::kAccessDenied},
                      FailingStep{"Stat", FsOp::Stat, oscode::kFileNotFound},
                      FailingStep{"CreateNew", FsOp::CreateNew, oscode::kAccessDenied},
                      FailingStep{"Write", FsOp::Write, oscode::kDiskFull},
                      FailingStep{"Sync", FsOp::Sync, oscode::kOther},
                      FailingStep{"SetMode", FsOp::SetMode, oscode::kAccessDenied},
                      FailingStep{"SetTimes", FsOp::SetTimes, oscode::kAccessDenied},
                      FailingStep{"Rename", FsOp::Rename, oscode::kAccessDenied}),
    [](const auto& step) { return std::string(step.param.Name); });

// The new content is on the disk before its name replaces the original, so a crash leaves either
// the old or the new content whole; the writer opens nothing of its own.
TEST_F(SafeSaveTest, WritesTheCreatedFileAndSyncsItBeforeTheRename) {
  const std::string path = dir_.Write("a.tvx", "old");
  test::FaultyFileSystem faulty(posix_);
  SaveInPlace(faulty, path, WriteBytes("new"));
  EXPECT_EQ(dir_.Read("a.tvx"), "new");
  std::vector<std::string> steps;
  // A log entry starts with the step's name and a space; cutting there leaves out the paths, which
  // would differ from run to run.
  for (const std::string& entry : faulty.Log())
    steps.push_back(entry.substr(0, entry.find(' ')));
  // The owner is set before the mode because a change of owner can clear the set-user-ID and
  // set-group-ID bits. The rename comes last, when content and attributes are complete.
  EXPECT_EQ(steps,
            (std::vector<std::string>{"lstat", "stat", "create-new", "write", "sync", "close",
                                      "set-owner", "set-mode", "set-times", "rename"}));
}

TEST_F(SafeSaveTest, AFailingCloseOfTheWrittenFileAlsoKeepsTheOriginal) {
  const std::string path = dir_.Write("a.tvx", "old");
  const auto before = test::Snapshot(dir_.Path());
  test::FaultyFileSystem faulty(posix_);
  // A system may report a failed write only at close, so a close error has to count as a failed
  // save even after a successful sync.
  faulty.FailNth(FsOp::Close, 1, oscode::kDiskFull);

  EXPECT_THROW(SaveInPlace(faulty, path, WriteBytes("new")), IoError);
  EXPECT_EQ(test::Snapshot(dir_.Path()), before);
}

// A user who may not give files away must not take someone else's sheet over by replacing it.
TEST_F(SafeSaveTest, ASheetWhoseOwnerCannotBeKeptIsRefusedAndStaysAsItWas) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs to give the original to another user";
  struct Case {
    const char* name;
    std::uint32_t owner;
    std::uint32_t group;
    bool refused;
  };
  // The test runs as root, so 0 stands for the user's own ID. SetOwner fails in all three cases;
  // the last must still save, since there is no foreign owner or group to lose.
  const Case cases[] = {
      {"someone else's file", 4321, 0, true},
      {"own file, a group it cannot keep", 0, 8765, true},
      {"own file, own group", 0, 0, false},
  };
  for (const Case& c : cases) {
    // The same file is rewritten each round, and the chown below sets both owner and group, so
    // nothing carries over from the case before.
    const std::string path = dir_.Write("a.tvx", "old");
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
    const auto before = test::Snapshot(dir_.Path());
    test::FaultyFileSystem faulty(posix_);
    faulty.FailAlways(FsOp::SetOwner, oscode::kAccessDenied);  // as for an unprivileged user
    if (c.refused) {
      try {
        SaveInPlace(faulty, path, WriteBytes("new"));
        ADD_FAILURE() << c.name << ": saved";
      } catch (const IoError& e) {
        EXPECT_EQ(e.Code(), oscode::kAccessDenied) << c.name;
      }
      EXPECT_EQ(test::Snapshot(dir_.Path()), before) << c.name;
    } else {
      SaveInPlace(faulty, path, WriteBytes("new"));
      EXPECT_EQ(dir_.Read("a.tvx"), "new") << c.name;
    }
  }
}

}  // namespace
}  // namespace tvx
