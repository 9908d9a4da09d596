/*
 * Puts one table of small calls to a real temporary folder and to the same tree in memory and
 * expects the same answer from both, then checks on the memory side alone what a code cannot show:
 * bytes, the order of names, times, links, open handles and snapshots. Each table case builds a
 * new pair of trees, so a rename or removal in one case cannot change the next. The helpers at the
 * top reduce an opening call to one number and give -1, which no case expects, when handle and
 * code disagree.
 */
#include "support/memory_file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/os_codes.h"
#include "support/native_file_system.h"
#include "support/temp_dir.h"

namespace tvx::test {
namespace {

using ::testing::ElementsAre;

// Takes OpenRead or OpenWrite as a member pointer, so one helper serves both. The handle is gone
// when this returns; a file that the opening made stays in the tree.
int OpenCode(std::unique_ptr<FileHandle> (FileSystem::*open)(const std::string&, int&),
             FileSystem& fs, const std::string& path) {
  int code = -1;
  const std::unique_ptr<FileHandle> file = (fs.*open)(path, code);
  // A handle must come with kOk and a null pointer with a failure: null with kOk compares false
  // with true and gives -1. Because `code` starts at -1, a call that never sets it gives -1 as
  // well.
  return (file != nullptr) == (code == oscode::kOk) ? code : -1;
}

// Calls a folder handle of `folder`; the code of opening the folder when that fails.
int InFolder(FileSystem& fs, const std::string& folder,
             const std::function<int(FolderHandle&)>& call) {
  int code = -1;
  const std::unique_ptr<FolderHandle> handle = fs.OpenFolder(folder, code);
  if ((handle != nullptr) != (code == oscode::kOk))
    return -1;
  // The handle lives only until `call` returns, so `call` must not keep the reference. When the
  // folder cannot be opened, `call` does not run and the case sees the code of the opening.
  return handle != nullptr ? call(*handle) : code;
}

int CreateCode(FolderHandle& folder, const std::string& name) {
  int code = -1;
  // Only the handle goes away on return; the new file, still empty, keeps its name in the folder.
  const std::unique_ptr<FileHandle> file = folder.CreateNew(name, 0644, code);
  return (file != nullptr) == (code == oscode::kOk) ? code : -1;
}

int OpenInCode(FolderHandle& folder, const std::string& name) {
  int code = -1;
  const std::unique_ptr<FileHandle> file = folder.OpenRead(name, code);
  return (file != nullptr) == (code == oscode::kOk) ? code : -1;
}

// Opens a file through its folder, as the in-place save does.
std::unique_ptr<FileHandle> OpenIn(FileSystem& fs, const std::string& folder,
                                   const std::string& name) {
  int code = -1;
  // The folder handle ends with this function while the file handle is returned, so the tests that
  // use it also need a file handle to work without its folder's. The code is dropped: a failure
  // shows only as null.
  auto handle = fs.OpenFolder(folder, code);
  return handle != nullptr ? handle->OpenRead(name, code) : nullptr;
}

std::string ReadAll(FileHandle& file) {
  std::string bytes;
  // A buffer this small makes the loop read in pieces: "second" comes as 4 bytes, then 2, and a
  // read of 0 ends it. A failing read ends it too, and the bytes so far are returned.
  char buffer[4];
  std::size_t got = 0;
  while (file.Read(buffer, sizeof buffer, got) == oscode::kOk && got > 0)
    bytes.append(buffer, got);
  return bytes;
}

// The same small tree in a temporary folder and in memory:
// d/a.tvx ("abc"), d/sub/inner.tvx, d/empty/, and the links d/link.tvx -> a.tvx,
// d/gone.tvx -> missing.tvx (dangling), d/loop -> loop, d/to-sub -> sub.
class BothFileSystems {
 public:
  BothFileSystems() {
    File("d/a.tvx", "abc");
    File("d/sub/inner.tvx", "x");
    disk_.MakeFolder("d/empty");
    memory_.AddFolder("/d/empty");
    // The first element names std::pair to give the list its type; the others are converted to it.
    for (const auto& [link, target] : {std::pair{"d/link.tvx", "a.tvx"},
                                       {"d/gone.tvx", "missing.tvx"},
                                       {"d/loop", "loop"},
                                       {"d/to-sub", "sub"}}) {
      // The argument orders differ: create_symlink takes the target first, AddLink the link. The
      // targets are relative, so the same text means the same in both trees, wherever the
      // temporary folder lies.
      std::filesystem::create_symlink(target, disk_.Join(link));
      memory_.AddLink(std::string("/") + link, target);
    }
  }
  test::NativeFileSystem& Disk() { return posix_; }
  std::string DiskRoot() const { return disk_.Path(); }
  MemoryFileSystem& Memory() { return memory_; }

