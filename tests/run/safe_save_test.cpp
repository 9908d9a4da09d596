#include "run/safe_save.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>
#include <cerrno>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include "base/errors.h"
#include "base/forwarding_file_system.h"
#include "base/os_codes.h"
#include "platform/posix/posix_file_system.h"
#include "run/backup_tree.h"
#include "run/left_alone.h"
#include "run/protocol_lines.h"
#include "run/run_fixtures.h"
#include "support/access_list.h"
#include "support/faulty_file_system.h"
#include "support/pending_save_steps.h"
#include "support/save_by_path.h"
#include "support/temp_dir.h"

namespace tvx {
namespace {

using test::FsOp;

// Writes `bytes` into the new file, as a saver does.
FileWriter WriteBytes(const std::string& bytes) {
  return [bytes](FileHandle& out) {
    if (const int code = out.Write(bytes.data(), bytes.size()); code != 0)
      throw IoError(code);
  };
}

class SafeSaveTest : public ::testing::Test {
 protected:
  // The file as a run's load saw it.
  FileInfo Loaded(const std::string& path) {
    int code = 0;
    auto file = posix_.OpenRead(path, code);
    FileInfo info;
    EXPECT_NE(file, nullptr) << path;
    if (file != nullptr) {
      EXPECT_EQ(file->Stat(info), 0);
    }
    return info;
  }
  void Save(const std::string& path, const std::string& bytes) {
    SaveInPlace(posix_, path, Loaded(path), WriteBytes(bytes));
  }
  // The save of a.tvx in the test's folder, opened through `files` as a run opens one: the folder,
  // the original read through it, and the new file beside it.
  PendingSave OpenedSaveOfA(FileSystem& files, const BackupPolicy& backup = {}) {
    int code = 0;
    std::shared_ptr<FolderHandle> folder = files.OpenFolder(dir_.Path(), code);
    if (folder == nullptr)
      throw IoError(code);
    std::unique_ptr<FileHandle> original = folder->OpenRead("a.tvx", code);
    if (original == nullptr)
      throw IoError(code);
    FileInfo loaded;
    if (const int stat = original->StatOpened(loaded); stat != oscode::kOk)
      throw IoError(stat);
    std::random_device random;
    return OpenSave(folder, "a.tvx", std::move(original), loaded, random, backup);
  }

  test::TempDir dir_;
  PosixFileSystem posix_;
};

TEST_F(SafeSaveTest, ReplacesContentAndKeepsModeTimesAndOwner) {
  const std::string path = dir_.Write("a.tvx", "old content");
  const timespec old{.tv_sec = 315532801, .tv_nsec = 999999999};  // 1980-01-01, odd second
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
  }
  // Set-ID bits survive: the owner is set before the mode.
  test::SetModeAndTime(path, root ? 06750 : 0640, old);

  Save(path, "new content");

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(dir_.Read("a.tvx"), "new content");  // after the stat: reading moves the access time
  EXPECT_EQ(st.st_mode & 07777, root ? 06750u : 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, old.tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, old.tv_nsec);
  EXPECT_EQ(st.st_atim.tv_nsec, old.tv_nsec) << "the access time from before the run read it";
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
  }
  EXPECT_EQ(test::Snapshot(dir_.Path()).size(), 1u) << "no new file left behind";
}

TEST_F(SafeSaveTest, ReplacesTheTargetOfALinkAndKeepsTheLink) {
  const std::string target = dir_.Write("real/a.tvx", "old");
  const std::string link = dir_.Join("a.tvx");
  std::filesystem::create_symlink("real/a.tvx", link);

  Save(link, "new");

  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), "real/a.tvx");
  EXPECT_EQ(dir_.Read("real/a.tvx"), "new");
  EXPECT_EQ(test::Snapshot(dir_.Path()).size(), 3u) << "the link, the folder, the file";
}

TEST_F(SafeSaveTest, AnotherFileOfASimilarNameIsNeverTouched) {
  const std::string path = dir_.Write("a.tvx", "old");
  dir_.Write(".a.tvx.new1", "someone else's");
  dir_.Write(".a.tvx.0000000000000000.new", "someone else's too");

  Save(path, "new");

  EXPECT_EQ(dir_.Read("a.tvx"), "new");
  EXPECT_EQ(dir_.Read(".a.tvx.new1"), "someone else's");
  EXPECT_EQ(dir_.Read(".a.tvx.0000000000000000.new"), "someone else's too");
}

