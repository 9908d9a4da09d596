/*
 * Runs the POSIX file system against real files in a temporary folder and checks that errno values
 * reach callers as small numeric codes, with 0 for success. Opening calls return a handle, or null
 * with the code in an out parameter; the other calls return the code itself. Each test builds its
 * own folder and file system, so the tests share no state and can run in any order.
 */
#include "platform/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/os_codes.h"
#include "platform/errno_codes.h"
#include "support/temp_dir.h"

namespace tvx {
namespace {

using test::TempDir;

// Several errno values fold into one code, and ones without a closer match, such as EIO, EBUSY and
// ELOOP, end up as 1117.
TEST(OsCodesTest, MapsErrnoToTheTextFileCodes) {
  const std::pair<int, int> cases[] = {
      {0, 0},        {ENOENT, 2},  {ENOTDIR, 3},        {EMFILE, 4}, {ENFILE, 4},
      {EACCES, 5},   {EPERM, 5},   {EROFS, 5},          {EISDIR, 5}, {ENOSPC, 112},
      {EDQUOT, 112}, {EEXIST, 80}, {ENAMETOOLONG, 206}, {EIO, 1117}, {EBUSY, 1117},
      {ELOOP, 1117},
  };
  for (const auto& [err, code] : cases)
    EXPECT_EQ(oscode::FromErrno(err), code) << "errno " << err;
}

TEST(PosixFileSystemTest, OpenFailuresGiveTheCodesOfTheMessageTable) {
  TempDir dir;
  dir.Write("file.tvx", "x");
  dir.MakeFolder("folder");
  PosixFileSystem fs;
  struct Case {
    std::string path;
    bool write;
    int code;
  };
  // A missing name and a missing folder on the way both raise ENOENT, yet the first must give 2
  // and the second 3, so errno alone cannot decide. The 300-character name is over the usual limit
  // of 255 bytes for one name.
  const Case cases[] = {
      {dir.Join("missing.tvx"), false, 2},
      {dir.Join("no/such/folder/file.tvx"), false, 3},
      {dir.Join("no/file.tvx"), true, 3},
      {dir.Join("file.tvx/inner.tvx"), false, 3},  // a file where a folder should be
      {dir.Join("folder"), false, 5},
      {dir.Join("folder"), true, 5},
      {dir.Join(std::string(300, 'n')), false, 206},
      {"missing-in-current-folder.tvx", false, 2},
  };
  for (const Case& c : cases) {
    // No case expects -1, so a call that fails without setting the code is caught.
    int code = -1;
    auto file = c.write ? fs.OpenWrite(c.path, code) : fs.OpenRead(c.path, code);
    EXPECT_EQ(file, nullptr) << c.path;
    EXPECT_EQ(code, c.code) << c.path;
  }
}

TEST(PosixFileSystemTest, APipeOrDeviceIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string pipe = dir.Join("pipe.tvx");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  PosixFileSystem fs;
  // Opening /dev/null would normally succeed, so its refusal has to come from the file's type.
  for (const std::string& path : {pipe, std::string("/dev/null")}) {
    int code = -1;
    EXPECT_EQ(fs.OpenRead(path, code), nullptr) << path;  // would block on a pipe with no writer
    EXPECT_EQ(code, 5) << path;
  }
}

TEST(PosixFileSystemTest, WritesTruncatesAndReadsBack) {
  TempDir dir;
  // These 28 bytes outnumber the 5 written below; without truncation the last 23 would still
  // follow the new text.
  const std::string path = dir.Write("a.tvx", "old contents that are longer");
  PosixFileSystem fs;
  int code = -1;
  auto out = fs.OpenWrite(path, code);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out->Write("new\r\n", 5), 0);
  EXPECT_EQ(out->Sync(), 0);
  EXPECT_EQ(out->Close(), 0);
  EXPECT_EQ(dir.Read("a.tvx"), "new\r\n");