 private:
  void File(const std::string& path, const std::string& bytes) {
    disk_.Write(path, bytes);
    memory_.AddFile("/" + path, bytes);
  }

  TempDir disk_;
  test::NativeFileSystem posix_;
  MemoryFileSystem memory_;
};

// Each case runs on the disk and in memory: the fake must answer as the real one does.
TEST(MemoryFileSystemTest, EveryCallGivesTheCodeOfTheRealFileSystem) {
#ifdef _WIN32
  // The fake follows POSIX, and its cases set up symbolic links, which wine cannot make.
  GTEST_SKIP() << "the memory file system answers as the POSIX one";
#endif
  using Call = std::function<int(FileSystem&, const std::string& d)>;
  // One row of the table: `code` is expected from both file systems, and `call` gets the path of
  // the folder d with its final slash, so a tail such as "a.tvx" is appended as it is.
  struct Case {
    const char* name;
    int code;
    Call call;
  };
  // The makers of calls return a lambda that outlives them, so it holds its own copy of the tail;
  // a reference would dangle by the time the table is run.
  const auto openRead = [](const std::string& tail) {
    return [tail](FileSystem& fs, const std::string& d) {
      return OpenCode(&FileSystem::OpenRead, fs, d + tail);
    };
  };
  const auto openWrite = [](const std::string& tail) {
    return [tail](FileSystem& fs, const std::string& d) {
      return OpenCode(&FileSystem::OpenWrite, fs, d + tail);
    };
  };
  const auto createNew = [](const std::string& name) {
    return [name](FileSystem& fs, const std::string& d) {
      // The inner lambda may capture by reference, since InFolder runs it before returning. The
      // path "/d/" is opened as the folder, and only the bare name goes to its handle.
      return InFolder(fs, d, [&](FolderHandle& f) { return CreateCode(f, name); });
    };
  };
  const auto openIn = [](const std::string& name) {
    return [name](FileSystem& fs, const std::string& d) {
      return InFolder(fs, d, [&](FolderHandle& f) { return OpenInCode(f, name); });
    };
  };
  const auto statIn = [](const std::string& name) {
    return [name](FileSystem& fs, const std::string& d) {
      return InFolder(fs, d, [&](FolderHandle& f) {
        FileInfo info;
        return f.Stat(name, info);
      });
    };
  };
  const auto list = [](const std::string& tail) {
    return [tail](FileSystem& fs, const std::string& d) {
      return InFolder(fs, d + tail, [](FolderHandle& f) {
        // The entries are thrown away: these cases look at the code alone, and the order of names
        // has a test of its own.
        std::vector<FolderEntry> entries;
        return f.List(entries);
      });
    };
  };
  const auto stat = [](const std::string& tail) {
    return [tail](FileSystem& fs, const std::string& d) {
      FileInfo info;
      return fs.Stat(d + tail, info);
    };
  };
  const auto openFolderIn = [](const std::string& name) {
    return [name](FileSystem& fs, const std::string& d) {
      return InFolder(fs, d, [&](FolderHandle& f) {
        int code = -1;
        const std::unique_ptr<FolderHandle> inner = f.OpenFolder(name, code);
        if ((inner != nullptr) != (code == oscode::kOk))
          return -1;
        FileInfo info;
        // Success needs more than a handle: the inner folder is asked about itself, so one that
        // opens but cannot be used fails the case.
        return inner != nullptr ? inner->StatFolder(info) : code;
      });
    };
  };
  const auto readLink = [](const std::string& name) {
    return [name](FileSystem& fs, const std::string& d) {
      return InFolder(fs, d, [&](FolderHandle& f) {
        std::string target;
        return f.ReadLink(name, target);
      });
    };
  };
  const auto realPath = [](const std::string& tail) {
    return [tail](FileSystem& fs, const std::string& d) {
      std::string resolved;
      return fs.RealPath(d + tail, resolved);
    };
  };
  const auto rename = [](const std::string& from, const std::string& to) {
    return [from, to](FileSystem& fs, const std::string& d) {
      return InFolder(fs, d, [&](FolderHandle& f) { return f.Rename(from, to); });
    };
  };
  const auto remove = [](const std::string& name) {
    return [name](FileSystem& fs, const std::string& d) {
      return InFolder(fs, d, [&](FolderHandle& f) { return f.Remove(name); });
    };
  };
  const auto syncFolder = [](const std::string& tail) {
    return [tail](FileSystem& fs, const std::string& d) {
      return InFolder(fs, d + tail, [](FolderHandle& f) { return f.Sync(); });
    };
  };
  // One name of 300 characters is longer than the 255 bytes that common file systems allow, while
  // the whole path stays far below the usual path limit, so it is the name that is refused.
  const std::string longName(300, 'n');
  // A missing last name gives 2, a missing folder on the way 3: compare "missing.tvx" with
  // "none/a.tvx". Folder handles take a single name, so "sub/new.tvx" and ".." give 3 even where
  // the path would lead somewhere. When two things are wrong, the table fixes which one counts:
  // renaming a missing file to "sub/b.tvx" gives 3 for the path, not 2 for the file.
  const Case cases[] = {
      {"open-read a file", 0, openRead("a.tvx")},
      {"open-read through a link", 0, openRead("link.tvx")},
      {"open-read a missing file", 2, openRead("missing.tvx")},
      {"open-read in a missing folder", 3, openRead("none/a.tvx")},
      {"open-read below a file", 3, openRead("a.tvx/x")},
      {"open-read a folder", 5, openRead("sub")},
      {"open-read a name too long", 206, openRead(longName)},
      {"open-read a loop of links", 1117, openRead("loop")},
      {"open-read a dangling link", 2, openRead("gone.tvx")},
      {"open-write an existing file", 0, openWrite("a.tvx")},
      {"open-write through a dangling link", 0, openWrite("gone.tvx")},
      {"open-write a folder", 5, openWrite("sub")},
      {"open-write in a missing folder", 3, openWrite("none/a.tvx")},
      {"open-write a name ending in a slash", 5, openWrite("new/")},
      {"create-new a new file", 0, createNew("new.tvx")},
      {"create-new an existing file", 80, createNew("a.tvx")},
      {"create-new over a dangling link", 80, createNew("gone.tvx")},
      {"create-new a path, not a name", 3, createNew("sub/new.tvx")},
      {"create-new a name ending in a slash", 3, createNew("new/")},
      {"create-new over a link to a folder", 80, createNew("to-sub")},
      {"open a file in its folder", 0, openIn("a.tvx")},
      {"open a link in a folder", 5, openIn("link.tvx")},
      {"open a dangling link in a folder", 5, openIn("gone.tvx")},
      {"open a folder in a folder", 5, openIn("sub")},
      {"open a missing file in a folder", 2, openIn("missing.tvx")},
      {"open a path in a folder", 3, openIn("sub/inner.tvx")},
      {"open \"..\" in a folder", 3, openIn("..")},
      {"stat a dangling link in a folder", 0, statIn("gone.tvx")},
      {"stat a missing file in a folder", 2, statIn("missing.tvx")},
      {"list a folder", 0, list("sub")},
      {"list through a link", 0, list("to-sub/")},
      {"list a missing folder", 2, list("none")},
      {"list in a missing folder", 3, list("none/deeper")},
      {"list a file", 3, list("a.tvx")},
      {"open a folder in a folder", 0, openFolderIn("sub")},
      {"open a link to a folder in a folder", 3, openFolderIn("to-sub")},
      {"open a dangling link as a folder in a folder", 3, openFolderIn("gone.tvx")},
      {"open a file as a folder in a folder", 3, openFolderIn("a.tvx")},
      {"open a missing folder in a folder", 2, openFolderIn("none")},
      {"open \"..\" as a folder in a folder", 3, openFolderIn("..")},
      {"read a link in a folder", 0, readLink("gone.tvx")},
      {"read a file as a link", 1117, readLink("a.tvx")},
      {"read a missing link", 2, readLink("missing")},
      {"stat a missing file", 2, stat("missing.tvx")},
      {"stat a file as a folder", 3, stat("a.tvx/")},
      {"stat a dangling link", 2, stat("gone.tvx")},
      {"stat a loop of links", 1117, stat("loop")},
      {"realpath a missing file", 2, realPath("missing.tvx")},
      {"realpath a dangling link", 2, realPath("gone.tvx")},
      {"realpath in a missing folder", 3, realPath("none/a.tvx")},
      {"rename a file", 0, rename("a.tvx", "b.tvx")},
      {"rename a file onto itself", 0, rename("a.tvx", "a.tvx")},
      {"rename a missing file", 2, rename("missing.tvx", "b.tvx")},
      {"rename to a path, not a name", 3, rename("a.tvx", "sub/b.tvx")},
      {"rename a missing file to a path", 3, rename("missing.tvx", "sub/b.tvx")},
      {"rename a file over a folder", 5, rename("a.tvx", "empty")},
      {"rename a folder over a file", 3, rename("empty", "a.tvx")},
      {"rename a folder over an empty one", 0, rename("sub", "empty")},
      {"rename a folder over a full one", 1117, rename("empty", "sub")},

      {"remove a file", 0, remove("a.tvx")},
      {"remove a link to a folder", 0, remove("to-sub")},
      {"remove a missing file", 2, remove("missing.tvx")},
      {"remove a path, not a name", 3, remove("sub/inner.tvx")},
      {"remove a folder", 5, remove("empty")},
      {"set-times a nanosecond count out of range", 1117,
       [](FileSystem& fs, const std::string& d) {
         // The largest valid nanosecond count is 999999999, so this is the first value out of
         // range. The write time beside it is valid, which leaves the access time as the only
         // reason to refuse.
         return OpenIn(fs, d, "a.tvx")->SetTimes({1, 1000000000}, {1, 0});
       }},
      {"open-folder a file", 3,
       [](FileSystem& fs, const std::string& d) {
         // The callback answers 0, so the expected 3 can only come from opening the folder.
         return InFolder(fs, d + "a.tvx", [](FolderHandle&) { return 0; });
       }},
      {"sync-folder a folder", 0, syncFolder("sub")},
      {"sync-folder a missing folder", 2, syncFolder("none")},
      {"sync-folder a file", 3, syncFolder("a.tvx")},
      {"an empty name", 3,
       [](FileSystem& fs, const std::string& d) {
         return InFolder(fs, d, [](FolderHandle& f) { return CreateCode(f, ""); });
       }},
  };
  for (const Case& c : cases) {
    // Made inside the loop because many cases change the tree: after "rename a file" there is no
    // a.tvx left for the cases that follow.
    BothFileSystems both;
    // The disk's code passes through CodeClass before it is compared, while the memory code below
    // must equal the table's number as it stands. The text after each check tells which of the two
    // sides failed.
    EXPECT_EQ(oscode::CodeClass(c.call(both.Disk(), both.DiskRoot() + "/d/")), c.code)
        << "disk: " << c.name;
    EXPECT_EQ(c.call(both.Memory(), "/d/"), c.code) << "memory: " << c.name;
  }
}

TEST(MemoryFileSystemTest, WritesTruncatesAndReadsBack) {
  MemoryFileSystem fs;
  fs.AddFile("/a.tvx", "old contents that are longer");
  int code = -1;
  // Opening for writing must empty the file: the old content has 28 bytes and the new one 9, so
  // without that 19 old bytes would follow "more".
  auto out = fs.OpenWrite("/a.tvx", code);
  ASSERT_NE(out, nullptr);
  // The carriage return and line feed count as two of the five bytes and must come back unchanged,
  // with no translation of line ends.
  EXPECT_EQ(out->Write("new\r\n", 5), 0);
  EXPECT_EQ(out->Write("more", 4), 0);
  EXPECT_EQ(out->Sync(), 0);
  EXPECT_EQ(out->Close(), 0);
  EXPECT_EQ(fs.Read("/a.tvx"), "new\r\nmore");

  auto in = fs.OpenRead("/a.tvx", code);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(ReadAll(*in), "new\r\nmore");
  char buffer[4];
  // Starts at a value no read into four bytes can give, so the check fails if the call at the end
  // of the file leaves `got` alone.
  std::size_t got = 99;
  EXPECT_EQ(in->Read(buffer, sizeof buffer, got), 0);
  EXPECT_EQ(got, 0u) << "the end stays the end";

  // A handle does only what it was opened for, and nothing once closed.
  EXPECT_EQ(in->Write("x", 1), oscode::kOther);
  // The name is new, so this opening also creates the file. Nothing is ever written to it, and the
  // last check of the test still expects it to exist with no bytes.
  out = fs.OpenWrite("/b.tvx", code);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Read(buffer, sizeof buffer, got), oscode::kOther);
  EXPECT_EQ(in->Close(), 0);
  EXPECT_EQ(in->Close(), oscode::kOther);
  EXPECT_EQ(in->Read(buffer, sizeof buffer, got), oscode::kOther);
  EXPECT_EQ(out->Close(), 0);
  EXPECT_EQ(out->Write("x", 1), oscode::kOther);
  EXPECT_EQ(out->Sync(), oscode::kOther);
  EXPECT_EQ(fs.Read("/b.tvx"), "");
}

TEST(MemoryFileSystemTest, ListsNamesInTheOrderTheyWereMade) {
  MemoryFileSystem fs;
  fs.AddFile("/f/c.tvx", "c");
  fs.AddFile("/f/a.tvx", "a");
  fs.AddFolder("/f/b");
  // The old element shows that listing replaces the content of the vector and does not append to
  // it.
  std::vector<std::string> names = {"stale"};
  ASSERT_EQ(fs.ListFolder("/f/", names), 0);
  EXPECT_THAT(names, ElementsAre("c.tvx", "a.tvx", "b"));

  int code = -1;
  auto folder = fs.OpenFolder("/f", code);
  ASSERT_NE(folder, nullptr);
  auto out = folder->CreateNew(".a.tvx.new1", 0600, code);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Write("A", 1), 0);
  EXPECT_EQ(out->Close(), 0);
  ASSERT_EQ(fs.ListFolder("/f", names), 0);
  EXPECT_THAT(names, ElementsAre("c.tvx", "a.tvx", "b", ".a.tvx.new1"));

