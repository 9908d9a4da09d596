#include "run/folder_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "base/errors.h"
#include "base/forwarding_file_system.h"
#include "base/os_codes.h"
#include "base/text_measurer.h"
#include "files/format_a.h"
#include "platform/posix/posix_file_system.h"
#include "run/protocol_lines.h"
#include "run/protocol_sink.h"
#include "run/run_fixtures.h"
#include "run/start_folder.h"
#include "support/faulty_file_system.h"
#include "support/file_server_file_system.h"
#include "support/meddling_file_system.h"
#include "support/memory_file_system.h"
#include "support/ordering_file_system.h"
#include "support/run_folder.h"
#include "support/temp_dir.h"

namespace tvx {
namespace {

using test::ASheet;
using test::BrokenSheet;
using test::FirstLine;
using test::NotASheet;
using test::OldSheet;
using test::OldSheetNeedingAdjustment;
using test::Snapshot;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kAdjustedC = " - С преобразованием данных. Kod=C";

class FolderRunTest : public ::testing::Test {
 protected:
  RunResult Run(Direction direction, const std::string& start, FileSystem& files,
                RunOptions options = {}) {
    RunEnv env{files, measurer_, protocol_};
    env.Options = options;
    return RunFolder(direction, start, env);
  }
  // On the disk, listed in name order.
  RunResult Run(Direction direction, const std::string& start, RunOptions options = {}) {
    test::OrderingFileSystem sorted(posix_);
    return Run(direction, start, sorted, options);
  }
  const std::vector<std::string>& Lines() const { return protocol_.Lines(); }
  // The first line of a file in memory.
  std::string MemoryFirstLine(const std::string& path) const {
    return FirstLine(memory_.Read(path).value());
  }

  // Tests that check what only a real disk shows (links, modes and times kept through the
  // kernel, nothing left behind in the folder) run there; the others in memory, where folders
  // list in the order their entries were made.
  test::TempDir dir_;
  PosixFileSystem posix_;
  test::MemoryFileSystem memory_;
  FixedTextMeasurer measurer_{13};
  ProtocolLines protocol_;
};

TEST_F(FolderRunTest, WalksBreadthFirstInEnumerationOrderAndNumbersOnlyConvertedFiles) {
  // Enumeration order a.tvx, Sub1, b.tvx, Sub2 at the top; c.tvx, Deep in Sub1.
  for (const char* name : {"a.tvx", "Sub1/c.tvx", "b.tvx", "Sub2/d.tvx", "Sub1/Deep/e.tvx"})
    memory_.AddFile(std::string("/root/") + name, OldSheet());

  const RunSummary summary = Run(Direction::ToA, "/root", memory_).Summary;

  EXPECT_THAT(Lines(), ElementsAre("1. /root/a.tvx", "2. /root/b.tvx", "3. /root/Sub1/c.tvx",
                                   "4. /root/Sub2/d.tvx", "5. /root/Sub1/Deep/e.tvx"));
  EXPECT_EQ(summary.Converted, 5);
  EXPECT_EQ(MemoryFirstLine("/root/Sub1/Deep/e.tvx"), test::kAHeader);
}

TEST_F(FolderRunTest, ReportsEachStatusAndLeavesFilesItDoesNotConvert) {
  dir_.Write("a_adjusted.tvx", OldSheetNeedingAdjustment());
  dir_.Write("b_already_a.tvx", ASheet());
  dir_.Write("c_broken.tvx", BrokenSheet());
  dir_.Write("d_plain.TVX", OldSheet());
  dir_.Write("e_text.tvx", NotASheet());
  dir_.MakeFolder("f_folder.tvx");
  const auto before = Snapshot(dir_.Path());

  const RunSummary summary = Run(Direction::ToA, dir_.Path()).Summary;

  const std::string root = dir_.Path() + "/";
  EXPECT_THAT(Lines(),
              ElementsAre(root + "a_adjusted.tvx" + kAdjustedC, "1. " + root + "a_adjusted.tvx",
                          root + "c_broken.tvx - нарушена структура", "2. " + root + "d_plain.TVX",
                          root + "e_text.tvx - файл не и.с. TALVIR",
                          root + "f_folder.tvx - не обычный файл, пропущен"));
  EXPECT_EQ(summary.Converted, 2);
  EXPECT_EQ(summary.Adjusted, 1);
  EXPECT_EQ(summary.OtherLayout, 1);
  EXPECT_EQ(summary.Broken, 1);
  EXPECT_EQ(summary.LeftAlone, 1);
  EXPECT_EQ(summary.NotSheet, 1);
  const auto after = Snapshot(dir_.Path());
  for (const char* untouched : {"/b_already_a.tvx", "/c_broken.tvx", "/e_text.tvx"}) {
    EXPECT_EQ(after.at(untouched), before.at(untouched)) << untouched;
  }
  EXPECT_EQ(FirstLine(dir_.Read("d_plain.TVX")), test::kAHeader);
  EXPECT_EQ(after.size(), before.size()) << "no file left behind";
}

// Holds the new file of a sheet before it reaches the disk until its original is opened a second
// time, through another name, so that a second name of one file is read while the first is still
// on its way into place: what threads may do, made certain.
class ReadSecondNameFirst final : public ForwardingFileSystem {
 public:
  // The new file whose name holds a key waits until the file of that key's name is opened twice.
  ReadSecondNameFirst(FileSystem& inner, std::map<std::string, std::string> waits)
      : ForwardingFileSystem(inner), waits_(std::move(waits)) {}

  std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override {
    auto inner = ForwardingFileSystem::OpenFolder(path, code);
    return inner == nullptr ? nullptr : std::make_unique<Folder>(*this, std::move(inner));
  }

