// Saves whose new files are made in the run's staging folder, in memory: what a neighbour or an
// editor does meanwhile, and what each outcome of the exchange or the rename comes to.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/forwarding_file_system.h"
#include "base/os_codes.h"
#include "base/text_measurer.h"
#include "run/folder_run.h"
#include "run/protocol_lines.h"
#include "run/protocol_sink.h"
#include "run/safe_save.h"
#include "run/small_sheets.h"
#include "run/staging_folder.h"
#include "support/faulty_file_system.h"
#include "support/meddling_file_system.h"
#include "support/memory_file_system.h"
#include "support/pending_save_steps.h"
#include "support/run_folder.h"

namespace tvx {
namespace {

using test::FsOp;
using test::MemoryFileSystem;
using ::testing::ElementsAre;

// The folder's entries by name, whatever they are.
std::vector<std::string> Names(MemoryFileSystem& memory, const std::string& folder) {
  std::vector<std::string> names;
  EXPECT_EQ(memory.ListFolder(folder, names), 0);
  return names;
}

// What a save of /f/a.tvx came to.
struct Outcome {
  bool Converted = false;
  std::optional<LeftAloneError::Reason> LeftAlone;
  int Code = 0;  // of the IoError it raised
};

// Saves /f/a.tvx through `files` with "new" as its content, the way a run does: the original
// opened and read, then the new file made in the folder's staging folder, flushed and placed.
// `between` runs once the save is open, before it is placed.
Outcome SaveStaged(FileSystem& files, const std::function<void()>& between = {}) {
  Outcome outcome;
  StagingFolders staging;
  std::random_device random;
  int code = 0;
  std::shared_ptr<FolderHandle> folder = files.OpenFolder("/f", code);
  EXPECT_NE(folder, nullptr);
  std::unique_ptr<FileHandle> original = folder->OpenRead("a.tvx", code);
  EXPECT_NE(original, nullptr);
  FileInfo loaded;
  EXPECT_EQ(original->Stat(loaded), 0);
  try {
    PendingSave save =
        OpenSave(folder, "a.tvx", std::move(original), loaded, random, {}, {}, &staging);
    save.Write([](FileHandle& out) {
      if (const int written = out.Write("new", 3))
        throw IoError(written);
    });
    save.Flush();
    if (between)
      between();
    Place(save);
    outcome.Converted = true;
  } catch (const LeftAloneError& e) {
    outcome.LeftAlone = e.Why();
  } catch (const IoError& e) {
    outcome.Code = e.Code();
  }
  return outcome;
}

TEST(StagedSaveTest, TheNewFileIsMadeInAPrivateFolderAndExchangedWithTheSheet) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "exchange refused: a look, then a rename" : "exchange");
    MemoryFileSystem memory;
    memory.AddFile("/f/a.tvx", "old");
    test::FaultyFileSystem faulty(memory);
    faulty.RefuseExchange(refused);
    std::vector<std::string> made;
    test::MeddlingFileSystem meddling(faulty, [&](const std::string& call) {
      if (call.starts_with("create-folder "))
        made.push_back(call);
    });

    const Outcome outcome = SaveStaged(meddling);

    EXPECT_TRUE(outcome.Converted);
    EXPECT_EQ(memory.Read("/f/a.tvx"), "new");
    EXPECT_THAT(Names(memory, "/f"), ElementsAre("a.tvx")) << "the staging folder goes";
    ASSERT_EQ(made.size(), 1u);
    const std::string staging = made[0].substr(made[0].rfind('/') + 1);
    EXPECT_TRUE(IsStagingFolderName(staging)) << staging;
    // The new file made in the staging folder, and no look at its name there: no one else can
    // rename anything in it. One rename or exchange; the look at the sheet only before a rename.
    std::vector<std::string> steps;
    for (const std::string& line : faulty.Log()) {
      if (line.starts_with("create-new ") || line.starts_with("rename ") ||
          line.starts_with("lstat ") || line.starts_with("remove ")) {
        steps.push_back(line);
      }
    }
    const std::string newFile = steps.at(0).substr(std::string("create-new ").size());
    EXPECT_EQ(newFile.substr(0, newFile.rfind('/')), "/f/" + staging);
    EXPECT_TRUE(IsNewFileOf(newFile.substr(newFile.rfind('/') + 1), "a.tvx"));
    if (refused) {
      EXPECT_THAT(steps, ElementsAre("create-new " + newFile, "lstat /f/a.tvx",
                                     "rename " + newFile + " /f/a.tvx", "remove /f/" + staging));
    } else {
      // What came back is looked at, then removed.
      EXPECT_THAT(steps,
                  ElementsAre("create-new " + newFile, "rename " + newFile + " /f/a.tvx",
                              "lstat " + newFile, "remove " + newFile, "remove /f/" + staging));
    }
  }
}