  // A rename over a name keeps its place; one to a new name goes last.
  ASSERT_EQ(folder->Rename(".a.tvx.new1", "a.tvx"), 0);
  ASSERT_EQ(folder->Rename("c.tvx", "z.tvx"), 0);
  ASSERT_EQ(fs.ListFolder("/f", names), 0);
  // Step by step: c, a, b, .a.tvx.new1 becomes c, a, b when the new file takes over the place of
  // a.tvx; then c.tvx leaves the front and returns as z.tvx at the end.
  EXPECT_THAT(names, ElementsAre("a.tvx", "b", "z.tvx"));
  EXPECT_EQ(fs.Read("/f/a.tvx"), "A");
  EXPECT_EQ(fs.Read("/f/z.tvx"), "c");
}

TEST(MemoryFileSystemTest, KeepsSizesModesOwnersAndExactTimes) {
  MemoryFileSystem fs;
  fs.AddFile("/a.tvx", "abc", 0640);
  FileInfo info;
  ASSERT_EQ(fs.Stat("/a.tvx", info), 0);
  EXPECT_FALSE(info.IsFolder);
  EXPECT_FALSE(info.IsLink);
  EXPECT_EQ(info.Size, 3);
  EXPECT_EQ(info.Mode, 0640u);
  EXPECT_EQ(info.Owner, MemoryFileSystem::kUser);
  EXPECT_EQ(info.Group, MemoryFileSystem::kGroup);
  EXPECT_EQ(info.Device, MemoryFileSystem::kDevice);
  const std::uint64_t inode = info.Inode;

  int code = -1;
  auto file = OpenIn(fs, "/", "a.tvx");
  ASSERT_NE(file, nullptr);
  // The octal value carries the regular-file bit above the permissions, as a mode from stat does.
  // Only the lower part, 0444, may be kept.
  ASSERT_EQ(file->SetMode(0100444), 0);
  // Each call changes one id and passes kUnchangedId for the other. The checks below want 4321 and
  // 8765 together, so the second call must not undo the first.
  ASSERT_EQ(file->SetOwner(4321, kUnchangedId), 0);
  ASSERT_EQ(file->SetOwner(kUnchangedId, 8765), 0);
  const timespec access{1000000000, 123456789};
  // Seconds before 1970 are negative, but the nanoseconds still count forward from that second, so
  // they stay positive here.
  const timespec write{-157766400, 987654321};  // 1965
  ASSERT_EQ(file->SetTimes(access, write), 0);
  FileInfo byHandle;
  ASSERT_EQ(file->Stat(byHandle), 0);
  ASSERT_EQ(fs.Stat("/a.tvx", info), 0);
  EXPECT_TRUE(SameFileUnchanged(byHandle, info));
  // SetTimes has no argument for the change time. It comes from the file system's own clock, which
  // starts in 2010, and so lies after the write time of 1965 set above.
  EXPECT_GT(info.ChangeTime.tv_sec, info.WriteTime.tv_sec) << "every change moves the change time";
  EXPECT_EQ(info.Mode, 0444u) << "permission bits only";
  EXPECT_EQ(info.Owner, 4321u);
  EXPECT_EQ(info.Group, 8765u);
  EXPECT_EQ(info.AccessTime.tv_sec, access.tv_sec);
  EXPECT_EQ(info.AccessTime.tv_nsec, access.tv_nsec);
  EXPECT_EQ(info.WriteTime.tv_sec, write.tv_sec);
  EXPECT_EQ(info.WriteTime.tv_nsec, write.tv_nsec);

  // A new file is the process's, with exactly the bits asked for; a write moves its time on and
  // a new entry its folder's.
  FileInfo folderBefore;
  // Taken before b.tvx is made, as the base for the comparison of the folder's write time at the
  // end.
  ASSERT_EQ(fs.Stat("/", folderBefore), 0);
  EXPECT_TRUE(folderBefore.IsFolder);
  auto root = fs.OpenFolder("/", code);
  ASSERT_NE(root, nullptr);
  auto out = root->CreateNew("b.tvx", 0600, code);
  ASSERT_NE(out, nullptr);
  FileInfo made;
  ASSERT_EQ(fs.Stat("/b.tvx", made), 0);
  EXPECT_EQ(made.Mode, 0600u);
  EXPECT_EQ(made.Owner, MemoryFileSystem::kUser);
  EXPECT_NE(made.Inode, inode);
  EXPECT_EQ(out->Write("xy", 2), 0);
  EXPECT_EQ(out->Close(), 0);
  FileInfo written;
  ASSERT_EQ(fs.Stat("/b.tvx", written), 0);
  EXPECT_EQ(written.Size, 2);
  // Comparing whole seconds is enough and needs no waiting, because the clock moves one second
  // with each change.
  EXPECT_GT(written.WriteTime.tv_sec, made.WriteTime.tv_sec);
  FileInfo folderAfter;
  ASSERT_EQ(fs.Stat("/", folderAfter), 0);
  EXPECT_GT(folderAfter.WriteTime.tv_sec, folderBefore.WriteTime.tv_sec);
}

