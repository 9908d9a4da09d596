#include "run/folders_listed_ahead.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/os_codes.h"
#include "support/memory_file_system.h"

namespace tvx {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> NamesIn(const FoldersListedAhead::Listing& listing) {
  std::vector<std::string> names;
  for (const FolderEntry& entry : listing.Entries)
    names.push_back(entry.Name);
  return names;
}

class FoldersListedAheadTest : public ::testing::Test {
 protected:
  FoldersListedAheadTest() {
    for (const char* name : {"a", "b", "c", "d"})
      memory_.AddFile(std::string("/in/") + name + "/" + name + ".tvx", "x");
    int code = oscode::kOk;
    in_ = memory_.OpenFolder("/in", code);
  }

  // The parent as the walk reaches it, counting how many listings began.
  FoldersListedAhead::ParentReach Parent() {
    return [this] {
      ++begun_;
      return in_;
    };
  }

  test::MemoryFileSystem memory_;
  std::shared_ptr<FolderHandle> in_;
  int begun_ = 0;
};

// Listings are taken in the walk's turn, each with what the folder holds; one the walk passed by
// is let go, and no more than the given number begin before the walk takes one.
TEST_F(FoldersListedAheadTest, ListsAFewAheadAndHandsEachOverInItsTurn) {
  FoldersListedAhead ahead(2);
  ahead.Expect(3, Parent(), "a");
  ahead.Expect(5, Parent(), "b");
  ahead.Expect(8, Parent(), "c");
  ahead.Expect(9, Parent(), "d");
  EXPECT_EQ(begun_, 2);

  const auto a = ahead.Take(3);
  ASSERT_TRUE(a.has_value());
  EXPECT_THAT(NamesIn(*a), ElementsAre("a.tvx"));
  EXPECT_TRUE(a->Info.IsFolder);
  EXPECT_EQ(begun_, 3);
  // A turn that was no folder expected: nothing, and nothing is let go.
  EXPECT_FALSE(ahead.Take(4).has_value());
  // "b" (turn 5) was passed by: let go, and "c" comes all the same.
  const auto c = ahead.Take(8);
  ASSERT_TRUE(c.has_value());
  EXPECT_THAT(NamesIn(*c), ElementsAre("c.tvx"));
  const auto d = ahead.Take(9);
  ASSERT_TRUE(d.has_value());
  EXPECT_THAT(NamesIn(*d), ElementsAre("d.tvx"));
  EXPECT_EQ(begun_, 4);
}

// What cannot be listed ahead is left to the walk, which finds out why: a folder gone, or a
// parent that cannot be reached.
TEST_F(FoldersListedAheadTest, WhatCannotBeListedIsLeftToTheWalk) {
  FoldersListedAhead ahead(4);
  ahead.Expect(1, Parent(), "gone");
  ahead.Expect(
      2, [] { return std::shared_ptr<FolderHandle>(); }, "a");
  ahead.Expect(3, Parent(), "b");
  EXPECT_FALSE(ahead.Take(1).has_value());
  EXPECT_FALSE(ahead.Take(2).has_value());
  EXPECT_TRUE(ahead.Take(3).has_value());
}

}  // namespace
}  // namespace tvx