  auto in = fs.OpenRead(path, code);
  ASSERT_NE(in, nullptr);
  char buffer[16];
  std::size_t got = 0;
  EXPECT_EQ(in->Read(buffer, sizeof buffer, got), 0);
  EXPECT_EQ(std::string(buffer, got), "new\r\n");
  // The end of the file is a successful read of zero bytes, not an error code.
  EXPECT_EQ(in->Read(buffer, sizeof buffer, got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(in->Close(), 0);
}

TEST(PosixFileSystemTest, CreateNewIsExclusiveAndSetsTheExactMode) {
  TempDir dir;
  PosixFileSystem fs;
  // Under this mask a plain create with 0644 would yield 0600, so the mode must be set regardless
  // of the mask. The mask belongs to the whole process and is put back before the first assertion
  // that could leave the test.
  const mode_t oldMask = ::umask(077);
  int code = -1;
  auto file = fs.CreateNew(dir.Join("new.tvx"), 0644, code);
  ::umask(oldMask);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Close(), 0);
  FileInfo info;
  ASSERT_EQ(fs.Stat(dir.Join("new.tvx"), info), 0);
  EXPECT_EQ(info.Mode, 0644u);
  EXPECT_FALSE(info.IsFolder);

  EXPECT_EQ(fs.CreateNew(dir.Join("new.tvx"), 0644, code), nullptr);
  EXPECT_EQ(code, 80);
  EXPECT_EQ(fs.CreateNew(dir.Join("gone/new.tvx"), 0644, code), nullptr);
  EXPECT_EQ(code, 3);
}

TEST(PosixFileSystemTest, ListsEveryEntryButTheDotEntries) {
  TempDir dir;
  dir.Write("list/a.tvx", "");
  dir.Write("list/B.TVX", "");
  dir.MakeFolder("list/sub");
  PosixFileSystem fs;
  // The leftover name must vanish: a listing replaces the vector's contents instead of adding to
  // them.
  std::vector<std::string> names = {"stale"};
  ASSERT_EQ(fs.ListFolder(dir.Join("list"), names), 0);
  // Folder entries come in no fixed order. Sorting by bytes puts the capital "B.TVX" ahead of
  // "a.tvx".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.TVX", "a.tvx", "sub"}));
  EXPECT_EQ(fs.ListFolder(dir.Join("none"), names), 2);
  EXPECT_EQ(fs.ListFolder(dir.Join("none/deeper"), names), 3);
}

TEST(PosixFileSystemTest, TimesModesLinksRenameAndRemove) {
  TempDir dir;
  const std::string path = dir.Write("t.tvx", "abc");
  PosixFileSystem fs;
  // Nanoseconds that are not round show up any loss of precision on the way to the file and back.
  const timespec access{1000000000, 123456789};
  const timespec write{1283299200, 987654321};
  ASSERT_EQ(fs.SetTimes(path, access, write), 0);
  ASSERT_EQ(fs.SetMode(path, 0444), 0);
  FileInfo info;
  ASSERT_EQ(fs.Stat(path, info), 0);
  EXPECT_EQ(info.WriteTime.tv_sec, write.tv_sec);
  EXPECT_EQ(info.WriteTime.tv_nsec, write.tv_nsec);
  EXPECT_EQ(info.AccessTime.tv_nsec, access.tv_nsec);
  EXPECT_EQ(info.Mode, 0444u);
  EXPECT_EQ(info.Size, 3);

  ASSERT_EQ(::symlink(path.c_str(), dir.Join("link.tvx").c_str()), 0);
  ASSERT_EQ(fs.Lstat(dir.Join("link.tvx"), info), 0);
  EXPECT_TRUE(info.IsLink);
  ASSERT_EQ(fs.Stat(dir.Join("link.tvx"), info), 0);
  EXPECT_FALSE(info.IsLink);
  std::string resolved;
  ASSERT_EQ(fs.RealPath(dir.Join("link.tvx"), resolved), 0);
  // The plain path is resolved as well, since the temporary folder may itself lie behind a link.
  std::string real;
  ASSERT_EQ(fs.RealPath(path, real), 0);
  EXPECT_EQ(resolved, real);

  EXPECT_EQ(fs.Rename(path, dir.Join("u.tvx")), 0);
  // The source moved away in the rename above, hence 2; on the next line the source exists but the
  // target's folder does not, hence 3.
  EXPECT_EQ(fs.Rename(path, dir.Join("v.tvx")), 2);
  EXPECT_EQ(fs.Rename(dir.Join("u.tvx"), dir.Join("none/v.tvx")), 3);
  EXPECT_EQ(fs.SyncFolder(dir.Path()), 0);
  EXPECT_EQ(fs.Remove(dir.Join("u.tvx")), 0);
  EXPECT_EQ(fs.Remove(dir.Join("u.tvx")), 2);
  EXPECT_EQ(fs.Stat(dir.Join("u.tvx"), info), 2);
}

TEST(PosixFileSystemTest, UnreadableFileIsDeniedForOrdinaryUsers) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "permission bits do not bind root";
  TempDir dir;
  const std::string path = dir.Write("locked.tvx", "x");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  PosixFileSystem fs;
  int code = -1;
  EXPECT_EQ(fs.OpenRead(path, code), nullptr);
  EXPECT_EQ(code, 5);
}

}  // namespace
}  // namespace tvx