TEST(MemoryFileSystemTest, FollowsLinksWhereTheRealFileSystemDoes) {
  MemoryFileSystem fs;
  fs.AddFile("/real/a.tvx", "abc");
  fs.AddLink("/a.tvx", "real/a.tvx");
  fs.AddLink("/real/up", "..");
  fs.AddLink("/abs", "/real");

  FileInfo link;
  ASSERT_EQ(fs.Lstat("/a.tvx", link), 0);
  EXPECT_TRUE(link.IsLink);
  EXPECT_EQ(link.Size, 10) << "the target's length";
  FileInfo target;
  ASSERT_EQ(fs.Stat("/a.tvx", target), 0);
  EXPECT_FALSE(target.IsLink);
  EXPECT_EQ(target.Size, 3);
  FileInfo real;
  ASSERT_EQ(fs.Stat("/real/a.tvx", real), 0);
  EXPECT_EQ(target.Inode, real.Inode);

  struct Case {
    const char* path;
    const char* resolved;
  };
  // Two traces: in "/real/up/real/./a.tvx", `up` leads from /real back to "/", and the rest goes
  // down again to /real/a.tvx; in "/abs/up", `abs` leads to /real and `up` from there to "/".
  // Paths without a leading slash start at "/", and a slash at the end is not kept.
  for (const Case& c :
       {Case{"/a.tvx", "/real/a.tvx"}, Case{"/real/up/real/./a.tvx", "/real/a.tvx"},
        Case{"/abs/up", "/"}, Case{"abs/../abs/", "/real"}, Case{"real/a.tvx", "/real/a.tvx"}}) {
    std::string resolved;
    EXPECT_EQ(fs.RealPath(c.path, resolved), 0) << c.path;
    EXPECT_EQ(resolved, c.resolved) << c.path;
  }
  std::vector<std::string> names;
  ASSERT_EQ(fs.ListFolder("/abs", names), 0);
  EXPECT_THAT(names, ElementsAre("a.tvx", "up"));

  // Writing through the link changes the target; removing the link leaves the target.
  int code = -1;
  auto out = fs.OpenWrite("/a.tvx", code);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Write("new", 3), 0);
  EXPECT_EQ(out->Close(), 0);
  EXPECT_EQ(fs.Read("/real/a.tvx"), "new");
  ASSERT_EQ(fs.Lstat("/a.tvx", link), 0);
  EXPECT_TRUE(link.IsLink);
  auto root = fs.OpenFolder("/", code);
  ASSERT_NE(root, nullptr);
  // Remove acts on the name in the folder and does not follow it, so the link goes and /real/a.tvx
  // stays.
  EXPECT_EQ(root->Remove("a.tvx"), 0);
  EXPECT_FALSE(fs.Exists("/a.tvx"));
  EXPECT_EQ(fs.Read("/real/a.tvx"), "new");
}

