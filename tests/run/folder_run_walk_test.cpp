// The walk and the load stay beneath the start folder whatever a neighbour renames meanwhile, and
// what vanishes or is no file is named and left alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "base/text_measurer.h"
#include "platform/posix/posix_file_system.h"
#include "run/folder_run.h"
#include "run/protocol_sink.h"
#include "run/run_fixtures.h"
#include "support/meddling_file_system.h"
#include "support/memory_file_system.h"
#include "support/ordering_file_system.h"
#include "support/run_folder.h"
#include "support/temp_dir.h"

namespace tvx {
namespace {

using test::ASheet;
using test::FirstLine;
using test::MemoryFileSystem;
using test::OldSheet;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kOutside = " - ссылка за пределы папки, пропущена";

// Everything below `folder` in memory.
std::map<std::string, test::MemoryEntry> Below(const MemoryFileSystem& memory,
                                               const std::string& folder) {
  std::map<std::string, test::MemoryEntry> entries;
  for (const auto& [path, entry] : memory.Snapshot()) {
    if (path.starts_with(folder + "/"))
      entries[path] = entry;
  }
  return entries;
}

// A tree whose start folder "/in" holds a folder and a sheet, and links to a folder and a sheet
// outside it, in "/out".
void AddTreeWithLinksOut(MemoryFileSystem& memory) {
  memory.AddFile("/in/a.tvx", OldSheet());
  memory.AddFile("/in/sub/b.tvx", OldSheet());
  memory.AddFile("/in/sub/deeper/c.tvx", OldSheet());
  memory.AddFile("/in/s.tvx", OldSheet());
  memory.AddFile("/out/x/b.tvx", OldSheet());
  memory.AddFile("/out/x/deeper/c.tvx", OldSheet());
  memory.AddFile("/out/o.tvx", OldSheet());
  memory.AddLink("/in/lnk", "/out/x");
  memory.AddLink("/in/slink.tvx", "../out/o.tvx");
}

struct Exchange {
  const char* Name;
  const char* First;
  const char* Second;
};

// Two names exchanged before one chosen call of the run: a folder with a link to a folder outside,
// or a sheet with a link to a sheet outside, whenever it comes. Nothing outside may change, and
// no line may name anything there.
class ExchangeBeforeEveryCallTest : public ::testing::TestWithParam<Exchange> {
 protected:
  // Runs over a fresh tree, exchanging before call number `at` (none for 0); how many calls the
  // run made.
  int RunExchangingBefore(int at, std::vector<std::string>& lines,
                          std::map<std::string, test::MemoryEntry>& outsideBefore,
                          std::map<std::string, test::MemoryEntry>& outsideAfter) {
    MemoryFileSystem memory;
    AddTreeWithLinksOut(memory);
    outsideBefore = Below(memory, "/out");
    std::atomic<int> calls{0};
    test::MeddlingFileSystem meddling(memory, [&](const std::string&) {
      if (++calls == at)
        memory.Exchange(GetParam().First, GetParam().Second);
    });
    ProtocolLines protocol;
    RunEnv env{meddling, measurer_, protocol};
    RunFolder(Direction::ToA, "/in", env);
    lines = protocol.Lines();
    outsideAfter = Below(memory, "/out");
    return calls;
  }

