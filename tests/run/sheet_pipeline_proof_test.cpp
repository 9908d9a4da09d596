// On a file server a run exchanges the next sheet while the proof of the one before is still under
// way. What a neighbour does meanwhile, a proof that fails and a stop must still come to the very
// protocol and files of a run that does one sheet after the other.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/os_codes.h"
#include "run/file_server_choice.h"
#include "run/protocol_sink.h"
#include "run/safe_save.h"
#include "run/sheet_pipeline.h"
#include "run/staging_folder.h"
#include "support/faulty_file_system.h"
#include "support/meddling_file_system.h"
#include "support/memory_file_system.h"

namespace tvx {
namespace {

using test::FsOp;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr int kLostConnection = 0x10000 + 5;  // an I/O failure of the system's own

// What a run over /f/a.tvx, /f/b.tvx and /f/c.tvx came to.
struct Outcome {
  std::vector<std::string> Lines;
  std::optional<RunFailure> Failure;
  std::int64_t Dropped = 0;
  std::map<std::string, std::string> Files;  // everything below /f, staging folders included

  friend bool operator==(const Outcome& a, const Outcome& b) {
    return a.Lines == b.Lines && a.Files == b.Files && a.Dropped == b.Dropped &&
           a.Failure.has_value() == b.Failure.has_value() &&
           (!a.Failure ||
            (a.Failure->Path == b.Failure->Path && a.Failure->Code == b.Failure->Code));
  }
};

class ProofAsideTest : public ::testing::Test {
 protected:
  ProofAsideTest()
      : faulty_(memory_), meddling_(faulty_, [this](const std::string& call) {
          if (hook_)
            hook_(call);
        }) {
    Reset();
  }

  // Converts the three sheets the way a run saves them: each job opens and reads its sheet and
  // writes its new file in the folder's staging folder; the pipeline exchanges them. `wide`: on a
  // file server, four at once; otherwise one after the other.
  Outcome Run(bool wide, const std::atomic<bool>* stop = nullptr) {
    Outcome outcome;
    ProtocolLines protocol;
    {
      int code = 0;
      std::shared_ptr<FolderHandle> folder = meddling_.OpenFolder("/f", code);
      EXPECT_NE(folder, nullptr);
      StagingFolders staging;
      staging.DeferRemovals(wide);
      SheetPipeline pipeline(protocol, wide ? 4 : 1, stop);
      if (wide) {
        FileServerChoice server;
        server.OnFileServer = true;
        server.UnderWay = 8;
        pipeline.Widen(server);
        EXPECT_TRUE(pipeline.Wide());
      }
      for (const char* name : {"a.tvx", "b.tvx", "c.tvx"}) {
        pipeline.TakeUp("/f/" + std::string(name), [&, name = std::string(name)](std::size_t) {
          if (beforeJob_)
            beforeJob_(name);
          int opened = 0;
          std::unique_ptr<FileHandle> original = folder->OpenRead(name, opened);
          if (original == nullptr)
            throw IoError(opened);
          FileInfo loaded;
          if (const int stat = original->Stat(loaded))
            throw IoError(stat);
          std::random_device random;
          SheetOutcome sheet;
          sheet.What = SheetOutcome::Kind::Converted;
          sheet.Pending.emplace(
              OpenSave(folder, name, std::move(original), loaded, random, {}, {}, &staging));
          sheet.Pending->Write([&name](FileHandle& out) {
            const std::string bytes = "new " + name.substr(0, 1);
            if (const int written = out.Write(bytes.data(), bytes.size()))
              throw IoError(written);
          });
          return sheet;
        });
      }
      pipeline.Finish();
      outcome.Failure = pipeline.Failure();
      outcome.Dropped = pipeline.Dropped();
    }
    outcome.Lines = protocol.Lines();
    for (const auto& [path, entry] : memory_.Snapshot()) {
      if (path.starts_with("/f/"))
        outcome.Files[path] = memory_.Read(path).value_or("(folder)");
    }
    return outcome;
  }