// A run reads a file while its saver replaces or removes others; a file open for reading must
// stay readable whatever happens to its name, as on the disk.
TEST(MemoryFileSystemTest, AFileOpenWhileReplacedOrRemovedStaysReadable) {
  MemoryFileSystem fs;
  fs.AddFile("/a.tvx", "first");
  fs.AddFile("/b.tvx", "second");
  int code = -1;
  auto replaced = fs.OpenRead("/a.tvx", code);
  ASSERT_NE(replaced, nullptr);
  auto root = fs.OpenFolder("/", code);
  ASSERT_NE(root, nullptr);
  // The file with "first" loses its only name here but must live on for `replaced`. From now on
  // /a.tvx is the file with "second", which the next opening gets.
  ASSERT_EQ(root->Rename("b.tvx", "a.tvx"), 0);
  auto removed = fs.OpenRead("/a.tvx", code);
  ASSERT_NE(removed, nullptr);
  ASSERT_EQ(root->Remove("a.tvx"), 0);
  EXPECT_FALSE(fs.Exists("/a.tvx"));
  // Neither file has a name any more, so both reads depend on the handles alone. Mixing up the two
  // files would show as swapped contents.
  EXPECT_EQ(ReadAll(*replaced), "first");
  EXPECT_EQ(ReadAll(*removed), "second");
  EXPECT_EQ(replaced->Close(), 0);
  removed.reset();  // closed by its destructor

  // A folder moves with everything in it.
  fs.AddFile("/f/deep/x.tvx", "x");
  ASSERT_EQ(root->Rename("f", "g"), 0);
  EXPECT_EQ(fs.Read("/g/deep/x.tvx"), "x");
  EXPECT_FALSE(fs.Exists("/f"));
}