  FixedTextMeasurer measurer_{13};
};

TEST_P(ExchangeBeforeEveryCallTest, NothingOutsideChangesOrIsNamed) {
  std::vector<std::string> lines;
  std::map<std::string, test::MemoryEntry> before;
  std::map<std::string, test::MemoryEntry> after;
  const int calls = RunExchangingBefore(0, lines, before, after);
  ASSERT_GT(calls, 20);
  EXPECT_THAT(lines, Contains("/in/lnk" + kOutside));
  for (int at = 1; at <= calls + 1; ++at) {
    SCOPED_TRACE("exchanged before call " + std::to_string(at));
    ASSERT_NO_THROW(RunExchangingBefore(at, lines, before, after));
    EXPECT_EQ(after, before);
    for (const std::string& line : lines)
      EXPECT_THAT(line, Not(HasSubstr("/out")));
  }
}

INSTANTIATE_TEST_SUITE_P(Names, ExchangeBeforeEveryCallTest,
                         ::testing::Values(Exchange{"FolderWithLinkOut", "/in/sub", "/in/lnk"},
                                           Exchange{"SheetWithLinkOut", "/in/s.tvx",
                                                    "/in/slink.tvx"}),
                         [](const auto& param) { return std::string(param.param.Name); });

// A folder exchanged for another after it was listed, and no longer held open when its entries
// come up, is not entered again: its entries are not the ones listed.
TEST(FolderRunWalkTest, AFolderExchangedAfterItsListingIsNamedAndNotEntered) {
  MemoryFileSystem memory;
  memory.AddFile("/in/p/sub/b.tvx", OldSheet());
  // Enough folders listed after it (their names after its own) that its handle is let go before
  // its entries come up, even where descriptors are plenty.
  constexpr int kFolders = 70;
  for (int i = 0; i < kFolders; ++i)
    memory.AddFolder("/in/p/x" + std::to_string(100 + i));
  memory.AddFile("/in/q/other/c.tvx", OldSheet());
  bool exchanged = false;
  test::MeddlingFileSystem meddling(memory, [&](const std::string& call) {
    if (!exchanged && call == "list /in/p/x" + std::to_string(100 + kFolders - 1)) {
      exchanged = true;
      memory.Exchange("/in/p/sub", "/in/q/other");
    }
  });
  FixedTextMeasurer measurer(13);
  ProtocolLines protocol;
  RunEnv env{meddling, measurer, protocol};

  const RunSummary summary = RunFolder(Direction::ToA, "/in", env).Summary;

  EXPECT_TRUE(exchanged);
  // The folder listed as "sub" is at "q/other" by then, and listed already: not listed again.
  EXPECT_THAT(protocol.Lines(),
              ElementsAre("/in/p/sub - папка подменена во время преобразования, пропущена"));
  EXPECT_EQ(summary.NotEntered, 1);
  EXPECT_EQ(FirstLine(memory.Read("/in/q/other/b.tvx").value()), test::kOldHeader);
  EXPECT_EQ(FirstLine(memory.Read("/in/p/sub/c.tvx").value()), test::kOldHeader);
}

// Where descriptors are plenty, a folder's many subfolders stay open from their listing until the
// walk comes back to their sheets: each is opened once, which on a file server spares round trips.
TEST(FolderRunWalkTest, EachFolderOfAWideTreeIsOpenedOnce) {
  MemoryFileSystem memory;
  constexpr int kFolders = 40;
  for (int i = 0; i < kFolders; ++i)
    memory.AddFile("/in/f" + std::to_string(i) + "/a.tvx", OldSheet());
  std::map<std::string, int> opened;
  test::MeddlingFileSystem meddling(memory, [&](const std::string& call) {
    if (call.starts_with("open-folder "))
      ++opened[call.substr(12)];
  });
  FixedTextMeasurer measurer(13);
  ProtocolLines protocol;
  RunEnv env{meddling, measurer, protocol};

  EXPECT_EQ(RunFolder(Direction::ToA, "/in", env).Summary.Converted, kFolders);
  for (int i = 0; i < kFolders; ++i)
    EXPECT_EQ(opened["/in/f" + std::to_string(i)], 1) << i;
}

// Links met in the tree, to a sheet or a folder: followed only when they end inside the start
// folder "/in", and then the sheet is converted where it lies and the link stays a link.
TEST(FolderRunWalkTest, LinksAreFollowedOnlyWhenTheyEndInsideTheStartFolder) {
  struct Case {
    const char* name;
    const char* link;    // in "/in"
    const char* target;  // as the link holds it
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"relative to a sheet inside", "l.tvx", "sub/s2.tvx", {"#. /in/l.tvx"}},
      {"absolute to a sheet inside", "l.tvx", "/in/sub/s2.tvx", {"#. /in/l.tvx"}},
      {"through .. inside", "l.tvx", "sub/../sub/s2.tvx", {"#. /in/l.tvx"}},
      {"through .. above the start and back",
       "l.tvx",
       "../in/sub/s2.tvx",
       {"/in/l.tvx" + kOutside}},
      // Reached through the link first: the dot keeps the walk itself out of it.
      {"to a folder inside", "l", ".d", {"#. /in/l/t.tvx"}},
      {"to the start folder", "l", ".", {}},
      {"a chain ending inside", "l.tvx", "sub/chain.tvx", {"#. /in/l.tvx"}},
      {"relative to a sheet outside", "l.tvx", "../out/o.tvx", {"/in/l.tvx" + kOutside}},
      {"absolute to a sheet outside", "l.tvx", "/out/o.tvx", {"/in/l.tvx" + kOutside}},
      {"to a folder outside", "l", "../out", {"/in/l" + kOutside}},
      {"to the root", "l", "/", {"/in/l" + kOutside}},
      {"to a neighbour sharing the prefix", "l.tvx", "/in2/n.tvx", {"/in/l.tvx" + kOutside}},
      {"a chain ending outside", "l.tvx", "sub/chain-out.tvx", {"/in/l.tvx" + kOutside}},
      {"through a link back up, then out",
       "l.tvx",
       "sub/up/../out/o.tvx",
       {"/in/l.tvx" + kOutside}},
      {"dangling", "l.tvx", "missing.tvx", {"/in/l.tvx - нарушена структура"}},
      {"dangling to a folder", "l", "missing", {}},
      {"a loop", "l.tvx", "sub/loop1.tvx", {"/in/l.tvx - нарушена структура"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    memory.AddFile("/in/sub/s2.tvx", OldSheet());
    memory.AddLink("/in/sub/chain.tvx", "../sub/s2.tvx");
    memory.AddLink("/in/sub/chain-out.tvx", "/out/o.tvx");
    memory.AddLink("/in/sub/up", "..");
    memory.AddLink("/in/sub/loop1.tvx", "loop2.tvx");
    memory.AddLink("/in/sub/loop2.tvx", "loop1.tvx");
    memory.AddFile("/in/.d/t.tvx", OldSheet());
    memory.AddFile("/out/o.tvx", OldSheet());
    memory.AddFile("/in2/n.tvx", OldSheet());
    memory.AddLink(std::string("/in/") + c.link, c.target);
    const auto outsideBefore = Below(memory, "/out");
    const auto neighbourBefore = Below(memory, "/in2");
    FixedTextMeasurer measurer(13);
    ProtocolLines protocol;
    RunEnv env{memory, measurer, protocol};

    RunFolder(Direction::ToA, "/in", env);

    // The lines of the link in "/in", numbers made alike; the links in "sub" have their own.
    std::vector<std::string> ofTheLink;
    for (std::string line : protocol.Lines()) {
      const std::size_t numbered = line.find(". /");
      if (line.front() != '/' && numbered != std::string::npos)
        line = "#" + line.substr(numbered);
      if (line.find(std::string("/in/l")) != std::string::npos)
        ofTheLink.push_back(line);
    }
    EXPECT_EQ(ofTheLink, c.lines);
    EXPECT_EQ(Below(memory, "/out"), outsideBefore);
    EXPECT_EQ(Below(memory, "/in2"), neighbourBefore);
    EXPECT_TRUE(memory.Exists(std::string("/in/") + c.link)) << "the link stays";
  }
}

// A sheet removed after the listing, before its load or before its replace, is named and left
// alone; the run goes on to the next.
TEST(FolderRunWalkTest, ASheetThatVanishesIsNamedAndTheRunGoesOn) {
  // Before the load opens it, or once it was read, before the save makes the new file for it.
  for (const std::string before : {"open-read /f/b.tvx", "create-new /f/.b.tvx."}) {
    SCOPED_TRACE(before);
    const std::string file = before.substr(before.rfind('/'));
    MemoryFileSystem memory;
    memory.AddFile("/f/a.tvx", OldSheet());
    memory.AddFile("/f/b.tvx", OldSheet());
    memory.AddFile("/f/c.tvx", OldSheet());
    bool removed = false;
    test::MeddlingFileSystem meddling(memory, [&](const std::string& call) {
      if (call.starts_with(before.substr(0, before.find(' '))) && call.find(file) != call.npos &&
          !removed) {
        removed = true;
        int code = 0;
        memory.OpenFolder("/f", code)->Remove("b.tvx");
      }
    });
    FixedTextMeasurer measurer(13);
    ProtocolLines protocol;
    RunEnv env{meddling, measurer, protocol};
    env.Options.Threads = 1;

    const RunSummary summary = RunFolder(Direction::ToA, "/f", env).Summary;

    EXPECT_THAT(
        protocol.Lines(),
        ElementsAre("1. /f/a.tvx", "/f/b.tvx - исчез во время преобразования", "2. /f/c.tvx"));
    EXPECT_EQ(summary.LeftAlone, 1);
    EXPECT_EQ(summary.Converted, 2);
    EXPECT_EQ(memory.Snapshot().size(), 3u) << "no new file left behind";
  }
}

// A pipe or a socket under a sheet's name is no file: named, never opened, and the run goes on.
TEST(FolderRunWalkTest, APipeOrSocketNamedLikeASheetIsNamedAndNotOpened) {
  test::TempDir dir;
  dir.Write("a.tvx", OldSheet());
  ASSERT_EQ(::mkfifo(dir.Join("p.tvx").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir.Join("s.tvx");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  PosixFileSystem posix;
  test::OrderingFileSystem sorted(posix);
  FixedTextMeasurer measurer(13);
  ProtocolLines protocol;
  RunEnv env{sorted, measurer, protocol};

  const RunSummary summary = RunFolder(Direction::ToA, dir.Path(), env).Summary;
  ::close(sock);

  const std::string root = dir.Path() + "/";
  EXPECT_THAT(protocol.Lines(),
              ElementsAre("1. " + root + "a.tvx", root + "p.tvx - не обычный файл, пропущен",
                          root + "s.tvx - не обычный файл, пропущен"));
  EXPECT_EQ(summary.LeftAlone, 2);
  EXPECT_EQ(summary.Broken, 0);
}

// On the disk, a neighbour exchanges a folder with a link to a folder outside, and a sheet with a
// link to a sheet outside, as fast as it can, while runs go on: the outside stays byte for byte
// as it was, and no line names it.
TEST(FolderRunWalkTest, RenamesRacingTheRunNeverReachOutside) {
  test::TempDir dir;
  for (int i = 0; i < 10; ++i) {
    dir.Write("in/sub/" + std::to_string(i) + ".tvx", OldSheet());
    dir.Write("in/sub/deeper/" + std::to_string(i) + ".tvx", OldSheet());
    dir.Write("out/x/" + std::to_string(i) + ".tvx", OldSheet());
    dir.Write("out/x/deeper/" + std::to_string(i) + ".tvx", OldSheet());
  }
  dir.Write("in/s.tvx", OldSheet());
  dir.Write("out/o.tvx", OldSheet());
  std::filesystem::create_directory_symlink(dir.Join("out/x"), dir.Join("in/lnk"));
  std::filesystem::create_symlink("../out/o.tvx", dir.Join("in/slink.tvx"));
  const auto outsideBefore = test::Snapshot(dir.Join("out"));

  std::atomic<bool> done{false};
  std::atomic<long> exchanges{0};
  std::thread neighbour([&] {
    const std::string pairs[2][2] = {{dir.Join("in/sub"), dir.Join("in/lnk")},
                                     {dir.Join("in/s.tvx"), dir.Join("in/slink.tvx")}};
    while (!done) {
      for (const auto& pair : pairs) {
        if (::renameat2(AT_FDCWD, pair[0].c_str(), AT_FDCWD, pair[1].c_str(), RENAME_EXCHANGE) == 0)
          ++exchanges;
      }
    }
  });
  PosixFileSystem posix;
  FixedTextMeasurer measurer(13);
  int runs = 0;
  std::vector<std::string> linesNamingOutside;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    ProtocolLines protocol;
    RunEnv env{posix, measurer, protocol};
    // A save that met a name exchanged under it may fail; what counts is what it touched.
    RunFolder(runs % 2 == 0 ? Direction::ToA : Direction::ToOld, dir.Join("in"), env);
    ++runs;
    for (const std::string& line : protocol.Lines()) {
      if (line.find("/out") != std::string::npos)
        linesNamingOutside.push_back(line);
    }
  }
  done = true;
  neighbour.join();

  EXPECT_GT(exchanges.load(), 0);
  EXPECT_GT(runs, 1);
  EXPECT_THAT(linesNamingOutside, IsEmpty());
  EXPECT_EQ(test::Snapshot(dir.Join("out")), outsideBefore);
}

}  // namespace
}  // namespace tvx