TEST(NewFileNameTest, RecognisesOnlyTheSaversOwnPattern) {
  const std::pair<const char*, bool> cases[] = {
      {".a.tvx.0123456789abcdef.new", true},
      {".\xD1\xF5\xE5\xEC\xE0.TVX.fedcba9876543210.new", true},
      {"..0123456789abcdef.new", false},  // no name before the digits
      {".a.tvx.0123456789ABCDEF.new", false},
      {".a.tvx.0123456789abcde.new", false},
      {"a.tvx.0123456789abcdef.new", false},
      {".a.tvx.0123456789abcdef.new.tvx", false},
      {".a.tvx.0123456789abcdef.new~", true},  // a replaced file kept aside for a moment
      {".a.tvx.0123456789abcdef.new~~", false},
      {".a.tvx.new1", false},
      {".a.tvx", false},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(IsNewFileName(name), expected) << name;
}

TEST(NewFileNameTest, TellsWhichSheetANewFileWasMadeFor) {
  const std::string longName(230, 'x');
  const struct {
    std::string newName;
    std::string name;
    bool expected;
  } cases[] = {
      {".a.tvx.0123456789abcdef.new", "a.tvx", true},
      {".a.tvx.0123456789abcdef.new", "A.tvx", false},
      {".a.tvx.0123456789abcdef.new", "a.tv", false},
      {".a.tvx.0123456789abcdef.new~", "a.tvx", true},
      {"..a.tvx.0123456789abcdef.new", ".a.tvx", true},
      {"." + longName.substr(0, 200) + ".0123456789abcdef.new", longName, true},  // cut short
      {"a.tvx", "a.tvx", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsNewFileOf(c.newName, c.name), c.expected) << c.newName << " " << c.name;
}

// An access control list that grants the group nothing while the group bits hold the mask: a
// save that lost the list would widen access to the whole group.
TEST_F(SafeSaveTest, KeepsTheAccessControlListAndExtendedAttributes) {
  const std::string path = dir_.Write("a.tvx", "old");
  if (const int error = test::SetAccessList(path, "u::rw-,u:nobody:rw-,g::r--,m::rw-,o::---"))
    GTEST_SKIP() << "no access control lists here: " << std::strerror(error);
  if (::setxattr(path.c_str(), "user.origin", "editor", 6, 0) != 0)
    GTEST_SKIP() << "no extended attributes here: " << std::strerror(errno);

  Save(path, "new");

  EXPECT_EQ(dir_.Read("a.tvx"), "new");
  EXPECT_EQ(test::AccessListText(path),
            "user::rw-,user:nobody:rw-,group::r--,mask::rw-,other::---");
  char value[16] = {};
  EXPECT_EQ(::getxattr(path.c_str(), "user.origin", value, sizeof value), 6);
  EXPECT_STREQ(value, "editor");
}

// A run saves the very file its load read, through the handle it read it by: the new file is
// made with what it can have at once, and only what it still lacks is set afterwards (on a file
// server every call is a round trip). Whatever the original's mode, the result is the same.
TEST_F(SafeSaveTest, TheSaveOfAFileReadSetsOnlyWhatItsNewFileLacks) {
  struct Case {
    std::uint32_t Mode;
    const char* AccessList;  // set on the original, or null
    int ModeCalls;           // SetMode calls expected
  };
  const Case cases[] = {
      {0600, nullptr, 0},  // made so
      {0644, nullptr, 0},  // readable for all like the original, made so at once
      {0640, nullptr, 1},  // readable for a group the new file may not have yet
      {0444, nullptr, 1},  // made writable for its owner, then as the original
      {0664, "u::rw-,u:nobody:rw-,g::r--,m::rw-,o::r--", 1},  // the list says who else may
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    const std::string path = dir_.Write("a.tvx", "old");
    ASSERT_EQ(::chmod(path.c_str(), c.Mode), 0);
    if (c.AccessList != nullptr) {
      if (const int error = test::SetAccessList(path, c.AccessList))
        GTEST_SKIP() << "no access control lists here: " << std::strerror(error);
    }
    test::FaultyFileSystem faulty(posix_);
    PendingSave save = OpenedSaveOfA(faulty);
    save.Write(WriteBytes("new"));
    Commit(save);

    EXPECT_EQ(dir_.Read("a.tvx"), "new");
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, c.Mode);
    if (c.AccessList != nullptr) {
      EXPECT_EQ(test::AccessListText(path),
                "user::rw-,user:nobody:rw-,group::r--,mask::rw-,other::r--");
    }
    EXPECT_EQ(faulty.Calls(FsOp::SetMode), c.ModeCalls);
    EXPECT_EQ(faulty.Calls(FsOp::SetOwner), 0) << "the new file is the user's, as the original";
    EXPECT_EQ(test::Snapshot(dir_.Path()).size(), 1u) << "no new file left behind";
  }
}

TEST_F(SafeSaveTest, ASheetWithSeveralHardLinksIsLeftAlone) {
  const std::string path = dir_.Write("a.tvx", "old");
  const std::string other = dir_.Join("elsewhere.tvx");
  ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
  const auto before = test::Snapshot(dir_.Path());
  try {
    Save(path, "new");
    FAIL() << "saved";
  } catch (const LeftAloneError& e) {
    EXPECT_EQ(e.Why(), LeftAloneError::Reason::SeveralLinks);
  }
  EXPECT_EQ(test::Snapshot(dir_.Path()), before);
}

// Someone rewrites the sheet after the run read it, before or after the new file is written: the
// rename would throw their edit away, so the original stays with the edit.
TEST_F(SafeSaveTest, AnOriginalChangedAfterTheLoadIsLeftAloneWithTheEdit) {
  struct Case {
    const char* name;
    bool afterPrepare;
    std::function<void(const std::string&)> edit;
  };
  const Case cases[] = {
      {"rewritten in place", false, [](const std::string& p) { test::WriteFileBytes(p, "edit"); }},
      {"same size", true, [](const std::string& p) { test::WriteFileBytes(p, "OLD"); }},
      {"replaced by another file", false,
       [](const std::string& p) {
         test::WriteFileBytes(p + ".tmp", "edit");
         std::filesystem::rename(p + ".tmp", p);
       }},
      {"replaced late", true,
       [](const std::string& p) {
         test::WriteFileBytes(p + ".tmp", "edit");
         std::filesystem::rename(p + ".tmp", p);
       }},
      {"removed", true, [](const std::string& p) { std::filesystem::remove(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Write("a.tvx", "old");
    const FileInfo loaded = Loaded(path);
    // Change times have a clock's grain: make sure the edit is seen as one.
    ::usleep(20000);
    try {
      if (c.afterPrepare) {
        PendingSave pending = PrepareSave(posix_, path, loaded, WriteBytes("new"));
        c.edit(path);
        Commit(pending);
      } else {
        c.edit(path);
        SaveInPlace(posix_, path, loaded, WriteBytes("new"));
      }
      ADD_FAILURE() << "saved";
    } catch (const LeftAloneError& e) {
      // A sheet gone is no edit: it vanished, and has a reason of its own.
      EXPECT_EQ(e.Why(), std::string(c.name) == "removed"
                             ? LeftAloneError::Reason::Vanished
                             : LeftAloneError::Reason::ChangedDuringRun);
    }
    const auto after = test::Snapshot(dir_.Path());
    EXPECT_LE(after.size(), 1u) << "no new file left behind";
    if (std::filesystem::exists(path)) {
      EXPECT_NE(dir_.Read("a.tvx"), "new");
    }
    std::filesystem::remove(path);
  }
}

// Another user who may write to the folder swaps the closed new file's name for a link to a file
// of their choice: nothing may be renamed over the sheet, and the file the link names keeps its
// content.
TEST_F(SafeSaveTest, ANewFileWhoseNameWasSwappedIsNeverRenamed) {
  class SwappingFiles final : public ForwardingFileSystem {
   public:
    SwappingFiles(FileSystem& inner, std::string folder, std::string victim)
        : ForwardingFileSystem(inner), folder_(std::move(folder)), victim_(std::move(victim)) {}
    std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override {
      auto real = Inner().OpenFolder(path, code);
      return real ? std::make_unique<Folder>(std::move(real), *this) : nullptr;
    }

   private:
    class NewFile final : public ForwardingFileHandle {
     public:
      NewFile(std::unique_ptr<FileHandle> inner, std::string path, std::string victim)
          : ForwardingFileHandle(std::move(inner)), path_(std::move(path)), victim_(victim) {}
      int Close() override {
        const int code = Inner().Close();
        std::filesystem::remove(path_);
        std::filesystem::create_symlink(victim_, path_);
        return code;
      }

     private:
      std::string path_;
      std::string victim_;
    };
    class Folder final : public ForwardingFolderHandle {
     public:
      Folder(std::unique_ptr<FolderHandle> inner, SwappingFiles& owner)
          : ForwardingFolderHandle(std::move(inner)), owner_(owner) {}
      std::unique_ptr<FileHandle> CreateNew(const std::string& name, std::uint32_t mode,
                                            int& code) override {
        auto file = Inner().CreateNew(name, mode, code);
        if (file == nullptr)
          return nullptr;
        return std::make_unique<NewFile>(std::move(file), owner_.folder_ + "/" + name,
                                         owner_.victim_);
      }

     private:
      SwappingFiles& owner_;
    };
    std::string folder_;
    std::string victim_;
  };

  const std::string path = dir_.Write("shared/a.tvx", "old");
  const std::string victim = dir_.Write("private.txt", "secret");
  SwappingFiles swapping(posix_, dir_.Join("shared"), victim);
  try {
    SaveInPlace(swapping, path, Loaded(path), WriteBytes("new"));
    FAIL() << "saved";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), oscode::kAccessDenied);
  }
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(dir_.Read("shared/a.tvx"), "old");
  EXPECT_EQ(dir_.Read("private.txt"), "secret");
  EXPECT_EQ(test::Snapshot(dir_.Join("shared")).size(), 1u) << "the swapped name removed";
}

struct FailingStep {
  const char* Name;
  FsOp Op;
  int Nth;
  int Code;
};

class SafeSaveFailureTest : public SafeSaveTest,
                            public ::testing::WithParamInterface<FailingStep> {};

TEST_P(SafeSaveFailureTest, LeavesTheOriginalExactlyAsItWasAndNoNewFile) {
  const std::string path = dir_.Write("a.tvx", std::string(5000, 'x'));
  test::SetModeAndTime(path, 0444, {.tv_sec = 1234567891, .tv_nsec = 42});
  const auto before = test::Snapshot(dir_.Path());
  const FileInfo loaded = Loaded(path);
  test::FaultyFileSystem faulty(posix_);
  faulty.FailNth(GetParam().Op, GetParam().Nth, GetParam().Code);

  try {
    SaveInPlace(faulty, path, loaded, WriteBytes(std::string(7000, 'y')));
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), GetParam().Code);
  }
  EXPECT_EQ(test::Snapshot(dir_.Path()), before);
}