// A client of a file server that answers a look from the attributes it cached (sshfs does, for
// 20 seconds by default): only the look that asks the server sees another client's edit.
class CachingFileSystem final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override {
    auto inner = Inner().OpenFolder(path, code);
    return inner ? std::make_unique<Folder>(std::move(inner), cache_) : nullptr;
  }

 private:
  class Folder final : public ForwardingFolderHandle {
   public:
    Folder(std::unique_ptr<FolderHandle> inner, std::map<std::string, FileInfo>& cache)
        : ForwardingFolderHandle(std::move(inner)), cache_(cache) {}
    int Stat(const std::string& name, FileInfo& info) override {
      if (const auto it = cache_.find(name); it != cache_.end()) {
        info = it->second;
        return 0;
      }
      const int code = Inner().Stat(name, info);
      if (code == 0)
        cache_[name] = info;
      return code;
    }

   private:
    std::map<std::string, FileInfo>& cache_;
  };
  std::map<std::string, FileInfo> cache_;
};

// An editor saves by writing a file of its own and renaming it over the sheet, while the run
// holds the sheet: the editor's version stays, and the sheet is left alone as changed. With an
// exchange the save proves itself afterwards, so even a save in the very moment before the
// exchange is kept; without one, the look right before the rename must reach past the cache.
TEST(StagedSaveTest, AnEditorsRenameSaveDuringTheSaveWins) {
  struct Case {
    const char* Name;
    bool Refused;
    const char* When;  // the call of the save's right before which the editor saves
  };
  const Case cases[] = {
      {"right before the exchange", false, "rename /f/a.tvx"},
      {"once flushed, before the look", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MemoryFileSystem memory;
    memory.AddFile("/f/a.tvx", "old");
    test::FaultyFileSystem faulty(memory);
    faulty.RefuseExchange(c.Refused);
    const auto editorSaves = [&] {
      memory.AddFile("/f/.a.tvx.editor", "edited");
      int code = 0;
      memory.OpenFolder("/f", code)->Rename(".a.tvx.editor", "a.tvx");
    };
    bool saved = false;
    test::MeddlingFileSystem meddling(faulty, [&](const std::string& call) {
      if (c.When != nullptr && call == c.When && !saved) {
        saved = true;
        editorSaves();
      }
    });
    CachingFileSystem caching(meddling);
    // The cache learns the sheet as the run read it.
    FileInfo cached;
    int code = 0;
    caching.OpenFolder("/f", code)->Stat("a.tvx", cached);

    const Outcome outcome =
        SaveStaged(caching, c.When == nullptr ? std::function<void()>(editorSaves) : nullptr);

    EXPECT_FALSE(outcome.Converted);
    EXPECT_EQ(outcome.LeftAlone, LeftAloneError::Reason::ChangedDuringRun);
    EXPECT_EQ(memory.Read("/f/a.tvx"), "edited");
    EXPECT_THAT(Names(memory, "/f"), ElementsAre("a.tvx")) << "nothing of the save's is left";
  }
}

// The editor saves again in the moment between the exchange and the exchange back: its newer
// save is the one that stays.
TEST(StagedSaveTest, AnEditorsSecondSaveDuringTheExchangeBackWins) {
  MemoryFileSystem memory;
  memory.AddFile("/f/a.tvx", "old");
  int saves = 0;
  test::MeddlingFileSystem meddling(memory, [&](const std::string& call) {
    if (call != "rename /f/a.tvx" || saves >= 2)
      return;
    ++saves;
    memory.AddFile("/f/.a.tvx.editor", "edited " + std::to_string(saves));
    int code = 0;
    memory.OpenFolder("/f", code)->Rename(".a.tvx.editor", "a.tvx");
  });

  const Outcome outcome = SaveStaged(meddling);

  EXPECT_EQ(saves, 2);
  EXPECT_EQ(outcome.LeftAlone, LeftAloneError::Reason::ChangedDuringRun);
  EXPECT_EQ(memory.Read("/f/a.tvx"), "edited 2");
  EXPECT_THAT(Names(memory, "/f"), ElementsAre("a.tvx")) << "nothing of the save's is left";
}

// A neighbour who may write to the folder renames a link to a file of theirs over the new file's
// name the moment it is closed (inotify's IN_CLOSE_WRITE): the new file is not in the sheet's
// folder, so the name they reach is none of the save's, and the sheet gets the conversion.
TEST(StagedSaveTest, ANeighboursLinkOverTheNewFileChangesNothing) {
  MemoryFileSystem memory;
  memory.AddFile("/f/a.tvx", "old");
  memory.AddFile("/secret", "root only");
  bool swapped = false;
  test::MeddlingFileSystem meddling(memory, [&](const std::string& call) {
    if (!call.starts_with("closed ") || swapped)
      return;
    swapped = true;
    // The name the new file would have beside the sheet, and its name in the staging folder
    // under the sheet's folder, as the neighbour may guess it: a link over each.
    const std::string path = call.substr(std::string("closed ").size());
    const std::string name = path.substr(path.rfind('/') + 1);
    memory.AddLink("/f/" + name, "/secret");
  });

  const Outcome outcome = SaveStaged(meddling);

  EXPECT_TRUE(swapped);
  EXPECT_TRUE(outcome.Converted);
  FileInfo sheet;
  ASSERT_EQ(memory.Lstat("/f/a.tvx", sheet), 0);
  EXPECT_TRUE(sheet.IsRegular) << "the sheet did not become a link";
  EXPECT_EQ(memory.Read("/f/a.tvx"), "new");
  EXPECT_EQ(memory.Read("/secret"), "root only");
}

// Every outcome of the exchange, of the rename that stands in for it, and of the looks around
// them: the sheet is converted exactly when the save says so, the original stays otherwise, and
// nothing of the save's is left in the folder, whatever failed.
TEST(StagedSaveTest, EveryOutcomeOfTheMoveIsToldAsWhatItIs) {
  constexpr int kIo = oscode::kOther;
  struct Fault {
    FsOp Op;
    int Nth;
    int Code;
    bool AfterMade = false;
    const char* Path = "";
  };
  struct Case {
    const char* Name;
    bool Refused;
    std::vector<Fault> Faults;
    bool Converted;
    std::optional<LeftAloneError::Reason> LeftAlone;
    int Code;
  };
  using R = LeftAloneError::Reason;
  const Case cases[] = {
      {"exchange made", false, {}, true, {}, 0},
      {"exchange fails", false, {{FsOp::Rename, 1, kIo}}, false, {}, kIo},
      {"exchange made, then reports a failure", false, {{FsOp::Rename, 1, kIo, true}}, true, {}, 0},
      {"exchange fails, and so does the look after it",
       false,
       {{FsOp::Rename, 1, kIo}, {FsOp::Lstat, 1, oscode::kTooManyOpenFiles}},
       false,
       {},
       kIo},
      {"exchange made, what came back cannot be looked at: exchanged back",
       false,
       {{FsOp::Lstat, 1, kIo, false, ".new"}},
       false,
       {},
       kIo},
      {"exchange made, what came back cannot be looked at, the exchange back fails: theirs is "
       "renamed back over the conversion",
       false,
       {{FsOp::Lstat, 1, kIo, false, ".new"}, {FsOp::Rename, 2, kIo}},
       false,
       R::ChangedDuringRun,
       0},
      {"exchange refused by another program",
       false,
       {{FsOp::Rename, 1, oscode::kSharingViolation}},
       false,
       R::InUse,
       0},
      {"rename made", true, {}, true, {}, 0},
      {"rename fails", true, {{FsOp::Rename, 1, kIo}}, false, {}, kIo},
      {"rename made, then reports a failure", true, {{FsOp::Rename, 1, kIo, true}}, true, {}, 0},
      {"rename fails, the look after it cannot tell: the original is not called gone",
       true,
       {{FsOp::Rename, 1, kIo}, {FsOp::Lstat, 2, kIo}},
       false,
       {},
       kIo},
      {"the look before the rename fails", true, {{FsOp::Lstat, 1, kIo}}, false, {}, kIo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MemoryFileSystem memory;
    memory.AddFile("/f/a.tvx", "old");
    test::FaultyFileSystem faulty(memory);
    faulty.RefuseExchange(c.Refused);
    for (const Fault& f : c.Faults) {
      if (f.AfterMade)
        faulty.FailNthAfterMade(f.Op, f.Nth, f.Code, f.Path);
      else
        faulty.FailNth(f.Op, f.Nth, f.Code, f.Path);
    }

    const Outcome outcome = SaveStaged(faulty);

    EXPECT_EQ(outcome.Converted, c.Converted);
    EXPECT_EQ(outcome.LeftAlone, c.LeftAlone);
    EXPECT_EQ(outcome.Code, c.Code);
    EXPECT_EQ(memory.Read("/f/a.tvx"), c.Converted ? "new" : "old");
    EXPECT_THAT(Names(memory, "/f"), ElementsAre("a.tvx")) << "nothing of the save's is left";
  }
}

// A sheet removed in the moment before the exchange (or, where there is none, before the look
// that precedes the rename) is named as vanished, and the new file goes.
TEST(StagedSaveTest, ASheetRemovedBeforeTheExchangeVanished) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    MemoryFileSystem memory;
    memory.AddFile("/f/a.tvx", "old");
    test::FaultyFileSystem faulty(memory);
    faulty.RefuseExchange(refused);
    test::MeddlingFileSystem meddling(faulty, [&](const std::string& call) {
      if (call == "rename /f/a.tvx" && memory.Exists("/f/a.tvx")) {
        int code = 0;
        memory.OpenFolder("/f", code)->Remove("a.tvx");
      }
    });

    const Outcome outcome = SaveStaged(meddling);

    EXPECT_EQ(outcome.LeftAlone, LeftAloneError::Reason::Vanished);
    EXPECT_FALSE(outcome.Converted);
    EXPECT_TRUE(Names(memory, "/f").empty()) << "the new file goes";
  }
}

