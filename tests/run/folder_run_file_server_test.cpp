// Runs on a file system where every call waits for a round trip, as on a file server: the run
// takes many files under way at once and lists folders ahead of its walk, and must come to the
// very protocol and files of a run on a quick disk.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/text_measurer.h"
#include "run/folder_run.h"
#include "run/protocol_sink.h"
#include "run/small_sheets.h"
#include "support/file_server_file_system.h"
#include "support/memory_file_system.h"
#include "support/run_folder.h"

namespace tvx {
namespace {

using test::ASheet;
using test::BrokenSheet;
using test::MemoryFileSystem;
using test::NotASheet;
using test::OldSheet;
using test::OldSheetNeedingAdjustment;

// Sheets of every kind at several depths, among folders the walk passes by.
void AddTree(MemoryFileSystem& memory) {
  for (int i = 0; i < 6; ++i) {
    const std::string folder = "/in/f" + std::to_string(i);
    memory.AddFile(folder + "/a.tvx", OldSheet());
    memory.AddFile(folder + "/b.tvx", OldSheetNeedingAdjustment());
    for (int j = 0; j < 3; ++j) {
      const std::string sub = folder + "/s" + std::to_string(j);
      memory.AddFile(sub + "/c.tvx", OldSheet(j));
      memory.AddFile(sub + "/d.tvx", j == 1 ? BrokenSheet() : OldSheet());
      memory.AddFolder(sub + "/empty");
    }
    memory.AddFile(folder + "/s1/deeper/e.tvx", i == 2 ? ASheet() : OldSheet());
  }
  memory.AddFile("/in/top.tvx", OldSheet());
  memory.AddFile("/in/note.tvx", NotASheet());
  memory.AddFile("/in/f1/skipped.d/x.tvx", OldSheet());
  memory.AddFile("/in/f3/excluded/y.tvx", OldSheet());
  memory.AddLink("/in/f4/back", "/in/f0");
}

// The tree as a run leaves it, but for the times of the folders: each rename in a folder sets
// them, and the memory's clock ticks at every change, in whatever order the threads made them.
std::map<std::string, test::MemoryEntry> Contents(const MemoryFileSystem& memory) {
  std::map<std::string, test::MemoryEntry> entries = memory.Snapshot();
  for (auto& [path, entry] : entries) {
    if (entry.What == test::MemoryEntry::Kind::Folder)
      entry.WriteSeconds = entry.WriteNanoseconds = 0;
  }
  return entries;
}

TEST(FolderRunFileServerTest, ComesToTheProtocolAndFilesOfARunOnAQuickDisk) {
  MemoryFileSystem quick;
  MemoryFileSystem slow;
  AddTree(quick);
  AddTree(slow);
  test::FileServerFileSystem server(slow);
  FixedTextMeasurer measurer(13);
  std::vector<std::vector<std::string>> protocols;
  for (FileSystem* files : {static_cast<FileSystem*>(&quick), static_cast<FileSystem*>(&server)}) {
    ProtocolLines protocol;
    RunEnv env{*files, measurer, protocol};
    env.Options.Threads = 2;
    env.Options.Excluded = [](const std::string& name) { return name == "excluded"; };
    const RunResult result = RunFolder(Direction::ToA, "/in", env);
    EXPECT_FALSE(result.Failure.has_value());
    protocols.push_back(protocol.Lines());
  }
  EXPECT_EQ(protocols[1], protocols[0]);
  EXPECT_GT(protocols[0].size(), 30u);
  EXPECT_EQ(Contents(slow), Contents(quick));
  // Folders were listed beside the walk.
  EXPECT_GT(server.FolderOpeningThreads(), 1u);
}

}  // namespace
}  // namespace tvx
