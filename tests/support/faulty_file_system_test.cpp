/*
 * Runs FaultyFileSystem over a file system in memory, so that what got through can be read back
 * directly from the layer beneath. The first test follows the counting of matching calls, the
 * second puts a table of calls against a fault that always fires, and the last two cover writes
 * and closes, which still take effect in part when they fail. The codes are only compared for
 * equality, to show that they arrive unchanged.
 */
#include "support/faulty_file_system.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/memory_file_system.h"

namespace tvx::test {
namespace {

TEST(FaultyFileSystemTest, FailsTheNthMatchingCallOnly) {
  MemoryFileSystem memory;
  memory.AddFile("/a.tvx", "a");
  memory.AddFile("/b.tvx", "b");
  FaultyFileSystem fs(memory);
  // Of the four openings below, the fault sees three: the first b.tvx passes as number 1, the next
  // fails as number 2, and the last passes as number 3.
  fs.FailNth(FsOp::OpenRead, 2, 5, "b.tvx");
  int code = -1;
  EXPECT_NE(fs.OpenRead("/b.tvx", code), nullptr);
  EXPECT_NE(fs.OpenRead("/a.tvx", code), nullptr);  // does not match: not counted
  EXPECT_EQ(fs.OpenRead("/b.tvx", code), nullptr);
  EXPECT_EQ(code, 5);
  EXPECT_NE(fs.OpenRead("/b.tvx", code), nullptr);
  // Four, since Calls goes by kind alone and takes in the other path and the failed opening.
  EXPECT_EQ(fs.Calls(FsOp::OpenRead), 4);

  auto folder = fs.OpenFolder("/", code);
  ASSERT_NE(folder, nullptr);
  fs.FailAlways(FsOp::Rename, 32, "a.tvx");
  EXPECT_EQ(folder->Rename("b.tvx", "a.tvx"), 32);  // either side matches
  // The content is still under the old name, so the failed rename never reached the memory file
  // system.
  EXPECT_EQ(memory.Read("/b.tvx"), "b");
  fs.ClearFaults();
  EXPECT_EQ(folder->Rename("b.tvx", "c.tvx"), 0);
  EXPECT_EQ(fs.Log().back(), "rename /b.tvx /c.tvx");
}

// Each call is logged and can fail; one that fails leaves the file system beneath as it was.
// Calls of a folder or a file are made on handles opened before the fault is set.
TEST(FaultyFileSystemTest, EveryCallCanFailWithoutReachingTheFileSystemBeneath) {
  // Each case builds its own handles, so the calls in the table receive them as an argument and
  // capture nothing.
  struct Handles {
    std::unique_ptr<FolderHandle> Folder;
    std::unique_ptr<FileHandle> File;
    std::unique_ptr<FileHandle> Other;
  };
  struct Case {
    FsOp op;
    std::function<int(FileSystem&, Handles&)> call;
  };
  const Case cases[] = {
      {FsOp::OpenRead,
       [](FileSystem& fs, Handles&) {
         // Starts at -1 so that an opening which gives null without setting a code cannot pass for
         // the expected failure.
         int code = -1;
         return fs.OpenRead("/a.tvx", code) == nullptr ? code : 0;
       }},
      {FsOp::OpenWrite,
       [](FileSystem& fs, Handles&) {
         int code = -1;
         return fs.OpenWrite("/a.tvx", code) == nullptr ? code : 0;
       }},
      {FsOp::OpenFolder,
       [](FileSystem& fs, Handles&) {
         int code = -1;
         return fs.OpenFolder("/", code) == nullptr ? code : 0;
       }},
      {FsOp::Stat,
       [](FileSystem& fs, Handles&) {
         FileInfo info;
         return fs.Stat("/a.tvx", info);
       }},
      {FsOp::RealPath,
       [](FileSystem& fs, Handles&) {
         std::string resolved;
         return fs.RealPath("/a.tvx", resolved);
       }},
      {FsOp::OpenRead,
       [](FileSystem&, Handles& h) {
         int code = -1;
         return h.Folder->OpenRead("a.tvx", code) == nullptr ? code : 0;
       }},
      {FsOp::CreateNew,
       [](FileSystem&, Handles& h) {
         int code = -1;
         return h.Folder->CreateNew("a.tvx", 0600, code) == nullptr ? code : 0;
       }},
      {FsOp::Lstat,
       [](FileSystem&, Handles& h) {
         FileInfo info;
         return h.Folder->Stat("a.tvx", info);
       }},
      {FsOp::Rename, [](FileSystem&, Handles& h) { return h.Folder->Rename("a.tvx", "b.tvx"); }},
      {FsOp::Remove, [](FileSystem&, Handles& h) { return h.Folder->Remove("a.tvx"); }},
      {FsOp::SyncFolder, [](FileSystem&, Handles& h) { return h.Folder->Sync(); }},
      {FsOp::OpenFolder,
       [](FileSystem&, Handles& h) {
         int code = -1;
         // No "sub" was added, nor the "link" used below: the fault has to answer before the
         // folder beneath is asked.
         return h.Folder->OpenFolder("sub", code) == nullptr ? code : 0;
       }},
      {FsOp::List,
       [](FileSystem&, Handles& h) {
         std::vector<FolderEntry> entries;
         return h.Folder->List(entries);
       }},
      {FsOp::ReadLink,
       [](FileSystem&, Handles& h) {
         std::string target;
         return h.Folder->ReadLink("link", target);
       }},
      {FsOp::FolderStat,
       [](FileSystem&, Handles& h) {
         FileInfo info;
         return h.Folder->StatFolder(info);
       }},
      {FsOp::FileStat,
       [](FileSystem&, Handles& h) {
         FileInfo info;
         return h.File->Stat(info);
       }},
      {FsOp::SetMode, [](FileSystem&, Handles& h) { return h.File->SetMode(0600); }},
      {FsOp::SetOwner, [](FileSystem&, Handles& h) { return h.File->SetOwner(1, 2); }},
      {FsOp::SetTimes,
       [](FileSystem&, Handles& h) {
         return h.File->SetTimes({1, 2}, {3, 4});
       }},
      {FsOp::CopyAccess, [](FileSystem&, Handles& h) { return h.File->CopyAccessFrom(*h.Other); }},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so no fault, count or changed file carries over to the next.
    MemoryFileSystem memory;
    memory.AddFile("/a.tvx", "a");
    const auto before = memory.Snapshot();
    FaultyFileSystem fs(memory);
    Handles handles;
    int code = -1;
    handles.Folder = fs.OpenFolder("/", code);
    handles.File = fs.OpenRead("/a.tvx", code);
    handles.Other = fs.OpenRead("/a.tvx", code);
    // Drops the entries of the three openings, so the single entry expected below is the tested
    // call's own.
    fs.ClearLog();
    fs.FailAlways(c.op, 1117);
    // ClearLog leaves the counts alone, so the earlier openings must be allowed for: OpenRead
    // already stands at 2 here and has to reach 3.
    const int calls = fs.Calls(c.op);
    EXPECT_EQ(c.call(fs, handles), 1117) << FsOpName(c.op);
    EXPECT_EQ(memory.Snapshot(), before) << FsOpName(c.op);
    EXPECT_EQ(fs.Calls(c.op), calls + 1) << FsOpName(c.op);
    ASSERT_EQ(fs.Log().size(), 1u) << FsOpName(c.op);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test for the kind and a path from the root.
    EXPECT_EQ(fs.Log()[0].rfind(std::string(FsOpName(c.op)) + " /", 0), 0u) << fs.Log()[0];
  }
}

TEST(FaultyFileSystemTest, WriteFailsPartWayLikeAFullDevice) {
  MemoryFileSystem memory;
  FaultyFileSystem fs(memory);
  fs.FailWriteAfter(6, 112, "full");
  int code = -1;
  auto file = fs.OpenWrite("/full.tvx", code);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write("abcd", 4), 0);
  // Two of the six bytes are left, so "ef" is written and the call still fails; the next write has
  // none left and adds nothing.
  EXPECT_EQ(file->Write("efgh", 4), 112);
  EXPECT_EQ(file->Write("ijkl", 4), 112);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(memory.Read("/full.tvx"), "abcdef");
}

TEST(FaultyFileSystemTest, FailedCloseStillCloses) {
  MemoryFileSystem memory;
  FaultyFileSystem fs(memory);
  fs.FailNth(FsOp::Close, 1, 1117);
  fs.FailAlways(FsOp::Sync, 112);
  int code = -1;
  auto file = fs.OpenWrite("/c.tvx", code);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write("x", 1), 0);
  EXPECT_EQ(file->Sync(), 112);
  EXPECT_EQ(file->Close(), 1117);
  // The injected fault was for the first close only, so this code comes from the file beneath,
  // which that first close had really closed.
  EXPECT_EQ(file->Close(), 1117) << "closed already, by the failed close";
  EXPECT_EQ(memory.Read("/c.tvx"), "x");
  EXPECT_EQ(fs.Log(), (std::vector<std::string>{"open-write /c.tvx", "write /c.tvx", "sync /c.tvx",
                                                "close /c.tvx", "close /c.tvx"}));
}

}  // namespace
}  // namespace tvx::test