// Every step up to the rename, in the order the save takes them.
INSTANTIATE_TEST_SUITE_P(
    EachStep, SafeSaveFailureTest,
    ::testing::Values(FailingStep{"RealPathOfThePath", FsOp::RealPath, 1, oscode::kAccessDenied},
                      FailingStep{"OpenFolder", FsOp::OpenFolder, 1, oscode::kAccessDenied},
                      FailingStep{"OpenOriginal", FsOp::OpenRead, 1, oscode::kSharingViolation},
                      FailingStep{"StatOfTheOriginal", FsOp::FileStat, 1, oscode::kOther},
                      FailingStep{"CreateNew", FsOp::CreateNew, 1, oscode::kAccessDenied},
                      FailingStep{"Write", FsOp::Write, 1, oscode::kDiskFull},
                      FailingStep{"SetMode", FsOp::SetMode, 1, oscode::kAccessDenied},
                      FailingStep{"CopyAccess", FsOp::CopyAccess, 1, oscode::kAccessDenied},
                      FailingStep{"SetTimes", FsOp::SetTimes, 1, oscode::kAccessDenied},
                      FailingStep{"Sync", FsOp::Sync, 1, oscode::kOther},
                      FailingStep{"StatOfTheNewFile", FsOp::FileStat, 2, oscode::kOther},
                      FailingStep{"Close", FsOp::Close, 1, oscode::kDiskFull},
                      FailingStep{"CheckOfTheNewName", FsOp::Lstat, 1, oscode::kOther},
                      FailingStep{"CheckOfTheOriginal", FsOp::Lstat, 2, oscode::kOther},
                      FailingStep{"Rename", FsOp::Rename, 1, oscode::kAccessDenied}),
    [](const auto& step) { return std::string(step.param.Name); });