  // Holds the proof of a.tvx, on the run's file server, until the proof of b.tvx has begun, which
  // comes only once b.tvx is exchanged: the proofs come after the next exchange. So that b.tvx is
  // ready by then, a.tvx is worked out only once the new files of the others are written and
  // closed, and a moment more.
  void ProveAOnlyAfterBIsExchanged(const std::function<void(const std::string&)>& also = {}) {
    auto bExchanged = std::make_shared<std::promise<void>>();
    std::shared_future<void> exchanged = bExchanged->get_future().share();
    auto once = std::make_shared<std::once_flag>();
    auto othersClosed = std::make_shared<std::promise<void>>();
    std::shared_future<void> closed = othersClosed->get_future().share();
    auto closedCount = std::make_shared<std::atomic<int>>(0);
    beforeJob_ = [closed](const std::string& name) {
      if (name != "a.tvx")
        return;
      EXPECT_EQ(closed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    hook_ = [=, this](const std::string& call) {
      if (also)
        also(call);
      if (call.starts_with("closed /f/.tvx-new.") && call.find("/.a.tvx.") == std::string::npos &&
          ++*closedCount == 2)
        othersClosed->set_value();
      if (!call.starts_with("lstat /f/.tvx-new."))
        return;
      if (call.find("/.b.tvx.") != std::string::npos) {
        std::call_once(*once, [&] { bExchanged->set_value(); });
      } else if (call.find("/.a.tvx.") != std::string::npos) {
        EXPECT_EQ(exchanged.wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "b.tvx was not exchanged while a.tvx was being proved";
      }
    };
  }

  // An editor saves /f/NAME by writing a file of its own and renaming it over the sheet.
  void EditorSaves(const std::string& name, const std::string& bytes) {
    memory_.AddFile("/f/." + name + ".editor", bytes);
    int code = 0;
    memory_.OpenFolder("/f", code)->Rename("." + name + ".editor", name);
  }
  void Reset() {
    for (const char* name : {"a", "b", "c"})
      memory_.AddFile(std::string("/f/") + name + ".tvx", std::string("old ") + name);
  }

  test::MemoryFileSystem memory_;
  test::FaultyFileSystem faulty_;
  test::MeddlingFileSystem meddling_;
  std::function<void(const std::string&)> hook_;
  std::function<void(const std::string&)> beforeJob_;  // wide runs only
};

// An editor saves a.tvx the moment before its exchange: its proof, made while b.tvx is exchanged
// already, finds their file and puts it back. The sheets after it are converted and numbered as
// if it had been told first.
TEST_F(ProofAsideTest, AProofThatFindsAnEditPutsItBackAndTheSheetsAfterItAreNumberedInTurn) {
  auto editBeforeExchange = [this](bool* edited) {
    return [this, edited](const std::string& call) {
      if (call == "rename /f/a.tvx" && !*edited) {
        *edited = true;
        EditorSaves("a.tvx", "their edit of a");
      }
    };
  };
  bool editedWide = false;
  ProveAOnlyAfterBIsExchanged(editBeforeExchange(&editedWide));
  const Outcome wide = Run(true);

  EXPECT_FALSE(wide.Failure.has_value());
  ASSERT_EQ(wide.Lines.size(), 3u);
  EXPECT_THAT(wide.Lines[0], HasSubstr("/f/a.tvx"));
  EXPECT_EQ(wide.Lines[1], "1. /f/b.tvx");
  EXPECT_EQ(wide.Lines[2], "2. /f/c.tvx");
  EXPECT_EQ(wide.Files,
            (std::map<std::string, std::string>{
                {"/f/a.tvx", "their edit of a"}, {"/f/b.tvx", "new b"}, {"/f/c.tvx", "new c"}}));

  Reset();
  bool editedNarrow = false;
  beforeJob_ = nullptr;
  hook_ = editBeforeExchange(&editedNarrow);
  EXPECT_EQ(Run(false), wide);
}

// The proof of a.tvx loses the connection after b.tvx was exchanged: the run fails at a.tvx, and
// b.tvx is exchanged back, so that nothing after the failure is converted or named.
TEST_F(ProofAsideTest, AProofThatFailsUndoesTheExchangeMadeAfterIt) {
  faulty_.FailNth(FsOp::Lstat, 1, kLostConnection, "/.a.tvx.");
  std::atomic<int> bRenames{0};
  ProveAOnlyAfterBIsExchanged([&](const std::string& call) {
    if (call == "rename /f/b.tvx")
      ++bRenames;
  });
  const Outcome wide = Run(true);

  ASSERT_TRUE(wide.Failure.has_value());
  EXPECT_EQ(wide.Failure->Path, "/f/a.tvx");
  EXPECT_EQ(wide.Failure->Code, kLostConnection);
  EXPECT_FALSE(wide.Failure->Placed);
  EXPECT_THAT(wide.Lines, ElementsAre());
  // Exchanged, then exchanged back; a.tvx was put back by its own failed proof.
  EXPECT_EQ(bRenames.load(), 2);
  EXPECT_EQ(wide.Files, (std::map<std::string, std::string>{
                            {"/f/a.tvx", "old a"}, {"/f/b.tvx", "old b"}, {"/f/c.tvx", "old c"}}));

  faulty_.ClearFaults();
  faulty_.FailNth(FsOp::Lstat, 1, kLostConnection, "/.a.tvx.");
  hook_ = nullptr;
  beforeJob_ = nullptr;
  EXPECT_EQ(Run(false), wide);
}

// A stop that comes while b.tvx is exchanged and a.tvx not proved yet: both are named once their
// proofs are known, and c.tvx is left as it was, without a line.
TEST_F(ProofAsideTest, AStopDuringABatchNamesWhatWasExchangedAndNothingAfterIt) {
  std::atomic<bool> stop{false};
  auto stopAtB = [&stop](const std::string& call) {
    if (call == "rename /f/b.tvx")
      stop = true;
  };
  ProveAOnlyAfterBIsExchanged(stopAtB);
  const Outcome wide = Run(true, &stop);

  EXPECT_FALSE(wide.Failure.has_value());
  EXPECT_THAT(wide.Lines, ElementsAre("1. /f/a.tvx", "2. /f/b.tvx"));
  EXPECT_EQ(wide.Dropped, 1);
  EXPECT_EQ(wide.Files, (std::map<std::string, std::string>{
                            {"/f/a.tvx", "new a"}, {"/f/b.tvx", "new b"}, {"/f/c.tvx", "old c"}}));

  Reset();
  stop = false;
  beforeJob_ = nullptr;
  hook_ = stopAtB;
  EXPECT_EQ(Run(false, &stop), wide);
}

// The exchange made after a failed proof is withdrawn through the same exchange back: an editor's
// save over the converted sheet in that moment stays in place rather than the original.
TEST_F(ProofAsideTest, AWithdrawnExchangeKeepsAnEditMadeOverTheConvertedSheet) {
  faulty_.FailNth(FsOp::Lstat, 1, kLostConnection, "/.a.tvx.");
  std::atomic<int> bRenames{0};
  ProveAOnlyAfterBIsExchanged([&](const std::string& call) {
    // The second rename of b.tvx is the exchange back; their save comes right before it.
    if (call == "rename /f/b.tvx" && ++bRenames == 2)
      EditorSaves("b.tvx", "their edit of b");
  });
  const Outcome wide = Run(true);

  ASSERT_TRUE(wide.Failure.has_value());
  EXPECT_EQ(wide.Failure->Path, "/f/a.tvx");
  EXPECT_THAT(wide.Lines, ElementsAre());
  EXPECT_EQ(wide.Files,
            (std::map<std::string, std::string>{
                {"/f/a.tvx", "old a"}, {"/f/b.tvx", "their edit of b"}, {"/f/c.tvx", "old c"}}));
}

// The exchange back of b.tvx fails too, as on a share whose connection is gone: b.tvx stays
// converted, and nothing names it. At most kExchangesAheadOfProof sheets can end so.
TEST_F(ProofAsideTest, AnExchangeThatCannotBeWithdrawnStaysConvertedUnnamed) {
  faulty_.FailNth(FsOp::Lstat, 1, kLostConnection, "/.a.tvx.");
  faulty_.FailNth(FsOp::Rename, 2, kLostConnection, "b.tvx");
  ProveAOnlyAfterBIsExchanged();
  const Outcome wide = Run(true);

  ASSERT_TRUE(wide.Failure.has_value());
  EXPECT_EQ(wide.Failure->Path, "/f/a.tvx");
  EXPECT_THAT(wide.Lines, ElementsAre());
  EXPECT_EQ(wide.Files, (std::map<std::string, std::string>{
                            {"/f/a.tvx", "old a"}, {"/f/b.tvx", "new b"}, {"/f/c.tvx", "old c"}}));
}

// A save let go with its exchange not proved yet (a run that ends in between) proves it as it
// goes: an editor's save that the exchange took is put back, not removed with the save.
TEST_F(ProofAsideTest, AnExchangeNeverProvedIsProvedWhenTheSaveGoes) {
  hook_ = [this, edited = false](const std::string& call) mutable {
    if (call == "rename /f/a.tvx" && !edited) {
      edited = true;
      EditorSaves("a.tvx", "their edit of a");
    }
  };
  {
    int code = 0;
    std::shared_ptr<FolderHandle> folder = meddling_.OpenFolder("/f", code);
    ASSERT_NE(folder, nullptr);
    std::unique_ptr<FileHandle> original = folder->OpenRead("a.tvx", code);
    ASSERT_NE(original, nullptr);
    FileInfo loaded;
    ASSERT_EQ(original->Stat(loaded), 0);
    StagingFolders staging;
    std::random_device random;
    PendingSave save =
        OpenSave(folder, "a.tvx", std::move(original), loaded, random, {}, {}, &staging);
    save.Write([](FileHandle& out) {
      if (const int written = out.Write("new a", 5))
        throw IoError(written);
    });
    ASSERT_NE(save.PlaceUnproved(), nullptr);
    EXPECT_TRUE(save.ProofPending());
    EXPECT_EQ(memory_.Read("/f/a.tvx"), "new a");
  }
  EXPECT_EQ(memory_.Read("/f/a.tvx"), "their edit of a");
  std::vector<std::string> names;
  ASSERT_EQ(memory_.ListFolder("/f", names), 0);
  EXPECT_THAT(names, ElementsAre("a.tvx", "b.tvx", "c.tvx")) << "nothing of the save's is left";
}

}  // namespace
}  // namespace tvx
