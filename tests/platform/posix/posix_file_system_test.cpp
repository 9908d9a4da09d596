/*
 * Drives PosixFileSystem and the folder and file handles it gives out against real files in a
 * temporary folder, together with the error codes they report. A test usually goes from
 * PosixFileSystem to a folder handle, from there to a file or a further folder, and then checks
 * the outcome both through the handles and by direct system calls. Opening calls return null on
 * failure and set a code, while the others return the code, 0 for success; CodeClass reduces it to
 * the kind of failure and NativeOf recovers the errno. The file system tests share no state, as
 * they make their own TempDir and PosixFileSystem. Tests that need access lists, extended
 * attributes or an ordinary user skip themselves where these are lacking.
 */
#include "platform/posix/posix_file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/os_codes.h"
#include "platform/posix/errno_codes.h"
#include "run/safe_save.h"
#include "run/staging_folder.h"
#include "support/access_list.h"
#include "support/temp_dir.h"

namespace tvx {
namespace {

using test::AccessListText;
using test::SetAccessList;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

// The class is what the run decides by; the errno stays in the code, so the message is the
// system's own text for it, with its number.
TEST(OsCodesTest, MapsErrnoToAClassAndKeepsTheSystemsText) {
  // Several errno values share a class, so class and number are checked separately: ENOSPC and
  // EDQUOT both give kDiskFull, yet NativeOf must still tell one from the other.
  const std::pair<int, int> cases[] = {
      {ENOENT, oscode::kFileNotFound},
      {ENOTDIR, oscode::kPathNotFound},
      {EMFILE, oscode::kTooManyOpenFiles},
      {ENFILE, oscode::kTooManyOpenFiles},
      {EACCES, oscode::kAccessDenied},
      {EPERM, oscode::kAccessDenied},
      {EISDIR, oscode::kAccessDenied},
      {EROFS, oscode::kReadOnly},
      {ENOSPC, oscode::kDiskFull},
      {EDQUOT, oscode::kDiskFull},
      {EEXIST, oscode::kFileExists},
      {ENAMETOOLONG, oscode::kNameTooLong},
      {EIO, oscode::kOther},
      {ENOSYS, oscode::kOther},
      {EBUSY, oscode::kOther},
      {ELOOP, oscode::kOther},
      {EOPNOTSUPP, oscode::kOther},
      {EBADF, oscode::kOther},
  };
  for (const auto& [err, codeClass] : cases) {
    const int code = oscode::FromErrno(err);
    EXPECT_EQ(oscode::CodeClass(code), codeClass) << "errno " << err;
    EXPECT_EQ(oscode::NativeOf(code), err);
    const std::string message = IoError::MessageFor(code);
    // On Linux ENOENT is 2, so its message reads "No such file or directory (errno 2)". The
    // exception built from the same code must carry the identical text.
    EXPECT_EQ(message, std::string(std::strerror(err)) + " (errno " + std::to_string(err) + ")");
    EXPECT_EQ(IoError(code).what(), message);
    EXPECT_EQ(IoError(code).Code(), code);
  }
  // Errno 0 means no failure and must map to kOk, not fall into kOther with the values the table
  // does not name.
  EXPECT_EQ(oscode::FromErrno(0), oscode::kOk);
  EXPECT_THAT(IoError::MessageFor(oscode::FromErrno(EIO)), Not(HasSubstr("1117")));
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
  // The system's open() gives ENOENT both for a missing file and for a missing folder on the way
  // to it, yet the first two rows expect 2 and 3, so the errno alone cannot settle the class. The
  // name of 300 letters exceeds the 255 bytes Linux file systems commonly allow, and the last path
  // has no folder part, so the current folder is the one that counts.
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
    int code = -1;
    // Linux lets a folder be opened for reading and refuses it only for writing, with EISDIR. Both
    // rows for "folder" still expect 5, so the reading side has to find out what it opened.
    auto file = c.write ? fs.OpenWrite(c.path, code) : fs.OpenRead(c.path, code);
    EXPECT_EQ(file, nullptr) << c.path;
    EXPECT_EQ(oscode::CodeClass(code), c.code) << c.path;
  }
}

TEST(PosixFileSystemTest, APipeOrDeviceIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string pipe = dir.Join("pipe.tvx");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  PosixFileSystem fs;
  for (const std::string& path : {pipe, std::string("/dev/null")}) {
    int code = -1;
    EXPECT_EQ(fs.OpenRead(path, code), nullptr) << path;  // would block on a pipe with no writer
    // The null device opens and reads without trouble, so this refusal must come from looking at
    // the kind of file rather than from a failed open. The whole code is compared here, not just
    // its class.
    EXPECT_EQ(code, 5) << path;
  }
}

TEST(PosixFileSystemTest, WritesTruncatesAndReadsBack) {
  TempDir dir;
  // These 28 bytes are longer than the 5 written below. If OpenWrite did not truncate, the file
  // would read back as the new line followed by 23 old bytes.
  const std::string path = dir.Write("a.tvx", "old contents that are longer");
  PosixFileSystem fs;
  // Starting from -1 shows that a successful open sets the code to 0 itself instead of leaving the
  // caller's old value in place.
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
  // The end of the file is not an error: the read succeeds and reports 0 bytes, which is how a
  // reading loop knows to stop.
  EXPECT_EQ(in->Read(buffer, sizeof buffer, got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(in->Close(), 0);
}

TEST(PosixFileSystemTest, CreateNewIsExclusiveFollowsNoLinkAndSetsTheExactMode) {
  TempDir dir;
  dir.Write("taken.tvx", "x");
  // The link's target does not exist. A create that followed the link would therefore succeed and
  // leave elsewhere.tvx behind, which is looked for after the refusals.
  ASSERT_EQ(::symlink(dir.Join("elsewhere.tvx").c_str(), dir.Join("link.tvx").c_str()), 0);
  PosixFileSystem fs;
  int code = -1;
  auto folder = fs.OpenFolder(dir.Path(), code);
  ASSERT_NE(folder, nullptr);
  // This mask would turn a plain create with 0644 into 0600, so finding 0644 afterwards proves the
  // mode is set regardless of the mask. The mask belongs to the whole process, so it is put back
  // before any check can leave the test.
  const mode_t oldMask = ::umask(077);
  auto file = folder->CreateNew("new.tvx", 0644, code);
  ::umask(oldMask);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Close(), 0);
  FileInfo info;
  ASSERT_EQ(folder->Stat("new.tvx", info), 0);
  EXPECT_EQ(info.Mode, 0644u);
  EXPECT_TRUE(info.IsRegular);

  // CreateNew takes the name of an entry directly in its folder: a name with a slash, or the
  // parent folder's name, is answered with 3. A name already in use gives 80, even when the file
  // was made through this same handle.
  const std::pair<const char*, int> refused[] = {
      {"new.tvx", 80},    {"taken.tvx", 80}, {"link.tvx", 80},  // a link is never followed
      {"sub/new.tvx", 3}, {"..", 3},
  };
  for (const auto& [name, expected] : refused) {
    EXPECT_EQ(folder->CreateNew(name, 0644, code), nullptr) << name;
    EXPECT_EQ(oscode::CodeClass(code), expected) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Join("elsewhere.tvx")));
  EXPECT_EQ(fs.OpenFolder(dir.Join("taken.tvx"), code), nullptr);
  EXPECT_EQ(oscode::CodeClass(code), 3);
}

TEST(PosixFileSystemTest, AFolderOpensOnlyRegularFilesAndNoLinks) {
  TempDir dir;
  dir.Write("a.tvx", "abc");
  dir.MakeFolder("sub");
  ASSERT_EQ(::symlink(dir.Join("a.tvx").c_str(), dir.Join("link.tvx").c_str()), 0);
  PosixFileSystem fs;
  int code = -1;
  auto folder = fs.OpenFolder(dir.Path(), code);
  ASSERT_NE(folder, nullptr);
  auto file = folder->OpenRead("a.tvx", code);
  ASSERT_NE(file, nullptr);
  char buffer[8];
  std::size_t got = 0;
  EXPECT_EQ(file->Read(buffer, sizeof buffer, got), 0);
  EXPECT_EQ(std::string(buffer, got), "abc");
  // The link points to a.tvx, which has just opened without trouble, so only a refusal to follow
  // links explains the failure. A folder is refused with the same class.
  for (const char* name : {"link.tvx", "sub"}) {
    EXPECT_EQ(folder->OpenRead(name, code), nullptr) << name;
    EXPECT_EQ(oscode::CodeClass(code), 5) << name;
  }
  EXPECT_EQ(folder->OpenRead("missing.tvx", code), nullptr);
  EXPECT_EQ(oscode::CodeClass(code), 2);
  FileInfo info;
  ASSERT_EQ(folder->Stat("link.tvx", info), 0);
  EXPECT_TRUE(info.IsLink);
}

// A folder is listed, and the folders in it opened, through its handle: entries come with their
// types, a link is read, never followed, and a handle keeps its folder through a rename.
TEST(PosixFileSystemTest, FolderHandleListsOpensFoldersAndReadsLinksWithoutFollowing) {
  TempDir dir;
  dir.Write("list/a.tvx", "");
  dir.MakeFolder("list/sub");
  ASSERT_EQ(::symlink("../elsewhere", dir.Join("list/link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.Join("list/pipe.tvx").c_str(), 0600), 0);
  PosixFileSystem fs;
  int code = -1;
  auto folder = fs.OpenFolder(dir.Join("list"), code);
  ASSERT_NE(folder, nullptr);
  // The stale entry shows that List replaces what the vector held instead of adding to it. If it
  // stayed, the comparison below would find a fifth name.
  std::vector<FolderEntry> entries = {{"stale", EntryType::Unknown}};
  for (int pass = 0; pass < 2; ++pass) {  // a second listing starts from the beginning again
    ASSERT_EQ(folder->List(entries), 0);
    // The system returns entries in no promised order, so they are sorted into a map before
    // comparing. The expected set also shows that the folder's entries for itself and its parent
    // are left out.
    std::map<std::string, EntryType> types;
    for (const FolderEntry& entry : entries)
      types[entry.Name] = entry.Type;
    EXPECT_EQ(types, (std::map<std::string, EntryType>{{"a.tvx", EntryType::Regular},
                                                       {"link", EntryType::Link},
                                                       {"pipe.tvx", EntryType::Other},
                                                       {"sub", EntryType::Folder}}));
  }
  std::string target;
  // The target comes back exactly as stored, relative and unresolved, although nothing exists at
  // that place.
  ASSERT_EQ(folder->ReadLink("link", target), 0);
  EXPECT_EQ(target, "../elsewhere");
  EXPECT_EQ(folder->OpenFolder("link", code), nullptr);
  EXPECT_EQ(oscode::CodeClass(code), 3) << "a link is refused";
  EXPECT_EQ(folder->OpenFolder("a.tvx", code), nullptr);
  EXPECT_EQ(oscode::CodeClass(code), 3);
  // A missing name gives 2, while a link or a file where a folder is wanted gives 3, so a caller
  // can tell "not there" from "not a folder".
  EXPECT_EQ(folder->OpenFolder("none", code), nullptr);
  EXPECT_EQ(oscode::CodeClass(code), 2);
  EXPECT_EQ(folder->OpenRead("pipe.tvx", code), nullptr);
  EXPECT_EQ(code, 5) << "a pipe is not waited for";

  auto sub = folder->OpenFolder("sub", code);
  ASSERT_NE(sub, nullptr);
  FileInfo before;
  ASSERT_EQ(sub->StatFolder(before), 0);
  EXPECT_TRUE(before.IsFolder);
  // The rename happens behind the open handle's back. A handle that remembered its path would now
  // fail or reach the wrong place; this one must report the same identity and create "made" under
  // the new name.
  ASSERT_EQ(::rename(dir.Join("list/sub").c_str(), dir.Join("moved").c_str()), 0);
  FileInfo after;
  ASSERT_EQ(sub->StatFolder(after), 0);
  EXPECT_TRUE(SameIdentity(before, after));
  ASSERT_NE(sub->CreateNew("made", 0600, code), nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir.Join("moved/made")));
}

TEST(PosixFileSystemTest, MetadataGoesThroughTheHandleAndNamesThroughTheFolder) {
  TempDir dir;
  const std::string path = dir.Write("t.tvx", "abc");
  PosixFileSystem fs;
  int code = -1;
  auto folder = fs.OpenFolder(dir.Path(), code);
  ASSERT_NE(folder, nullptr);
  auto file = folder->OpenRead("t.tvx", code);
  ASSERT_NE(file, nullptr);
  // The odd nanoseconds make rounding visible: a time set or read back in whole seconds or
  // microseconds would fail the comparisons below.
  const timespec access{1000000000, 123456789};
  const timespec write{1283299200, 987654321};
  ASSERT_EQ(file->SetTimes(access, write), 0);
  ASSERT_EQ(file->SetOwner(kUnchangedId, kUnchangedId), 0);  // before the mode: it may clear set-ID
  ASSERT_EQ(file->SetMode(04755), 0);
  FileInfo info;
  ASSERT_EQ(file->Stat(info), 0);
  EXPECT_EQ(info.WriteTime.tv_sec, write.tv_sec);
  EXPECT_EQ(info.WriteTime.tv_nsec, write.tv_nsec);
  EXPECT_EQ(info.AccessTime.tv_nsec, access.tv_nsec);
  EXPECT_EQ(info.Mode, 04755u);
  EXPECT_EQ(info.Size, 3);
  EXPECT_EQ(info.Links, 1u);
  FileInfo byName;
  ASSERT_EQ(fs.Stat(path, byName), 0);
  // The same file asked about through its handle and by its path must compare as unchanged, or a
  // caller checking for interference would see changes nobody made.
  EXPECT_TRUE(SameFileUnchanged(info, byName));

  ASSERT_EQ(::link(path.c_str(), dir.Join("second.tvx").c_str()), 0);
  ASSERT_EQ(file->Stat(info), 0);
  EXPECT_EQ(info.Links, 2u);
  EXPECT_FALSE(SameFileUnchanged(byName, info));  // a new name changes the file's change time

  ASSERT_EQ(::symlink(path.c_str(), dir.Join("link.tvx").c_str()), 0);
  // Asked through its folder, the link itself is described; asked by path through the file system,
  // as two lines further down, the link is followed to the file.
  ASSERT_EQ(folder->Stat("link.tvx", info), 0);
  EXPECT_TRUE(info.IsLink);
  ASSERT_EQ(fs.Stat(dir.Join("link.tvx"), info), 0);
  EXPECT_FALSE(info.IsLink);
  std::string resolved;
  ASSERT_EQ(fs.RealPath(dir.Join("link.tvx"), resolved), 0);
  std::string real;
  // The plain path is resolved too, because the temporary folder may itself lie behind a link.
  // Comparing with the unresolved path could then fail for no fault of RealPath.
  ASSERT_EQ(fs.RealPath(path, real), 0);
  EXPECT_EQ(resolved, real);

  EXPECT_EQ(folder->Rename("t.tvx", "u.tvx"), 0);
  EXPECT_EQ(oscode::CodeClass(folder->Rename("t.tvx", "v.tvx")), 2);
  // The new name must lie in the same folder too: one with a slash is answered with 3, and u.tvx
  // stays where it is for the removal below.
  EXPECT_EQ(folder->Rename("u.tvx", "none/v.tvx"), 3);
  EXPECT_EQ(folder->Sync(), 0);
  EXPECT_EQ(folder->Remove("u.tvx"), 0);
  EXPECT_EQ(oscode::CodeClass(folder->Remove("u.tvx")), 2);
  EXPECT_EQ(oscode::CodeClass(fs.Stat(dir.Join("u.tvx"), info)), 2);
}

// The access control list and the extended attributes of one file copied onto another, as a
// replaced sheet keeps them. Skipped where the file system of the temporary folder holds neither.
TEST(PosixFileSystemTest, CopiesTheAccessControlListAndExtendedAttributes) {
  TempDir dir;
  const std::string original = dir.Write("o.tvx", "old");
  const std::string copy = dir.Write("c.tvx", "new");
  // With 0600 to start from, the 0660 found at the end must come from the copied list: rw- for the
  // owner, the mask's rw- in the group bits, nothing for others. The group's own entry is only
  // r--, which would have given 0640.
  ASSERT_EQ(::chmod(copy.c_str(), 0600), 0);
  if (const int error = SetAccessList(original, "u::rw-,u:nobody:rw-,g::r--,m::rw-,o::---"))
    GTEST_SKIP() << "no access control lists here: " << std::strerror(error);
  if (::setxattr(original.c_str(), "user.note", "kept", 4, 0) != 0)
    GTEST_SKIP() << "no extended attributes here: " << std::strerror(errno);

  PosixFileSystem fs;
  int code = -1;
  auto from = fs.OpenRead(original, code);
  // The receiving file is opened for reading as well: CopyAccessFrom changes its permissions and
  // attributes, not its contents.
  auto to = fs.OpenRead(copy, code);
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);
  ASSERT_EQ(to->CopyAccessFrom(*from), 0);

  EXPECT_EQ(AccessListText(copy), "user::rw-,user:nobody:rw-,group::r--,mask::rw-,other::---");
  // The attribute is stored as 4 bytes without a terminator, so the zeros here are what end the
  // string for the comparison below.
  char value[16] = {};
  EXPECT_EQ(::getxattr(copy.c_str(), "user.note", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);  // the group bits hold the mask, as on the original
}

// A new file that took a list from its folder's default one must not keep it when the original
// has none: it gets the original's permissions and nothing more.
TEST(PosixFileSystemTest, ListOnlyOnTheCopyIsReplacedByTheOriginalsMode) {
  TempDir dir;
  const std::string original = dir.Write("o.tvx", "old");
  const std::string copy = dir.Write("c.tvx", "new");
  ASSERT_EQ(::chmod(original.c_str(), 0640), 0);
  if (const int error = SetAccessList(copy, "u::rw-,u:nobody:rw-,g::r--,m::rw-,o::r--"))
    GTEST_SKIP() << "no access control lists here: " << std::strerror(error);

  PosixFileSystem fs;
  int code = -1;
  auto from = fs.OpenRead(original, code);
  auto to = fs.OpenRead(copy, code);
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);
  ASSERT_EQ(to->CopyAccessFrom(*from), 0);

  // The library answers 0 when a file has nothing beyond its ordinary permission bits, 1 when it
  // has a longer list and -1 on failure, so 0 also rules out a failed query.
  EXPECT_EQ(::acl_extended_file(copy.c_str()), 0);
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A failed copy of a sheet's attributes says which step failed, reading the original's or giving
// them to the new file, and keeps the system's own number and words for why.
TEST(PosixFileSystemTest, AFailedCopyOfAttributesNamesTheStepAndKeepsTheSystemsReason) {
  TempDir dir;
  const std::string original = dir.Write("o.tvx", "old");
  const std::string copy = dir.Write("c.tvx", "new");
  if (::setxattr(original.c_str(), "user.note", "kept", 4, 0) != 0)
    GTEST_SKIP() << "no extended attributes here: " << std::strerror(errno);
  PosixFileSystem fs;
  int code = -1;

  // An original that cannot be listed (here closed) is not taken to have none.
  auto unlisted = fs.OpenRead(original, code);
  auto to = fs.OpenRead(copy, code);
  ASSERT_NE(unlisted, nullptr);
  ASSERT_NE(to, nullptr);
  ASSERT_EQ(unlisted->Close(), 0);
  code = to->CopyAccessFrom(*unlisted);
  EXPECT_EQ(oscode::CodeClass(code), oscode::kAttributesUnread);
  // Both halves of this test end in the same EBADF, so the class alone tells whether reading the
  // original or writing the new file went wrong.
  EXPECT_EQ(oscode::NativeOf(code), EBADF);
  EXPECT_EQ(IoError::MessageFor(code),
            "the sheet's extended attributes (access list) cannot be read; " +
                std::string(std::strerror(EBADF)) + " (errno " + std::to_string(EBADF) + ")");

  // A new file that cannot take them (here closed).
  auto from = fs.OpenRead(original, code);
  auto closed = fs.OpenRead(copy, code);
  ASSERT_NE(from, nullptr);
  ASSERT_NE(closed, nullptr);
  ASSERT_EQ(closed->Close(), 0);
  // The original is open and readable this time, so the failure can only fall on the receiving
  // side.
  code = closed->CopyAccessFrom(*from);
  EXPECT_EQ(oscode::CodeClass(code), oscode::kAttributesNotCopied);
  EXPECT_EQ(oscode::NativeOf(code), EBADF);
  EXPECT_EQ(IoError::MessageFor(code),
            "the sheet's extended attributes (access list) cannot be copied to its new file; " +
                std::string(std::strerror(EBADF)) + " (errno " + std::to_string(EBADF) + ")");
}

// A save whose original's attributes cannot be listed (here its handle is closed) fails at once,
// naming that step, before it makes anything beside the sheet.
TEST(PosixFileSystemTest, ASaveWhoseOriginalsAttributesCannotBeListedMakesNothing) {
  TempDir dir;
  dir.Write("a.tvx", "old");
  PosixFileSystem fs;
  int code = -1;
  std::shared_ptr<FolderHandle> folder = fs.OpenFolder(dir.Path(), code);
  ASSERT_NE(folder, nullptr);
  std::unique_ptr<FileHandle> original = folder->OpenRead("a.tvx", code);
  ASSERT_NE(original, nullptr);
  FileInfo loaded;
  // Taken before the handle is closed, since the save needs to know the sheet as it was loaded and
  // a closed handle could no longer tell.
  ASSERT_EQ(original->Stat(loaded), 0);
  ASSERT_EQ(original->Close(), 0);
  std::random_device random;
  StagingFolders staging;
  try {
    OpenSave(folder, "a.tvx", std::move(original), loaded, random, {}, {}, &staging);
    ADD_FAILURE() << "saved";
  } catch (const IoError& e) {
    EXPECT_EQ(oscode::CodeClass(e.Code()), oscode::kAttributesUnread);
    EXPECT_EQ(oscode::NativeOf(e.Code()), EBADF);
  }
  // The listing includes names that begin with a dot, so a staging folder or new file left behind
  // would show. The staging object is still alive here, so its destructor has not had a chance to
  // tidy up first.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    left.push_back(entry.path().filename().string());
  EXPECT_THAT(left, ::testing::ElementsAre("a.tvx"));
}

TEST(PosixFileSystemTest, UnreadableFileIsDeniedForOrdinaryUsers) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "permission bits do not bind root";
  TempDir dir;
  const std::string path = dir.Write("locked.tvx", "x");
  // Mode 0 takes the read permission from the owner too, so the open is refused even to the user
  // who made the file.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  PosixFileSystem fs;
  int code = -1;
  EXPECT_EQ(fs.OpenRead(path, code), nullptr);
  EXPECT_EQ(code, 5);
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// A staging folder is the owner's alone and usable whatever the file mode mask; the exchange of
// two names is refused where the file system has none, here offered; a fresh look sees what a
// look by name sees on a local disk; an empty folder is removed, one with a file is not.
TEST(PosixFileSystemTest, StagingCallsOnALocalDisk) {
  // The second mask also removes the owner's write permission: a folder made with 0700 under 0277
  // alone would come out as 0500, and an ordinary user could not create files in it. The 0700
  // expected below must therefore be set explicitly.
  for (const mode_t mask : {022, 0277}) {
    SCOPED_TRACE(mask);
    const mode_t was = ::umask(mask);
    test::TempDir dir;
    dir.Write("a.tvx", "sheet");
    PosixFileSystem files;
    int code = 0;
    auto folder = files.OpenFolder(dir.Path(), code);
    ASSERT_NE(folder, nullptr);
    auto staging = folder->CreatePrivateFolder(".s", code);
    ::umask(was);
    ASSERT_NE(staging, nullptr) << code;
    struct stat st {};
    ASSERT_EQ(::stat(dir.Join(".s").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // A second folder of the same name must be refused, not reused. If the call did return a
    // handle, 0 is compared instead of the code, so the check fails rather than passing on a
    // leftover value.
    EXPECT_EQ(oscode::CodeClass(folder->CreatePrivateFolder(".s", code) == nullptr ? code : 0),
              oscode::kFileExists);
    auto file = staging->CreateNew("n", 0600, code);
    ASSERT_NE(file, nullptr) << code;
    ASSERT_EQ(file->Write("new", 3), 0);
    ASSERT_EQ(file->Close(), 0);
    // Both names exist before and after the exchange: the new text appears as a.tvx in one step,
    // and the old sheet is kept in the staging folder as n.
    EXPECT_EQ(folder->ExchangeWith(*staging, "n", "a.tvx"), 0);
    EXPECT_EQ(dir.Read("a.tvx"), "new");
    EXPECT_EQ(dir.Read(".s/n"), "sheet");
    FileInfo byName;
    FileInfo fresh;
    ASSERT_EQ(folder->Stat("a.tvx", byName), 0);
    ASSERT_EQ(folder->StatFresh("a.tvx", fresh), 0);
    EXPECT_TRUE(SameFileUnchanged(byName, fresh));
    EXPECT_EQ(fresh.Size, 3);
    EXPECT_NE(folder->RemoveFolder(".s"), 0) << "not empty";
    // Moving the old sheet out empties the staging folder, so the removal refused just above can
    // succeed below.
    EXPECT_EQ(folder->MoveIn(*staging, "n", "b.tvx"), 0);
    EXPECT_EQ(dir.Read("b.tvx"), "sheet");
    staging.reset();
    EXPECT_EQ(folder->RemoveFolder(".s"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Join(".s")));
  }
}

}  // namespace
}  // namespace tvx