// The new content is on the disk, with everything the original had, before its name replaces the
// original; the rename is made durable before the save reports success.
TEST_F(SafeSaveTest, TakesItsStepsThroughHandlesInASafeOrder) {
  const std::string path = dir_.Write("a.tvx", "old");
  const FileInfo loaded = Loaded(path);
  test::FaultyFileSystem faulty(posix_);
  SaveInPlace(faulty, path, loaded, WriteBytes("new"));
  EXPECT_EQ(dir_.Read("a.tvx"), "new");
  std::vector<std::string> steps;
  for (const std::string& entry : faulty.Log())
    steps.push_back(entry.substr(0, entry.find(' ')));
  EXPECT_EQ(steps, (std::vector<std::string>{"realpath", "open-folder", "open-read", "fstat",
                                             "create-new", "write", "set-owner", "set-mode",
                                             "copy-access", "set-times", "sync", "fstat", "close",
                                             "lstat", "lstat", "rename", "sync-folder"}));
}

// A backup is made after the checks that the original is the file read and before the rename,
// and its name reaches the disk before the rename can: a crash never leaves the new content in
// place without the backup. Linked where it can be, copied through the original's handle where
// not; when the rename then fails, the backup goes and the original stays.
TEST_F(SafeSaveTest, MakesTheBackupAfterTheChecksAndBeforeTheRename) {
  const std::vector<std::string> linked = {"lstat",       "lstat",  "link",
                                           "sync-folder", "rename", "sync-folder"};
  // A copy is written whole under a name of its own, forced to the disk and only then given the
  // backup's name without replacing anything (here no link: a look, then a rename).
  const std::vector<std::string> copied = {
      "lstat", "lstat",    "link",        "create-new", "read",       "write", "read",
      "fstat", "set-mode", "copy-access", "set-times",  "sync",       "link",  "close",
      "lstat", "rename",   "sync-folder", "rename",     "sync-folder"};
  for (const bool canLink : {true, false}) {
    for (const bool renameFails : {false, true}) {
      SCOPED_TRACE(std::string(canLink ? "linked" : "copied") +
                   (renameFails ? ", rename fails" : ""));
      const std::string path = dir_.Write("a.tvx", "old");
      const FileInfo loaded = Loaded(path);
      test::FaultyFileSystem faulty(posix_);
      if (!canLink)
        faulty.FailAlways(test::FsOp::Link, oscode::kOther);
      if (renameFails)
        faulty.FailAlways(test::FsOp::Rename, oscode::kAccessDenied);
      int code = 0;
      std::shared_ptr<FolderHandle> folder = faulty.OpenFolder(dir_.Path(), code);
      ASSERT_NE(folder, nullptr);
      std::random_device random;
      PendingSave save = OpenSave(folder, "a.tvx", loaded, random, BackupPolicy{true, ".orig", {}});
      save.Write(WriteBytes("new"));
      save.Flush();
      faulty.ClearLog();
      if (renameFails) {
        EXPECT_THROW(Place(save), IoError);
        EXPECT_EQ(dir_.Read("a.tvx"), "old");
        EXPECT_EQ(test::Snapshot(dir_.Path()).size(), 1u);
        continue;
      }
      Place(save);
      EXPECT_EQ(dir_.Read("a.tvx"), "new");
      EXPECT_EQ(dir_.Read("a.tvx.orig"), "old");
      std::vector<std::string> steps;
      for (const std::string& entry : faulty.Log())
        steps.push_back(entry.substr(0, entry.find(' ')));
      EXPECT_EQ(steps, canLink ? linked : copied);
      std::remove(dir_.Join("a.tvx.orig").c_str());
    }
  }
}