#ifndef _WIN32  // a run over a POSIX path
// What a killed run left: a staging folder quiet for a while, with a new file of a sheet that is
// there (removed, and the folder with it) and one of a sheet that is not (kept, and so is the
// folder); a dry run removes nothing.
TEST(StagedSaveTest, AStagingFolderLeftByACrashIsClearedByTheRulesOfLeftovers) {
  for (const bool dryRun : {false, true}) {
    for (const bool sheetMissing : {false, true}) {
      SCOPED_TRACE(std::string(dryRun ? "dry run" : "run") +
                   (sheetMissing ? ", a sheet missing" : ""));
      MemoryFileSystem memory;
      memory.AddFile("/f/a.tvx", test::ASheet());
      const std::string staging = "/f/.tvx-new.0123456789abcdef";
      memory.AddFile(staging + "/.a.tvx.0123456789abcdef.new", "half");
      if (sheetMissing)
        memory.AddFile(staging + "/.gone.tvx.0123456789abcdef.new", "only copy");
      FixedTextMeasurer measurer(13);
      ProtocolLines protocol;
      RunEnv env{memory, measurer, protocol};
      env.Options.DryRun = dryRun;

      RunFolder(Direction::ToA, "/f", env);

      EXPECT_EQ(memory.Exists(staging + "/.a.tvx.0123456789abcdef.new"), dryRun);
      EXPECT_EQ(memory.Exists(staging), dryRun || sheetMissing);
      if (sheetMissing) {
        EXPECT_EQ(memory.Read(staging + "/.gone.tvx.0123456789abcdef.new"), "only copy");
      }
    }
  }
}
#endif

}  // namespace
}  // namespace tvx