TEST(MemoryFileSystemTest, SnapshotShowsEveryEntryAndReadingChangesNone) {
  MemoryFileSystem fs;
  fs.AddFile("/a/b.tvx", "bytes", 0600);
  fs.AddLink("/a/l", "b.tvx");
  const auto before = fs.Snapshot();
  // The folder /a counts although it was only made on the way to b.tvx, with the default mode
  // 0755; the root itself is not an entry.
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before.at("/a").What, MemoryEntry::Kind::Folder);
  EXPECT_EQ(before.at("/a").Mode, 0755u);
  EXPECT_EQ(before.at("/a/b.tvx").Bytes, "bytes");
  EXPECT_EQ(before.at("/a/b.tvx").Mode, 0600u);
  EXPECT_EQ(before.at("/a/l").What, MemoryEntry::Kind::Link);
  EXPECT_EQ(before.at("/a/l").Bytes, "b.tvx");

  int code = -1;
  auto in = fs.OpenRead("/a/l", code);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(ReadAll(*in), "bytes");
  EXPECT_EQ(in->Close(), 0);
  FileInfo info;
  EXPECT_EQ(fs.Stat("/a/b.tvx", info), 0);
  std::vector<std::string> names;
  EXPECT_EQ(fs.ListFolder("/a", names), 0);
  // The maps compare write times as well as bytes, modes and owners, so a read, stat or listing
  // that counted as a change to an entry would show here.
  EXPECT_EQ(fs.Snapshot(), before);
}