 private:
  class File final : public ForwardingFileHandle {
   public:
    File(ReadSecondNameFirst& fs, std::unique_ptr<FileHandle> inner, std::string awaited)
        : ForwardingFileHandle(std::move(inner)), fs_(fs), awaited_(std::move(awaited)) {}
    int Sync() override {
      std::unique_lock lock(fs_.mutex_);
      // Long enough for any run: a pipeline that never reads the other name fails instead.
      EXPECT_TRUE(fs_.openedOne_.wait_for(lock, std::chrono::seconds(20),
                                          [this] { return fs_.opened_[awaited_] >= 2; }))
          << awaited_ << " was never read through its second name";
      lock.unlock();
      return ForwardingFileHandle::Sync();
    }

   private:
    ReadSecondNameFirst& fs_;
    std::string awaited_;
  };
  class Folder final : public ForwardingFolderHandle {
   public:
    Folder(ReadSecondNameFirst& fs, std::unique_ptr<FolderHandle> inner)
        : ForwardingFolderHandle(std::move(inner)), fs_(fs) {}
    std::unique_ptr<FolderHandle> OpenFolder(const std::string& name, int& code) override {
      auto inner = ForwardingFolderHandle::OpenFolder(name, code);
      return inner == nullptr ? nullptr : std::make_unique<Folder>(fs_, std::move(inner));
    }
    std::unique_ptr<FileHandle> OpenRead(const std::string& name, int& code) override {
      {
        const std::lock_guard lock(fs_.mutex_);
        ++fs_.opened_[name];
      }
      fs_.openedOne_.notify_all();
      return ForwardingFolderHandle::OpenRead(name, code);
    }
    std::unique_ptr<FileHandle> CreateNew(const std::string& name, std::uint32_t mode,
                                          int& code) override {
      auto inner = ForwardingFolderHandle::CreateNew(name, mode, code);
      for (const auto& [part, awaited] : fs_.waits_) {
        if (inner != nullptr && name.find(part) != std::string::npos)
          return std::make_unique<File>(fs_, std::move(inner), awaited);
      }
      return inner;
    }

   private:
    ReadSecondNameFirst& fs_;
  };

  std::map<std::string, std::string> waits_;
  std::mutex mutex_;
  std::condition_variable openedOne_;
  std::map<std::string, int> opened_;  // by name: each sheet's name is its own in these tests
};

// Sheets are worked out on several threads; the protocol, the summary and the files must come
// out exactly as from one, whatever thread finishes first. Some sheets have a second name, a
// link beside them or in a folder below, listed just before or after them: the later name must
// find the file the earlier one left, as it does when one file is done after the other.
TEST_F(FolderRunTest, AnyNumberOfThreadsGivesTheSameProtocolAndFiles) {
  const std::string sheets[] = {OldSheet(), OldSheetNeedingAdjustment(), BrokenSheet(), NotASheet(),
                                ASheet()};
  const std::pair<const char*, const char*> links[] = {
      {"/r/0a.tvx", "0.tvx"},             // an old sheet, its link listed after it
      {"/r/-15.tvx", "15.tvx"},           // an old sheet, its link listed before it
      {"/r/3a.tvx", "/r/3.tvx"},          // one that needs an adjustment
      {"/r/6a.tvx", "6.tvx"},             // a broken one
      {"/r/sub1/alias.tvx", "../9.tvx"},  // no sheet, from a folder below
      {"/r/sub1/alias0.tvx", "../0.tvx"},
  };
  const auto tree = [&](test::MemoryFileSystem& memory) {
    std::vector<std::string> paths;
    for (int i = 0; i < 60; ++i) {
      const std::string folder = i % 3 == 0 ? "/r/" : "/r/sub" + std::to_string(i % 4) + "/";
      paths.push_back(memory.AddFile(folder + std::to_string(i) + ".tvx", sheets[i * 7 % 5]));
    }
    for (const auto& [link, target] : links)
      memory.AddLink(link, target);
    return paths;
  };
  std::vector<std::string> oneThread;
  RunSummary oneThreadSummary;
  std::map<std::string, std::optional<std::string>> oneThreadFiles;
  for (const std::size_t threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(threads);
    test::MemoryFileSystem memory;
    const std::vector<std::string> paths = tree(memory);
    // With one thread, a name is read only once the file before it is in place.
    ReadSecondNameFirst secondNameFirst(
        memory, threads == 1
                    ? std::map<std::string, std::string>{}
                    : std::map<std::string, std::string>{
                          {".0.tvx.", "0.tvx"}, {".15.tvx.", "15.tvx"}, {".3.tvx.", "3.tvx"}});
    // In name order, so that each pair of names is under way at once.
    test::OrderingFileSystem sorted(secondNameFirst);
    ProtocolLines protocol;
    RunEnv env{sorted, measurer_, protocol};
    env.Options.Threads = threads;

    const RunSummary summary = RunFolder(Direction::ToA, "/r", env).Summary;

    std::map<std::string, std::optional<std::string>> files;
    for (const std::string& path : paths)
      files[path] = memory.Read(path);
    EXPECT_EQ(summary.Converted + summary.Broken + summary.NotSheet + summary.OtherLayout,
              60 + std::ssize(links));
    EXPECT_EQ(summary.LeftAlone, 0);
    EXPECT_EQ(memory.Snapshot().size(), 60u + 5u + std::size(links)) << "no new file left behind";
    if (threads == 1) {
      oneThread = protocol.Lines();
      oneThreadSummary = summary;
      oneThreadFiles = files;
      EXPECT_EQ(summary.Converted, 24);
    } else {
      EXPECT_EQ(protocol.Lines(), oneThread);
      EXPECT_EQ(files, oneThreadFiles);
    }

    // A dry run over the same tree tells what that run did, second names included, and writes
    // nothing.
    SCOPED_TRACE("dry run");
    test::MemoryFileSystem untouched;
    tree(untouched);
    const auto before = untouched.Snapshot();
    test::OrderingFileSystem sortedDry(untouched);
    ProtocolLines dryProtocol;
    RunEnv dryEnv{sortedDry, measurer_, dryProtocol};
    dryEnv.Options.Threads = threads;
    dryEnv.Options.DryRun = true;
    const RunSummary drySummary = RunFolder(Direction::ToA, "/r", dryEnv).Summary;
    EXPECT_EQ(dryProtocol.Lines(), oneThread);
    EXPECT_EQ(drySummary.Converted, oneThreadSummary.Converted);
    EXPECT_EQ(drySummary.Adjusted, oneThreadSummary.Adjusted);
    EXPECT_EQ(drySummary.OtherLayout, oneThreadSummary.OtherLayout);
    EXPECT_EQ(drySummary.Broken, oneThreadSummary.Broken);
    EXPECT_EQ(drySummary.NotSheet, oneThreadSummary.NotSheet);
    EXPECT_EQ(untouched.Snapshot(), before);
  }
}

// Counts what is open through it, and takes a while to let go of a file opened in a folder, as
// freeing a replaced original's blocks can.
class SlowToCloseFileSystem final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override {
    auto inner = ForwardingFileSystem::OpenFolder(path, code);
    if (inner == nullptr)
      return nullptr;
    return std::make_unique<Folder>(*this, std::move(inner));
  }
  int MostOpen() const { return mostOpen_; }

