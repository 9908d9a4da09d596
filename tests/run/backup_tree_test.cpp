#include "run/backup_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/os_codes.h"
#include "base/text_measurer.h"
#include "run/folder_run.h"
#include "run/protocol_sink.h"
#include "small_sheets.h"
#include "support/faulty_file_system.h"
#include "support/meddling_file_system.h"
#include "support/memory_file_system.h"
#include "support/run_folder.h"

namespace tvx {
namespace {

using test::FsOp;

// The sheets of the tree below /t/S, by path, as they are before any run.
std::map<std::string, std::string> Sheets() {
  return {{"/t/S/a.TVX", test::OldSheet(1)},
          {"/t/S/b.TVX", test::OldSheet(2)},
          {"/t/S/sub/c.TVX", test::OldSheet(3)}};
}

void MakeTree(test::MemoryFileSystem& files) {
  for (const auto& [path, bytes] : Sheets())
    files.AddFile(path, bytes);
  files.AddFolder("/b");
}

// A run that keeps copied backups in /b, on a file system that refuses hard links, stopped dead
// at its `stopAt`th call of the file system (0: never): from there on every call fails, so nothing
// the run would do afterwards, its clean-up included, reaches the files, as with kill -9.
void RunStoppedAt(test::MemoryFileSystem& memory, int stopAt, int* calls = nullptr) {
  test::FaultyFileSystem faulty(memory);
  faulty.FailAlways(FsOp::Link, oscode::kOther);
  int seen = 0;
  test::MeddlingFileSystem killed(faulty, [&](const std::string&) {
    if (++seen != stopAt)
      return;
    for (int op = 0; op <= static_cast<int>(FsOp::Link); ++op)
      faulty.FailAlways(static_cast<FsOp>(op), oscode::kOther);
  });
  FixedTextMeasurer measurer{13};
  ProtocolLines protocol;
  RunEnv env{killed, measurer, protocol};
  env.Options.Threads = 1;
  env.Options.Backup = BackupPolicy{true, "", "/b"};
  RunFolder(Direction::ToA, "/t/S", env);
  if (calls != nullptr)
    *calls = seen;
}

// Stopped at every single call of a run in turn: each sheet is its original or its conversion,
// each converted one has its backup, each backup under its own name is the whole original; run
// again, every sheet is converted, and copying the backups back gives every original.
TEST(BackupTreeTest, ARunStoppedAtAnyCallLeavesEveryBackupWholeAndTheUndoWorking) {
  std::map<std::string, std::string> converted;
  int calls = 0;
  {
    test::MemoryFileSystem memory;
    MakeTree(memory);
    RunStoppedAt(memory, 0, &calls);
    for (const auto& [path, bytes] : Sheets())
      converted[path] = memory.Read(path).value();
  }
  ASSERT_GT(calls, 20);
  for (int stopAt = 1; stopAt <= calls; ++stopAt) {
    SCOPED_TRACE("stopped at call " + std::to_string(stopAt));
    test::MemoryFileSystem memory;
    MakeTree(memory);
    RunStoppedAt(memory, stopAt);
    auto check = [&](bool all) {
      for (const auto& [path, bytes] : Sheets()) {
        const std::string now = memory.Read(path).value();
        EXPECT_TRUE(now == bytes || now == converted[path]) << path;
        EXPECT_TRUE(!all || now == converted[path]) << path;
        const std::string backup = "/b/S" + path.substr(4);
        if (now == converted[path]) {
          EXPECT_TRUE(memory.Exists(backup)) << path;
        }
        if (memory.Exists(backup)) {
          EXPECT_EQ(memory.Read(backup), bytes) << backup;
        }
      }
      for (const auto& [path, entry] : memory.Snapshot()) {
        const std::string name = path.substr(path.rfind('/') + 1);
        if (path.starts_with("/b/S/") && entry.What == test::MemoryEntry::Kind::File &&
            name.front() != '.') {
          EXPECT_EQ(entry.Bytes, Sheets().at("/t/S/" + path.substr(5, path.find(".~") - 5)))
              << path;
        }
      }
    };
    check(false);
    RunStoppedAt(memory, 0);
    check(true);
    for (const auto& [path, bytes] : Sheets())
      memory.AddFile(path, memory.Read("/b/S" + path.substr(4)).value());
    for (const auto& [path, bytes] : Sheets())
      EXPECT_EQ(memory.Read(path), bytes) << "undone: " << path;
  }
}

// What a stopped run left in a folder of backups goes when a later run reaches that folder: a
// copy cut short whose backup is there. Anything else stays: a copy whose backup is not there
// (it might be all there is of something), and names of other patterns.
TEST(BackupTreeTest, ALaterRunRemovesTheCopiesAStoppedRunCutInTheFolderOfBackups) {
  test::MemoryFileSystem memory;
  MakeTree(memory);
  memory.AddFile("/b/S/a.TVX", "an earlier backup");
  memory.AddFile("/b/S/.a.TVX.0123456789abcdef.new", "half a backup");  // changed long ago
  memory.AddFile("/b/S/.z.TVX.0123456789abcdef.new", "whose backup is not there");
  memory.AddFile("/b/S/.a.TVX.new1", "someone's");
  RunStoppedAt(memory, 0);
  EXPECT_FALSE(memory.Exists("/b/S/.a.TVX.0123456789abcdef.new"));
  EXPECT_TRUE(memory.Exists("/b/S/.z.TVX.0123456789abcdef.new"));
  EXPECT_TRUE(memory.Exists("/b/S/.a.TVX.new1"));
  EXPECT_EQ(memory.Read("/b/S/a.TVX"), "an earlier backup");
  EXPECT_EQ(memory.Read("/b/S/a.TVX.~1~"), Sheets().at("/t/S/a.TVX"));
}

}  // namespace
}  // namespace tvx