TEST(MemoryFileSystemTest, SetUpThatCannotBeDoneThrows) {
  MemoryFileSystem fs;
  fs.AddFile("/a.tvx", "x");
  fs.AddLink("/l", "a.tvx");
  // All of these run in turn on one file system: a file used as a folder, a folder over a file,
  // the root as a file, an empty path, a link over an existing name and an empty target.
  const std::function<void()> bad[] = {
      [&] { fs.AddFile("/a.tvx/b.tvx", "x"); },
      [&] { fs.AddFolder("/a.tvx"); },
      [&] { fs.AddFile("/", "x"); },
      [&] { fs.AddFile("", "x"); },
      [&] { fs.AddLink("/l", "elsewhere"); },
      [&] { fs.AddLink("/m", ""); },
  };
  for (const auto& setUp : bad)
    EXPECT_THROW(setUp(), std::logic_error);
  // A file added again gets the new bytes; a folder added again stays.
  fs.AddFile("/a.tvx", "y");
  // Reading through /l also shows that the refused AddLink to "elsewhere" left the old link in
  // place.
  EXPECT_EQ(fs.Read("/l"), "y");
  fs.AddFolder("/f/g");
  // The folder already holds g, so adding it again must not put an empty one in its place.
  fs.AddFolder("/f");
  EXPECT_TRUE(fs.Exists("/f/g"));
}

}  // namespace
}  // namespace tvx::test