 private:
  class Counted {
   public:
    explicit Counted(SlowToCloseFileSystem& fs) : fs_(fs) {
      const int now = ++fs_.open_;
      int most = fs_.mostOpen_;
      while (now > most && !fs_.mostOpen_.compare_exchange_weak(most, now)) {
      }
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() { --fs_.open_; }

   private:
    SlowToCloseFileSystem& fs_;
  };
  class File final : public ForwardingFileHandle {
   public:
    File(SlowToCloseFileSystem& fs, std::unique_ptr<FileHandle> inner)
        : ForwardingFileHandle(std::move(inner)), counted_(fs) {}
    ~File() override { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

   private:
    Counted counted_;
  };
  class Folder final : public ForwardingFolderHandle {
   public:
    Folder(SlowToCloseFileSystem& fs, std::unique_ptr<FolderHandle> inner)
        : ForwardingFolderHandle(std::move(inner)), fs_(fs), counted_(fs) {}
    std::unique_ptr<FileHandle> OpenRead(const std::string& name, int& code) override {
      auto inner = ForwardingFolderHandle::OpenRead(name, code);
      if (inner == nullptr)
        return nullptr;
      return std::make_unique<File>(fs_, std::move(inner));
    }

   private:
    SlowToCloseFileSystem& fs_;
    Counted counted_;
  };

