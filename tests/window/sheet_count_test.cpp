// The count of sheet files before a run, over trees of files in memory.

#include "window/sheet_count.h"

#include <gtest/gtest.h>

#include "base/forwarding_file_system.h"
#include "base/os_codes.h"
#include "support/faulty_file_system.h"
#include "support/memory_file_system.h"

namespace tvx::window {
namespace {

TEST(SheetCountTest, CountsTheSheetNamesInTheFoldersARunEnters) {
  test::MemoryFileSystem files;
  // Counted: the suffix in any case, in the start folder and in folders below it.
  for (const char* sheet :
       {"/t/a.tvx", "/t/B.TVX", "/t/c.Tvx", "/t/Sub/d.tvx", "/t/Sub/Deep/e.tvx"})
    files.AddFile(sheet, "x");
  // Not counted: other names, and anything in a folder whose name has a ".".
  for (const char* other : {"/t/notes.txt", "/t/tvx", "/t/a.tvx.bak", "/t/Sub.old/f.tvx",
                            "/t/Sub/.hidden/g.tvx", "/t/Sub/Deep/h.tvxx"})
    files.AddFile(other, "x");
  files.AddFolder("/t/Empty");
  files.AddLink("/t/Link", "/t/Sub");  // not followed
  const std::atomic<bool> going{false};
  for (const char* start : {"/t", "/t/"})
    EXPECT_EQ(CountSheetFiles(files, start, going), 5) << start;
  EXPECT_EQ(CountSheetFiles(files, "/t/Sub", going), 2);
  EXPECT_EQ(CountSheetFiles(files, "/t/Empty", going), 0);
}

TEST(SheetCountTest, NoCountWhenStoppedOrTheStartFolderCannotBeListed) {
  test::MemoryFileSystem files;
  files.AddFile("/t/a.tvx", "x");
  const std::atomic<bool> going{false};
  const std::atomic<bool> stopped{true};
  EXPECT_EQ(CountSheetFiles(files, "/t", stopped), std::nullopt);
  EXPECT_EQ(CountSheetFiles(files, "/gone", going), std::nullopt);
  EXPECT_EQ(CountSheetFiles(files, "/t/a.tvx", going), std::nullopt);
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

TEST(SheetCountTest, OpensTheStartFolderByItsPathAndEveryOtherInItsParent) {
  test::MemoryFileSystem memory;
  for (const char* sheet :
       {"/t/a.tvx", "/t/A/b.tvx", "/t/A/B/c.tvx", "/t/A/B/C/d.tvx", "/t/E/e.tvx", "/t/E/F/f.tvx"})
    memory.AddFile(sheet, "x");
  PathOpenCount files(memory);
  const std::atomic<bool> going{false};
  EXPECT_EQ(CountSheetFiles(files, "/t", going), 6);
  EXPECT_EQ(files.Opened, 1);
}

TEST(SheetCountTest, AFolderThatCannotBeEnteredOrListedCountsNothingAndTheRestCounts) {
  test::MemoryFileSystem memory;
  for (const char* sheet :
       {"/t/a.tvx", "/t/Shut/b.tvx", "/t/Shut/In/c.tvx", "/t/Mute/d.tvx", "/t/Open/e.tvx"})
    memory.AddFile(sheet, "x");
  test::FaultyFileSystem files(memory);
  files.FailAlways(test::FsOp::OpenFolder, oscode::kAccessDenied, "/Shut");
  files.FailAlways(test::FsOp::List, oscode::kAccessDenied, "/Mute");
  const std::atomic<bool> going{false};
  EXPECT_EQ(CountSheetFiles(files, "/t", going), 2);
}

}  // namespace
}  // namespace tvx::window