// In a folder of backups the steps are the same, in the folder the backup goes to: that folder
// is made through its parent's handle (and the parent forced to the disk) before the link, and it
// is forced to the disk before the rename. When the rename fails, the backup goes.
TEST_F(SafeSaveTest, MakesABackupInAFolderOfBackupsTheSameWay) {
  for (const bool renameFails : {false, true}) {
    SCOPED_TRACE(renameFails ? "rename fails" : "placed");
    const std::string path = dir_.Write("a.tvx", "old");
    const FileInfo loaded = Loaded(path);
    test::FaultyFileSystem faulty(posix_);
    if (renameFails)
      faulty.FailAlways(test::FsOp::Rename, oscode::kAccessDenied);
    BackupTree tree(faulty, dir_.Join("bk"), true);
    int code = 0;
    std::shared_ptr<FolderHandle> folder = faulty.OpenFolder(dir_.Path(), code);
    ASSERT_NE(folder, nullptr);
    std::random_device random;
    PendingSave save = OpenSave(folder, "a.tvx", loaded, random, BackupPolicy{true, "", "bk"},
                                BackupPlace{&tree, {"s"}, "b.tvx"});
    save.Write(WriteBytes("new"));
    save.Flush();
    faulty.ClearLog();
    if (renameFails) {
      EXPECT_THROW(Place(save), IoError);
      EXPECT_EQ(dir_.Read("a.tvx"), "old");
      EXPECT_FALSE(std::filesystem::exists(dir_.Join("bk/s/b.tvx")));
      continue;
    }
    Place(save);
    EXPECT_EQ(dir_.Read("a.tvx"), "new");
    EXPECT_EQ(dir_.Read("bk/s/b.tvx"), "old");
    std::vector<std::string> steps;
    for (const std::string& entry : faulty.Log()) {
      std::string step = entry.substr(0, entry.find(' '));
      if (const std::size_t bk = entry.find("/bk"); bk != std::string::npos)
        step += " " + entry.substr(bk + 1);
      steps.push_back(step);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "lstat", "lstat", "open-folder bk/s", "create-folder bk/s",
                         "sync-folder bk", "open-folder bk/s", "folder-stat bk/s",
                         "link bk/s/b.tvx", "sync-folder bk/s", "rename", "sync-folder"}));
    std::filesystem::remove_all(dir_.Join("bk"));
  }
}