  std::atomic<int> open_{0};
  std::atomic<int> mostOpen_{0};
};

// Letting go of a replaced original may wait for the disk, and is left to a thread of its own;
// however far it falls behind, the run must not pile up open files, of which a process has few.
TEST_F(FolderRunTest, FilesSlowToLetGoDoNotPileUpOpen) {
  for (int i = 0; i < 300; ++i)
    memory_.AddFile("/f/" + std::to_string(i) + ".tvx", OldSheet());
  SlowToCloseFileSystem slow(memory_);

  const RunSummary summary = Run(Direction::ToA, "/f", slow).Summary;

  EXPECT_EQ(summary.Converted, 300);
  // A few dozen; were they let go only as fast as closing goes, it would be most of the 600.
  EXPECT_LE(slow.MostOpen(), 128) << "folders and originals open at once";
}

// On a file server the run widens, many files under way on threads of their own; when it is
// done, every file and folder it opened is closed again, down to the process's descriptors, and
// it reports what a narrow run does.
TEST_F(FolderRunTest, AWidenedRunLetsGoOfEverythingItOpened) {
  for (int i = 0; i < 60; ++i)
    dir_.Write("r/" + std::to_string(i % 3) + "/" + std::to_string(i) + ".tvx", OldSheet());
  const std::size_t before = posix_.HandlesLeft();
  test::FileServerFileSystem server(posix_);
  test::OrderingFileSystem sorted(server);
  RunEnv env{sorted, measurer_, protocol_};
  env.Options.Threads = 2;

  const RunResult result = RunFolder(Direction::ToA, dir_.Join("r"), env);

  EXPECT_FALSE(result.Failure);
  EXPECT_EQ(result.Summary.Converted, 60);
  EXPECT_GT(server.OpeningThreads(), env.Options.Threads) << "the run did not widen";
  EXPECT_EQ(server.Open(), 0) << "files or folders still open";
  EXPECT_EQ(posix_.HandlesLeft(), before) << "descriptors still open";
  // A narrow run over the same files as they were (converted back) names the same ones.
  const std::vector<std::string> wide = Lines();
  protocol_ = ProtocolLines();
  for (int i = 0; i < 60; ++i)
    dir_.Write("r/" + std::to_string(i % 3) + "/" + std::to_string(i) + ".tvx", OldSheet());
  ASSERT_FALSE(Run(Direction::ToA, dir_.Join("r")).Failure);
  EXPECT_EQ(Lines(), wide);
}

// On a network share each open is a round trip: a sheet is opened once, for its load and its
// save together, in a real run and a dry one alike, and with a backup made as a link.
TEST_F(FolderRunTest, EachSheetIsOpenedOnceForItsLoadAndItsSave) {
  struct Case {
    const char* Name;
    bool DryRun;
    bool Backup;
  };
  for (const Case& c : {Case{"real run", false, false}, Case{"dry run", true, false},
                        Case{"with a backup", false, true}}) {
    SCOPED_TRACE(c.Name);
    test::MemoryFileSystem memory;
    memory.AddFile("/r/a.tvx", OldSheet());
    memory.AddFile("/r/b.tvx", OldSheetNeedingAdjustment());
    memory.AddFile("/r/sub/c.tvx", OldSheet());
    memory.AddFile("/r/d.tvx", ASheet());
    // Every open for reading, by path.
    std::mutex mutex;
    std::map<std::string, int> opens;
    test::MeddlingFileSystem counting(memory, [&](const std::string& call) {
      constexpr std::string_view kOpenRead = "open-read ";
      if (call.starts_with(kOpenRead)) {
        const std::lock_guard lock(mutex);
        ++opens[call.substr(kOpenRead.size())];
      }
    });
    RunOptions options;
    options.DryRun = c.DryRun;
    options.Backup.Keep = c.Backup;

    const RunSummary summary = Run(Direction::ToA, "/r", counting, options).Summary;

    EXPECT_EQ(summary.Converted, 3);
    EXPECT_EQ(summary.OtherLayout, 1);
    EXPECT_EQ(opens, (std::map<std::string, int>{
                         {"/r/a.tvx", 1}, {"/r/b.tvx", 1}, {"/r/sub/c.tvx", 1}, {"/r/d.tvx", 1}}));
    if (!c.DryRun) {
      EXPECT_EQ(FirstLine(memory.Read("/r/sub/c.tvx").value()), test::kAHeader);
    }
  }
}

// Descriptors open in this process now.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count - 1;  // the listing's own
}

// A process may have as few as 64 descriptors open. In a wide tree every sheet is in a folder of
// its own, so each file under way or waiting to be let go holds its folder, its original and its
// new file: however far the threads run ahead, the run must stay well within that. Each run is
// made in a child process with the limit lowered, so the test's own process keeps its limit.
TEST_F(FolderRunTest, AWideTreeNeedsFewOpenFiles) {
  constexpr int kFolders = 400;
  // What the run may open beyond what is open already: a command line has three descriptors
  // open, and 40 more stay well below 64.
  constexpr int kBudget = 40;
  for (int i = 0; i < kFolders; ++i)
    dir_.Write("d" + std::to_string(i) + "/s.tvx", OldSheet());
  for (const std::size_t threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    const Direction way = threads == 2 ? Direction::ToOld : Direction::ToA;
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      const rlimit limit{static_cast<rlim_t>(OpenDescriptors() + kBudget),
                         static_cast<rlim_t>(OpenDescriptors() + kBudget)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        ::_exit(3);
      RunOptions options;
      options.Threads = threads;
      const RunResult result = Run(way, dir_.Path(), options);
      ::_exit(result.Failure ? 1 : result.Summary.Converted == kFolders ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the run failed, 2: it did not convert every sheet";
  }
}

TEST_F(FolderRunTest, ConvertsBackToTheOldLayoutWithoutAdjustmentLines) {
  dir_.Write("a.tvx", OldSheetNeedingAdjustment());
  Run(Direction::ToA, dir_.Path());
  const std::string aBytes = dir_.Read("a.tvx");
  protocol_ = ProtocolLines();

  Run(Direction::ToOld, dir_.Path());

  EXPECT_THAT(Lines(), ElementsAre("1. " + dir_.Path() + "/a.tvx"));
  EXPECT_EQ(FirstLine(dir_.Read("a.tvx")), test::kOldHeader);
  // The adjusted geometry survives the way back: an old file written from the A file.
  protocol_ = ProtocolLines();
  Run(Direction::ToA, dir_.Path());
  EXPECT_EQ(dir_.Read("a.tvx"), aBytes);
}

TEST_F(FolderRunTest, SkipsNamesThatAreNotSheetFilesAndFoldersWithADot) {
  for (const char* name : {"c.tvx.bak", "d.tvx1", "README", ".svn/x.tvx", "old.versions/y.tvx",
                           "old.versions/deeper/z.tvx", "plain/B.Tvx"}) {
    dir_.Write(name, OldSheet());
  }
  const auto before = Snapshot(dir_.Path());

  Run(Direction::ToA, dir_.Path());

  EXPECT_THAT(Lines(), ElementsAre("1. " + dir_.Path() + "/plain/B.Tvx"));
  auto after = Snapshot(dir_.Path());
  after.erase("/plain/B.Tvx");
  after.erase("/plain");  // its time changed with the rename in it
  for (const auto& [path, state] : after)
    EXPECT_EQ(state, before.at(path)) << path;
}

TEST_F(FolderRunTest, StartFolderWithADotIsListedButDottedFoldersBelowItAreNot) {
  const std::string start = "/anna.k/schemes";
  memory_.AddFile(start + "/a.tvx", OldSheet());
  memory_.AddFile(start + "/sub/b.tvx", OldSheet());
  memory_.AddFile(start + "/sub.d/c.tvx", OldSheet());

  Run(Direction::ToA, start + "/", memory_);

  EXPECT_THAT(Lines(), ElementsAre("1. " + start + "/a.tvx", "2. " + start + "/sub/b.tvx"));
  EXPECT_EQ(MemoryFirstLine(start + "/sub.d/c.tvx"), test::kOldHeader);
}

TEST_F(FolderRunTest, FollowsLinksButListsEachFolderOnceAndKeepsLinksAsLinks) {
  dir_.Write("tree/a.tvx", OldSheet());
  dir_.MakeFolder("tree/sub");
  const std::string outside = dir_.Write("outside/target.tvx", OldSheet());
  std::filesystem::create_directory_symlink("..", dir_.Join("tree/sub/up"));
  std::filesystem::create_directory_symlink(dir_.Join("tree"), dir_.Join("tree/sub/again"));
  std::filesystem::create_symlink(outside, dir_.Join("tree/link.tvx"));

  // Links back into the tree are followed, each folder listed once; the link out is named only.
  RunSummary summary = Run(Direction::ToA, dir_.Join("tree")).Summary;
  const std::string root = dir_.Join("tree") + "/";
  EXPECT_THAT(Lines(), ElementsAre("1. " + root + "a.tvx",
                                   root + "link.tvx - ссылка за пределы папки, пропущена"));
  EXPECT_EQ(summary.LeftAlone, 1);
  EXPECT_EQ(FirstLine(dir_.Read("outside/target.tvx")), test::kOldHeader);

  // Asked to, the run follows it and converts the target; the link stays a link.
  RunOptions follow;
  follow.FollowLinks = true;
  summary = Run(Direction::ToA, dir_.Join("tree"), follow).Summary;
  EXPECT_EQ(Lines().back(), "1. " + root + "link.tvx");
  EXPECT_EQ(summary.LeftAlone, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.Join("tree/link.tvx")));
  EXPECT_EQ(std::filesystem::read_symlink(dir_.Join("tree/link.tvx")).string(), outside);
  EXPECT_EQ(FirstLine(dir_.Read("outside/target.tvx")), test::kAHeader);
}

// A link out of the folder, to a sheet or a folder, by any road: nothing outside is read or
// written unless the run is told to follow links.
TEST_F(FolderRunTest, LinksOutOfTheStartFolderAreNamedAndNotFollowed) {
  struct Case {
    const char* name;
    const char* link;    // in the start folder "in"
    const char* target;  // relative to the link
    const char* line;    // the protocol's text after the link's path, or "" for none
  };
  const Case cases[] = {
      {"a sheet outside", "o.tvx", "../out/o.tvx", " - ссылка за пределы папки, пропущена"},
      {"a folder outside", "outdir", "../out", " - ссылка за пределы папки, пропущена"},
      {"the root", "root", "/", " - ссылка за пределы папки, пропущена"},
      {"a sheet inside", "same.tvx", "sub/s.tvx", ""},
      {"a folder inside", "loop", ".", ""},
      {"nothing", "gone.tvx", "missing.tvx", " - нарушена структура"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    dir.Write("out/o.tvx", OldSheet());
    dir.Write("in/sub/s.tvx", ASheet());
    std::filesystem::create_symlink(c.target, dir.Join(std::string("in/") + c.link));
    const auto outsideBefore = Snapshot(dir.Join("out"));
    protocol_ = ProtocolLines();

    Run(Direction::ToA, dir.Join("in"));

    const std::string linkPath = dir.Join("in/") + c.link;
    if (*c.line == '\0') {
      EXPECT_THAT(Lines(), IsEmpty());
    } else {
      EXPECT_THAT(Lines(), ElementsAre(linkPath + c.line));
    }
    EXPECT_EQ(Snapshot(dir.Join("out")), outsideBefore);
  }
}

// What the run cannot or must not handle is named with its reason; the run goes on, and nothing
// passes in silence.
TEST_F(FolderRunTest, NamesWhatItSkipsAndWhy) {
  memory_.AddFile("/root/a.tvx", OldSheet());
  memory_.AddFile("/root/secret.tvx", OldSheet());
  memory_.AddFile("/root/locked/b.tvx", OldSheet());
  memory_.AddFile(std::string("/root/x\n1. forged.tvx"), NotASheet());
  memory_.AddFile("/root/long/" + std::string(250, 'n') + ".tvx", OldSheet());
  // The same sheet with blank lines after it: one byte over the bound.
  memory_.AddFile("/root/long/big.tvx", OldSheet() + std::string(9, '\n'));
  memory_.AddFile("/root/long/in_use.tvx", OldSheet());
  memory_.AddFile("/root/long/failing.tvx", OldSheet());
  test::FaultyFileSystem faulty(memory_);
  faulty.FailAlways(test::FsOp::OpenRead, oscode::kSharingViolation, "in_use");
  faulty.FailAlways(test::FsOp::Read, oscode::kOther, "failing");
  faulty.FailAlways(test::FsOp::OpenRead, oscode::kAccessDenied, "secret.tvx");
  faulty.FailAlways(test::FsOp::OpenRead, oscode::kNameTooLong, "nnnn");
  faulty.FailAlways(test::FsOp::List, oscode::kAccessDenied, "locked");
  RunOptions options;
  options.MaxSheetBytes = static_cast<std::int64_t>(OldSheet().size()) + 8;

  const RunSummary summary = Run(Direction::ToA, "/root", faulty, options).Summary;

  EXPECT_THAT(
      Lines(),
      ElementsAre("1. /root/a.tvx", "/root/locked - папка не просмотрена: нет доступа",
                  "/root/secret.tvx - нет доступа, пропущен",
                  "/root/x?1. forged.tvx - файл не и.с. TALVIR",
                  "/root/long/big.tvx - слишком большой, пропущен",
                  "/root/long/failing.tvx - не прочитан: File system failure, пропущен",
                  "/root/long/in_use.tvx - занят другой программой, пропущен",
                  "/root/long/" + std::string(250, 'n') + ".tvx - слишком длинное имя, пропущен"));
  EXPECT_EQ(memory_.Read("/root/long/big.tvx"), OldSheet() + std::string(9, '\n'));
  EXPECT_EQ(summary.Converted, 1);
  EXPECT_EQ(summary.LeftAlone, 5);
  EXPECT_EQ(summary.NotEntered, 1);
  EXPECT_EQ(summary.NotSheet, 1);
  EXPECT_EQ(summary.Broken, 0);
}

TEST(SheetSizeLimitTest, AQuarterOfEachThreadsShareOfTheMemoryUpToTwoGibibytes) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  struct Case {
    std::uint64_t memory;
    std::size_t threads;
    std::int64_t limit;
  };
  const Case cases[] = {
      {8 * kGiB, 2, std::int64_t{1} << 30},
      {64 * kGiB, 2, kLargestSheetBytes},
      {1 * kGiB, 1, std::int64_t{256} << 20},
      {1 * kGiB, 0, std::int64_t{256} << 20},  // no threads counts as one
      {0, 2, kLargestSheetBytes},              // memory unknown
  };
  for (const Case& c : cases)
    EXPECT_EQ(SheetSizeLimit(c.memory, c.threads), c.limit) << c.memory << " " << c.threads;
}

// A run killed half-way may leave its new files behind; a later run removes them, and only them,
// and says so.
TEST_F(FolderRunTest, RemovesWhatAnInterruptedRunLeftAndSaysSo) {
  class Notices final : public RunObserver {
   public:
    void OnProgress(const RunProgress&) override {}
    void OnNotice(const RunNotice& notice) override { Given.push_back(notice); }
    std::vector<RunNotice> Given;
  } notices;
  memory_.AddFile("/root/a.tvx", ASheet());
  memory_.AddFile("/root/.a.tvx.0123456789abcdef.new", "half a sheet");  // changed long ago
  memory_.AddFile("/root/.a.tvx.new1", "someone's");
  memory_.AddFile("/root/notes.0123456789abcdef.new", "someone's");
  memory_.AddFolder("/root/.b.tvx.0123456789abcdef.new");
  // Its sheet is gone: a replace that failed halfway left it as the only copy.
  memory_.AddFile("/root/.c.tvx.0123456789abcdef.new", "the converted sheet");
  // A backup's copy cut by a kill: named after the backup, a leftover while its sheet is there.
  memory_.AddFile("/root/.a.tvx~.0123456789abcdef.new", "half a backup");

  for (const bool dryRun : {true, false}) {
    notices.Given.clear();
    RunEnv env{memory_, measurer_, protocol_, &notices};
    env.Options.DryRun = dryRun;
    RunFolder(Direction::ToA, "/root", env);
    EXPECT_EQ(memory_.Exists("/root/.a.tvx.0123456789abcdef.new"), dryRun);
    EXPECT_EQ(memory_.Exists("/root/.a.tvx~.0123456789abcdef.new"), dryRun);
    std::vector<std::pair<RunNotice::Kind, std::string>> given;
    for (const RunNotice& notice : notices.Given)
      given.emplace_back(notice.What, notice.Path);
    using Kind = RunNotice::Kind;
    EXPECT_THAT(given, ::testing::UnorderedElementsAre(
                           std::pair{dryRun ? Kind::LeftoverToBeRemoved : Kind::LeftoverRemoved,
                                     std::string("/root/.a.tvx.0123456789abcdef.new")},
                           std::pair{dryRun ? Kind::LeftoverToBeRemoved : Kind::LeftoverRemoved,
                                     std::string("/root/.a.tvx~.0123456789abcdef.new")},
                           std::pair{Kind::LeftoverKeptNoSheet,
                                     std::string("/root/.c.tvx.0123456789abcdef.new")}));
  }
  for (const char* kept :
       {"/root/.a.tvx.new1", "/root/notes.0123456789abcdef.new",
        "/root/.b.tvx.0123456789abcdef.new", "/root/.c.tvx.0123456789abcdef.new"}) {
    EXPECT_TRUE(memory_.Exists(kept)) << kept;
  }
}

TEST_F(FolderRunTest, ReadOnlyFileStaysReadOnlyWithItsExactTime) {
  const std::string path = dir_.Write("a.tvx", OldSheet());
  const timespec old{.tv_sec = -86400 * 365 * 5 + 7, .tv_nsec = 123456789};  // 1965, odd second
  test::SetModeAndTime(path, 0444, old);

  Run(Direction::ToA, dir_.Path());

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(st.st_mtim.tv_sec, old.tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, old.tv_nsec);
  EXPECT_EQ(FirstLine(dir_.Read("a.tvx")), test::kAHeader);
}

TEST_F(FolderRunTest, SaveFailingPartWayStopsTheRunAndLeavesTheOriginalIntact) {
  dir_.Write("a.tvx", OldSheetNeedingAdjustment());
  dir_.Write("b.tvx", OldSheet());
  const auto before = Snapshot(dir_.Path());
  test::FaultyFileSystem faulty(posix_);
  faulty.FailWriteAfter(40, oscode::kDiskFull, "a.tvx");
  test::OrderingFileSystem sorted(faulty);

  const RunResult result = Run(Direction::ToA, dir_.Path(), sorted);

  ASSERT_TRUE(result.Failure.has_value()) << "the run went on";
  EXPECT_EQ(result.Failure->Path, dir_.Path() + "/a.tvx");
  EXPECT_EQ(result.Failure->Code, oscode::kDiskFull);
  EXPECT_EQ(result.Failure->Message, IoError::MessageFor(oscode::kDiskFull));
  EXPECT_FALSE(result.Failure->Placed);
  EXPECT_EQ(result.Summary.Converted, 0);
  // Nothing of the failing file comes, its adjustment line included: it was not converted. The
  // protocol's one line says where the run stopped.
  EXPECT_THAT(Lines(), ElementsAre("Преобразование остановлено на файле " + dir_.Path() +
                                   "/a.tvx: " + IoError::MessageFor(oscode::kDiskFull)));
  auto after = Snapshot(dir_.Path());
  EXPECT_EQ(after, before);
}

// Saves finish beside the run; a save that fails there must still stop the run at its file, with
// the protocol and the files exactly as if each save had been waited for. A folder that cannot be
// forced to the disk after the rename leaves its file converted: it is numbered and counted, and
// the run still stops there.
TEST_F(FolderRunTest, ASaveFailingAfterItsFileWasWrittenStopsTheRunAtThatFile) {
  struct Case {
    test::FsOp Step;
    bool Placed;  // b.tvx was renamed into place before the failure
  };
  const Case cases[] = {
      {test::FsOp::Sync, false},
      {test::FsOp::SetTimes, false},
      {test::FsOp::Rename, false},
      {test::FsOp::SyncFolder, true},
  };
  for (const std::size_t threads : {1, 2, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(threads);
      SCOPED_TRACE(test::FsOpName(c.Step));
      test::TempDir dir;
      dir.Write("a.tvx", OldSheet());
      dir.Write("b.tvx", OldSheetNeedingAdjustment());
      dir.Write("c.tvx", BrokenSheet());
      dir.Write("d.tvx", OldSheet());
      auto expected = Snapshot(dir.Path());
      test::FaultyFileSystem faulty(posix_);
      if (!c.Placed)
        faulty.FailAlways(c.Step, oscode::kAccessDenied, "b.tvx");
      // The folder's syncs fail from b.tvx's rename on: those before it (for a.tvx, unless its
      // rename shares the sync of b.tvx's) reach the disk.
      const std::string b = dir.Path() + "/b.tvx";
      test::MeddlingFileSystem meddling(faulty, [&](const std::string& call) {
        if (c.Placed && call == "rename " + b)
          faulty.FailAlways(c.Step, oscode::kAccessDenied);
      });
      test::OrderingFileSystem sorted(meddling);
      ProtocolLines protocol;
      RunEnv env{sorted, measurer_, protocol};
      env.Options.Threads = threads;

      const RunResult result = RunFolder(Direction::ToA, dir.Path(), env);

      ASSERT_TRUE(result.Failure.has_value()) << "the run went on";
      EXPECT_EQ(result.Failure->Path, b);
      EXPECT_EQ(result.Failure->Placed, c.Placed);
      const std::string denied = IoError::MessageFor(oscode::kAccessDenied);
      if (c.Placed) {
        EXPECT_THAT(
            protocol.Lines(),
            ElementsAre("1. " + dir.Path() + "/a.tvx", b + kAdjustedC, "2. " + b,
                        "Преобразование остановлено на файле " + b +
                            ": файл преобразован, но его запись на диск не завершена: " + denied));
        EXPECT_EQ(result.Summary.Converted, 2);
        EXPECT_EQ(result.Summary.Adjusted, 1);
        EXPECT_EQ(FirstLine(dir.Read("b.tvx")), test::kAHeader);
      } else {
        EXPECT_THAT(protocol.Lines(),
                    ElementsAre("1. " + dir.Path() + "/a.tvx",
                                "Преобразование остановлено на файле " + b + ": " + denied));
        EXPECT_EQ(result.Summary.Converted, 1);
      }
      auto after = Snapshot(dir.Path());
      after.erase("/a.tvx");
      expected.erase("/a.tvx");
      if (c.Placed) {
        after.erase("/b.tvx");
        expected.erase("/b.tvx");
      }
      EXPECT_EQ(after, expected) << "only the files numbered changed, no file left";
      EXPECT_EQ(FirstLine(dir.Read("a.tvx")), test::kAHeader);
    }
  }
}

// A start folder opened before the run (for a count while the user is asked) is walked from that
// handle only while its path leads to it. Renamed away and another folder, or a link to one, put
// under its name meanwhile: the run refuses it and changes nothing of either.
TEST_F(FolderRunTest, AStartFolderOpenedBeforeTheRunIsRefusedWhenItsPathLeadsElsewhere) {
  namespace fs = std::filesystem;
  for (const bool asLink : {false, true}) {
    SCOPED_TRACE(asLink ? "a link" : "another folder");
    test::TempDir dir;
    dir.Write("tree/a.tvx", OldSheet());
    dir.Write("other/b.tvx", OldSheet());
    const std::string start = dir.Join("tree") + "/";
    RunOptions options;
    options.OpenedStart = OpenStartFolder(posix_, start, options);
    fs::rename(dir.Join("tree"), dir.Join("away"));
    if (asLink)
      fs::create_directory_symlink(dir.Join("other"), dir.Join("tree"));
    else
      fs::rename(dir.Join("other"), dir.Join("tree"));
    const auto before = Snapshot(dir.Path());

    const RunResult result = Run(Direction::ToA, start, posix_, options);
    ASSERT_TRUE(result.Failure);
    EXPECT_EQ(result.Failure->Path, start);
    EXPECT_EQ(result.Failure->Message, kStartFolderExchangedText);
    EXPECT_EQ(Snapshot(dir.Path()), before);
  }
}

// Renamed right after the run found its path leading to it, another folder put under its name:
// the run goes on through its handle and converts it where it is now, and nothing of the other.
TEST_F(FolderRunTest, AStartFolderOpenedBeforeTheRunAndRenamedOnceItBeganIsTheOneConverted) {
  namespace fs = std::filesystem;
  dir_.Write("tree/a.tvx", OldSheet());
  dir_.Write("tree/sub/c.tvx", OldSheet());
  dir_.Write("other/b.tvx", OldSheet());
  const std::string start = dir_.Join("tree") + "/";
  // Told on the run's threads.
  std::atomic<bool> looked{false};
  std::atomic<bool> renamed{false};
  test::MeddlingFileSystem meddling(posix_, [&](const std::string& call) {
    if (looked.load() && !renamed.exchange(true)) {
      fs::rename(dir_.Join("tree"), dir_.Join("away"));
      fs::rename(dir_.Join("other"), dir_.Join("tree"));
    }
    if (call == "stat " + start)
      looked.store(true);
  });
  RunOptions options;
  options.OpenedStart = OpenStartFolder(meddling, start, options);

  const RunResult result = Run(Direction::ToA, start, meddling, options);
  EXPECT_TRUE(renamed);
  EXPECT_FALSE(result.Failure);
  EXPECT_EQ(result.Summary.Converted, 2);
  EXPECT_EQ(FirstLine(dir_.Read("away/a.tvx")), test::kAHeader);
  EXPECT_EQ(FirstLine(dir_.Read("away/sub/c.tvx")), test::kAHeader);
  EXPECT_EQ(dir_.Read("tree/b.tvx"), OldSheet());
}

TEST_F(FolderRunTest, DryRunPrintsTheSameLinesAndChangesNothing) {
  dir_.Write("a.tvx", OldSheetNeedingAdjustment());
  dir_.Write("sub/b.tvx", OldSheet());
  dir_.Write("sub/c.tvx", NotASheet());
  test::SetModeAndTime(dir_.Join("sub/b.tvx"), 0444, {.tv_sec = 1000000001, .tv_nsec = 5});
  const auto before = Snapshot(dir_.Path());

  const RunSummary dry = Run(Direction::ToA, dir_.Path(), RunOptions{.DryRun = true}).Summary;
  EXPECT_EQ(Snapshot(dir_.Path()), before);
  const std::vector<std::string> dryLines = Lines();
  protocol_ = ProtocolLines();

  const RunSummary real = Run(Direction::ToA, dir_.Path()).Summary;
  EXPECT_EQ(dryLines, Lines());
  EXPECT_EQ(dry.Converted, 2);
  EXPECT_EQ(real.Converted, 2);
}

class StopAfterFirst final : public RunObserver {
 public:
  void OnProgress(const RunProgress& progress) override {
    last = progress;
    if (progress.FilesConverted >= 1)
      stop = true;
  }
  std::atomic<bool> stop{false};
  RunProgress last;
};

TEST_F(FolderRunTest, StopFlagEndsTheRunBetweenFilesAndProgressCounts) {
  memory_.AddFile("/f/a.tvx", OldSheet());
  memory_.AddFile("/f/b.tvx", NotASheet());
  memory_.AddFile("/f/c.tvx", OldSheet());
  StopAfterFirst observer;
  RunEnv env{memory_, measurer_, protocol_, &observer};
  env.Options.Stop = &observer.stop;
  // One thread, so the progress after each file is exact.
  env.Options.Threads = 1;

  const RunSummary summary = RunFolder(Direction::ToA, "/f", env).Summary;

  EXPECT_TRUE(summary.Stopped);
  EXPECT_EQ(summary.Converted, 1);
  EXPECT_EQ(observer.last.FilesSeen, 1);
  EXPECT_EQ(observer.last.FilesConverted, 1);
  EXPECT_EQ(observer.last.CurrentFolder, "/f/");
  EXPECT_EQ(MemoryFirstLine("/f/c.tvx"), test::kOldHeader);
}

// Stops the run once a line is written, as a lost protocol does.
class StopAtFirstLine final : public ProtocolLineSink {
 public:
  void AppendLine(const std::string& line) override {
    lines.push_back(line);
    stop = true;
  }
  std::vector<std::string> lines;
  std::atomic<bool> stop{false};
};

// Files already under way when a stop comes, on whichever thread, are left as they were and not
// named: nothing is converted after the stop.
TEST_F(FolderRunTest, NoFileIsConvertedOrNamedAfterAStop) {
  for (const std::size_t threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    test::MemoryFileSystem memory;
    memory.AddFile("/f/a.tvx", OldSheet());
    memory.AddFile("/f/b.tvx", NotASheet());
    for (const char* name : {"c", "d", "e", "f", "g"})
      memory.AddFile(std::string("/f/") + name + ".tvx", OldSheet());
    StopAtFirstLine protocol;
    RunEnv env{memory, measurer_, protocol};
    env.Options.Stop = &protocol.stop;
    env.Options.Threads = threads;

    const RunSummary summary = RunFolder(Direction::ToA, "/f", env).Summary;

    EXPECT_TRUE(summary.Stopped);
    EXPECT_EQ(summary.Converted, 1);
    EXPECT_EQ(protocol.lines, std::vector<std::string>{"1. /f/a.tvx"});
    EXPECT_EQ(FirstLine(memory.Read("/f/a.tvx").value()), test::kAHeader);
    for (const char* name : {"c", "d", "e", "f", "g"}) {
      EXPECT_EQ(FirstLine(memory.Read(std::string("/f/") + name + ".tvx").value()),
                test::kOldHeader)
          << name;
    }
    EXPECT_EQ(memory.Snapshot().size(), 8u) << "a new file was left behind";  // "/f" and 7 files
  }
}

TEST_F(FolderRunTest, StartFolderThatCannotBeListedIsAFailureOfTheRun) {
  const std::string file = memory_.AddFile("/f/a.tvx", OldSheet());
  for (const std::string& start : {std::string("/f/missing"), file}) {
    const RunResult result = Run(Direction::ToA, start, memory_);
    ASSERT_TRUE(result.Failure.has_value()) << start;
    EXPECT_EQ(result.Failure->Path, start + "/");
  }
  // A folder that exists but cannot be read is no empty folder either.
  protocol_ = ProtocolLines();
  test::FaultyFileSystem faulty(memory_);
  faulty.FailAlways(test::FsOp::List, oscode::kAccessDenied);
  const RunResult result = Run(Direction::ToA, "/f", faulty);
  ASSERT_TRUE(result.Failure.has_value());
  EXPECT_EQ(result.Failure->Message, "File access denied");
  EXPECT_EQ(result.Failure->Code, oscode::kAccessDenied);
  EXPECT_EQ(result.Failure->Path, "/f/");
  EXPECT_THAT(Lines(), ElementsAre("Преобразование остановлено на папке /f/: File access denied"));
}

}  // namespace
}  // namespace tvx
