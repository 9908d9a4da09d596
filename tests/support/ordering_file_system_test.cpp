#include "support/ordering_file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/memory_file_system.h"

namespace tvx::test {
namespace {

using ::testing::ElementsAre;

// The names the folder at `path` lists through `fs`, opened there or in a folder opened there;
// the code of a failure.
int ListNames(FileSystem& fs, const std::string& path, std::vector<std::string>& names,
              const std::string& below = "") {
  names.clear();
  int code = -1;
  std::unique_ptr<FolderHandle> folder = fs.OpenFolder(path, code);
  if (folder != nullptr && !below.empty())
    folder = folder->OpenFolder(below, code);
  if (folder == nullptr)
    return code;
  std::vector<FolderEntry> entries;
  code = folder->List(entries);
  for (const FolderEntry& entry : entries)
    names.push_back(entry.Name);
  return code;
}

TEST(OrderingFileSystemTest, SortsEachListingOrKeepsTheOrderBeneath) {
  MemoryFileSystem memory;
  for (const char* name : {"/f/c.tvx", "/f/a.tvx", "/f/B.tvx"})
    memory.AddFile(name, "");
  std::vector<std::string> names;

  OrderingFileSystem sorted(memory);
  ASSERT_EQ(ListNames(sorted, "/f", names), 0);
  EXPECT_THAT(names, ElementsAre("B.tvx", "a.tvx", "c.tvx"));
  ASSERT_EQ(ListNames(sorted, "/", names, "f"), 0) << "a folder opened in a folder sorts too";
  EXPECT_THAT(names, ElementsAre("B.tvx", "a.tvx", "c.tvx"));

  OrderingFileSystem reversed(memory, std::greater<std::string>());
  ASSERT_EQ(ListNames(reversed, "/f", names), 0);
  EXPECT_THAT(names, ElementsAre("c.tvx", "a.tvx", "B.tvx"));

  OrderingFileSystem asMade(memory, {});
  ASSERT_EQ(ListNames(asMade, "/f", names), 0);
  EXPECT_THAT(names, ElementsAre("c.tvx", "a.tvx", "B.tvx"));

  EXPECT_EQ(ListNames(sorted, "/none", names), 2);
  // Every other call passes straight through.
  int code = -1;
  auto folder = sorted.OpenFolder("/f", code);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->Rename("a.tvx", "z.tvx"), 0);
  EXPECT_EQ(memory.Read("/f/z.tvx"), "");
}

// What the window's tests use to look at a run in the middle: the run's thread stops in the
// chosen folder's listing, other listings pass, and the run goes on once released.
TEST(OrderingFileSystemTest, HoldsTheChosenListingUntilReleased) {
  MemoryFileSystem memory;
  memory.AddFile("/top/a.tvx", "");
  memory.AddFile("/top/deep/b.tvx", "");
  OrderingFileSystem fs(memory);
  EXPECT_FALSE(fs.WaitHeld(std::chrono::milliseconds(1))) << "nothing held yet";
  fs.HoldListing("/top/deep");

  std::atomic<bool> listed{false};
  std::vector<std::string> held;
  std::thread run([&] {
    ListNames(fs, "/top/", held, "deep");
    listed = true;
  });
  ASSERT_TRUE(fs.WaitHeld(std::chrono::seconds(20)));
  std::vector<std::string> names;
  EXPECT_EQ(ListNames(fs, "/top", names), 0) << "another folder is not held";
  EXPECT_THAT(names, ElementsAre("a.tvx", "deep"));
  EXPECT_FALSE(listed);

  fs.Release();
  run.join();
  EXPECT_TRUE(listed);
  EXPECT_THAT(held, ElementsAre("b.tvx"));
  EXPECT_EQ(ListNames(fs, "/top/deep", names), 0) << "nothing held after the release";
}

}  // namespace
}  // namespace tvx::test