// A copied backup (no hard link to the original: another file system, or none at all) is
// written under a hidden name of its own; whichever of its steps fails, no name of the backup's
// holds anything, the temporary is gone and the original is as it was.
TEST_F(SafeSaveTest, ACopiedBackupFailingAtAnyStepLeavesNoBackupNameAndTheOriginal) {
  struct Case {
    FsOp step;
    int nth;  // of the calls on the backup's names
  };
  const Case cases[] = {
      {FsOp::CreateNew, 1}, {FsOp::Write, 1},      {FsOp::FileStat, 1}, {FsOp::SetMode, 1},
      {FsOp::SetTimes, 1},  {FsOp::CopyAccess, 1}, {FsOp::Sync, 1},     {FsOp::Close, 1},
      {FsOp::Lstat, 1},     {FsOp::Rename, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::FsOpName(c.step));
    const std::string path = dir_.Write("a.tvx", "old");
    const auto before = test::Snapshot(dir_.Path());
    test::FaultyFileSystem faulty(posix_);
    faulty.FailAlways(FsOp::Link, oscode::kOther);
    faulty.FailNth(c.step, c.nth, oscode::kDiskFull, "orig");
    PendingSave save = OpenedSaveOfA(faulty, BackupPolicy{true, ".orig", {}});
    save.Write(WriteBytes("new"));
    try {
      Commit(save);
      ADD_FAILURE() << "placed";
    } catch (const BackupError& e) {
      EXPECT_EQ(e.Code(), oscode::kDiskFull);
    }
    EXPECT_EQ(test::Snapshot(dir_.Path()), before);
  }
}

// Where the original cannot be linked (another file system) but the backup's folder has links,
// the whole copy is linked to its name; where it has none, renamed without replacing. Either way
// a name taken meanwhile is never overwritten: the next number is taken.
TEST_F(SafeSaveTest, ACopiedBackupIsNamedOnlyWhenWholeAndNeverOverAnotherFile) {
  for (const bool folderHasLinks : {true, false}) {
    SCOPED_TRACE(folderHasLinks ? "linked to its name" : "renamed to its name");
    const std::string path = dir_.Write("a.tvx", "old");
    dir_.Write("a.tvx.orig", "someone's");
    const FileInfo loaded = Loaded(path);
    test::FaultyFileSystem faulty(posix_);
    faulty.FailNth(FsOp::Link, 1, oscode::kOther);  // the original's own, across devices
    if (!folderHasLinks)
      faulty.FailAlways(FsOp::Link, oscode::kOther);
    int code = 0;
    std::shared_ptr<FolderHandle> folder = faulty.OpenFolder(dir_.Path(), code);
    ASSERT_NE(folder, nullptr);
    std::random_device random;
    PendingSave save = OpenSave(folder, "a.tvx", loaded, random, BackupPolicy{true, ".orig", {}});
    save.Write(WriteBytes("new"));
    Commit(save);
    EXPECT_EQ(dir_.Read("a.tvx"), "new");
    EXPECT_EQ(dir_.Read("a.tvx.orig"), "someone's");
    EXPECT_EQ(dir_.Read("a.tvx.~1~"), "old");
    EXPECT_EQ(test::Snapshot(dir_.Path()).size(), 3u) << "no temporary left";
    const std::vector<std::string>& log = faulty.Log();
    const auto renames = std::count_if(log.begin(), log.end(), [](const std::string& entry) {
      return entry.starts_with("rename") && entry.find("~1~") != std::string::npos;
    });
    EXPECT_EQ(renames, folderHasLinks ? 0 : 1);
    std::filesystem::remove(dir_.Join("a.tvx.orig"));
    std::filesystem::remove(dir_.Join("a.tvx.~1~"));
  }
}

// A run stopped between the backup's link and the rename leaves the sheet with its backup as its
// second name: the next run converts it and keeps that backup. Any other second name still
// leaves the sheet alone, and so does a backup link when no backup is asked for.
TEST_F(SafeSaveTest, ASheetWhoseOtherNameIsItsOwnBackupIsConvertedKeepingIt) {
  struct Case {
    const char* name;
    const char* otherName;
    bool keep;
    bool converted;
  };
  const Case cases[] = {
      {"its backup", "a.tvx~", true, true},
      {"its numbered backup, the names before it taken", "a.tvx.~2~", true, true},
      {"a numbered name past the first free one", "a.tvx.~3~", true, false},
      {"another name", "b.tvx", true, false},
      {"its backup, no backup asked for", "a.tvx~", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Write("a.tvx", "old");
    if (std::string(c.otherName).find(".~") != std::string::npos) {
      dir_.Write("a.tvx~", "an older backup");
      dir_.Write("a.tvx.~1~", "an older backup");
    }
    ASSERT_EQ(::link(path.c_str(), dir_.Join(c.otherName).c_str()), 0);
    const auto before = test::Snapshot(dir_.Path());
    const FileInfo loaded = Loaded(path);
    int code = 0;
    std::shared_ptr<FolderHandle> folder = posix_.OpenFolder(dir_.Path(), code);
    ASSERT_NE(folder, nullptr);
    std::random_device random;
    try {
      PendingSave save = OpenSave(folder, "a.tvx", loaded, random, BackupPolicy{c.keep, "~", {}});
      save.Write(WriteBytes("new"));
      Commit(save);
      EXPECT_TRUE(c.converted) << "converted";
      EXPECT_EQ(dir_.Read("a.tvx"), "new");
      EXPECT_EQ(dir_.Read(c.otherName), "old");
      EXPECT_EQ(test::Snapshot(dir_.Path()).size(), before.size()) << "no further backup";
    } catch (const LeftAloneError& e) {
      EXPECT_FALSE(c.converted) << "left alone";
      EXPECT_EQ(e.Why(), LeftAloneError::Reason::SeveralLinks);
      EXPECT_EQ(test::Snapshot(dir_.Path()), before);
    }
    std::filesystem::remove_all(dir_.Path());
    std::filesystem::create_directory(dir_.Path());
  }
}

// A pipe put in the sheet's place after the run read it, before its backup is copied and it is
// replaced: never opened, and the sheet named as no regular file.
TEST_F(SafeSaveTest, ASheetSwappedForAPipeBeforeItsBackupIsCopiedIsLeftAlone) {
  const std::string path = dir_.Write("a.tvx", "old");
  test::FaultyFileSystem faulty(posix_);
  faulty.FailAlways(FsOp::Link, oscode::kOther);
  PendingSave save = OpenedSaveOfA(faulty, BackupPolicy{true, "~", {}});
  save.Write(WriteBytes("new"));
  save.Flush();
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  try {
    Place(save);
    ADD_FAILURE() << "placed";
  } catch (const LeftAloneError& e) {
    EXPECT_EQ(e.Why(), LeftAloneError::Reason::NotAFile);
    EXPECT_EQ(ProtocolLine(LeftAloneEvent("/t/a.tvx", e.Why())),
              "/t/a.tvx - не обычный файл, пропущен");
  }
  const auto left = test::Snapshot(dir_.Path());
  EXPECT_EQ(left.size(), 1u) << "nothing but the pipe";
}

// A file system that keeps no permission bits (FAT through FUSE) answers fchmod with ENOSYS: a
// sheet whose new file has its bits already is converted without the call; one whose bits would
// be lost (read-only, here) is not.
TEST_F(SafeSaveTest, AFileSystemWithoutPermissionBitsConvertsWhatLosesNothing) {
  struct Case {
    std::uint32_t mode;
    bool converted;
  };
  const Case cases[] = {{0644, true}, {0600, true}, {0444, false}};
  const int noModes = oscode::WithNative(oscode::kOther, ENOSYS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string path = dir_.Write("a.tvx", "old");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    test::FaultyFileSystem faulty(posix_);
    faulty.FailAlways(FsOp::SetMode, noModes);
    PendingSave save = OpenedSaveOfA(faulty);
    save.Write(WriteBytes("new"));
    if (c.converted) {
      Commit(save);
      EXPECT_EQ(dir_.Read("a.tvx"), "new");
      EXPECT_EQ(faulty.Calls(FsOp::SetMode), 0);
    } else {
      try {
        Commit(save);
        ADD_FAILURE() << "placed";
      } catch (const IoError& e) {
        EXPECT_EQ(e.Code(), noModes);
      }
      EXPECT_EQ(dir_.Read("a.tvx"), "old");
    }
    EXPECT_EQ(test::Snapshot(dir_.Path()).size(), 1u);
    std::filesystem::remove(path);
  }
}

// NAME_MAX leaves no room for the suffix: that sheet is left alone, nothing left behind.
TEST_F(SafeSaveTest, ASheetWhoseNameLeavesNoRoomForTheBackupsIsLeftAlone) {
  const std::string name = std::string(251, 'n') + ".tvx";
  for (const bool canLink : {true, false}) {
    SCOPED_TRACE(canLink ? "linked" : "copied");
    const std::string path = dir_.Write(name, "old");
    const auto before = test::Snapshot(dir_.Path());
    const FileInfo loaded = Loaded(path);
    test::FaultyFileSystem faulty(posix_);
    if (!canLink)
      faulty.FailAlways(FsOp::Link, oscode::kOther);
    int code = 0;
    std::shared_ptr<FolderHandle> folder = faulty.OpenFolder(dir_.Path(), code);
    ASSERT_NE(folder, nullptr);
    std::random_device random;
    PendingSave save = OpenSave(folder, name, loaded, random, BackupPolicy{true, "~", {}});
    save.Write(WriteBytes("new"));
    try {
      Commit(save);
      ADD_FAILURE() << "placed";
    } catch (const LeftAloneError& e) {
      EXPECT_EQ(e.Why(), LeftAloneError::Reason::NoRoomForBackup);
    }
    EXPECT_EQ(test::Snapshot(dir_.Path()), before);
  }
}

// Once renamed, the new content is in place; a failing folder sync means the rename may not
// survive a crash, so the file must not be reported converted.
TEST_F(SafeSaveTest, AFailingFolderSyncIsTheSavesError) {
  const std::string path = dir_.Write("a.tvx", "old");
  const FileInfo loaded = Loaded(path);
  test::FaultyFileSystem faulty(posix_);
  faulty.FailNth(FsOp::SyncFolder, 1, oscode::kOther);
  EXPECT_THROW(SaveInPlace(faulty, path, loaded, WriteBytes("new")), IoError);
  EXPECT_EQ(test::Snapshot(dir_.Path()).size(), 1u) << "no new file left behind";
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
    const char* says;  // in plain words, before the system's text and number
  };
  const Case cases[] = {
      {"someone else's file", 4321, 0, true,
       "the sheet's owner (UID 4321) cannot be kept: only a privileged user may give a file to "
       "someone else; "},
      {"own file, a group it cannot keep", 0, 8765, true,
       "the sheet's group (GID 8765) cannot be kept: the user running the conversion is not in "
       "that group; "},
      {"own file, own group", 0, 0, false, ""},
  };
  // As an unprivileged user's fchown fails, with the system's number.
  const int refusal = oscode::WithNative(oscode::kAccessDenied, EPERM);
  for (const Case& c : cases) {
    const std::string path = dir_.Write("a.tvx", "old");
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
    const auto before = test::Snapshot(dir_.Path());
    const FileInfo loaded = Loaded(path);
    test::FaultyFileSystem faulty(posix_);
    faulty.FailAlways(FsOp::SetOwner, refusal);
    if (c.refused) {
      try {
        SaveInPlace(faulty, path, loaded, WriteBytes("new"));
        ADD_FAILURE() << c.name << ": saved";
      } catch (const IoError& e) {
        EXPECT_EQ(e.Code(), refusal) << c.name;
        EXPECT_EQ(e.what(), c.says + IoError::MessageFor(refusal)) << c.name;
        EXPECT_NE(std::string(e.what()).find("(errno 1)"), std::string::npos) << e.what();
      }
      EXPECT_EQ(test::Snapshot(dir_.Path()), before) << c.name;
    } else {
      SaveInPlace(faulty, path, loaded, WriteBytes("new"));
      EXPECT_EQ(dir_.Read("a.tvx"), "new") << c.name;
    }
  }
}

}  // namespace
}  // namespace tvx
