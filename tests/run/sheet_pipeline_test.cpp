#include "run/sheet_pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/forwarding_file_system.h"
#include "base/os_codes.h"
#include "run/folder_run.h"
#include "run/protocol_sink.h"
#include "support/memory_file_system.h"
#include "support/save_by_path.h"

namespace tvx {
namespace {

using ::testing::ElementsAre;

// Jobs that finish out of run order, on two threads, with new files in memory.
class SheetPipelineTest : public ::testing::Test {
 protected:
  // A job that writes `bytes` as the new content of `path`, once `after` (if any) is ready.
  SheetJob Converting(const std::string& path, const std::string& bytes,
                      std::shared_future<void> after = {}) {
    files_.AddFile(path, "old");
    return [this, path, bytes, after](std::size_t) {
      Wait(after);
      FileInfo loaded;
      EXPECT_EQ(files_.Stat(path, loaded), 0);
      SheetOutcome outcome;
      outcome.What = SheetOutcome::Kind::Converted;
      outcome.Pending.emplace(OpenSave(files_, path, loaded));
      outcome.Pending->Write([&bytes](FileHandle& out) {
        if (const int code = out.Write(bytes.data(), bytes.size()); code != 0)
          throw IoError(code);
      });
      return outcome;
    };
  }
  // Waits for `after` long enough for any run; a pipeline that deadlocks fails the test instead
  // of hanging it.
  static void Wait(const std::shared_future<void>& after) {
    if (after.valid()) {
      ASSERT_EQ(after.wait_for(std::chrono::seconds(20)), std::future_status::ready)
          << "the job it waits for never ran";
    }
  }
  // Everything below "/f": its files and no others, so no new file is left.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> contents;
    for (const auto& [path, entry] : files_.Snapshot()) {
      if (path != "/f")
        contents[path] = files_.Read(path).value_or("?");
    }
    return contents;
  }

  test::MemoryFileSystem files_;
  ProtocolLines protocol_;
};

TEST_F(SheetPipelineTest, FilesFinishedOutOfOrderArePlacedAndNamedInRunOrder) {
  std::promise<void> lastDone;
  SheetPipeline pipeline(protocol_, 2);
  // The first sheet waits until the last one is worked out, on the other thread.
  pipeline.TakeUp("/f/a.tvx", Converting("/f/a.tvx", "new a", lastDone.get_future().share()));
  pipeline.Tell(ProtocolEvent::Of(ProtocolEvent::Kind::NotSheet, "/f/between"));
  pipeline.TakeUp("/f/b.tvx", [](std::size_t) {
    return SheetOutcome::Unconverted(SheetOutcome::Kind::Broken,
                                     ProtocolEvent::Of(ProtocolEvent::Kind::Broken, "/f/b.tvx"));
  });
  SheetJob last = Converting("/f/c.tvx", "new c");
  pipeline.TakeUp("/f/c.tvx", [&last, &lastDone](std::size_t slot) {
    SheetOutcome outcome = last(slot);
    lastDone.set_value();
    return outcome;
  });
  pipeline.Finish();

  EXPECT_THAT(protocol_.Lines(), ElementsAre("1. /f/a.tvx", "/f/between - файл не и.с. TALVIR",
                                             "/f/b.tvx - нарушена структура", "2. /f/c.tvx"));
  EXPECT_EQ(pipeline.Count(SheetOutcome::Kind::Converted), 2);
  EXPECT_EQ(pipeline.Count(SheetOutcome::Kind::Broken), 1);
  EXPECT_EQ(Files(),
            (std::map<std::string, std::string>{{"/f/a.tvx", "new a"}, {"/f/c.tvx", "new c"}}));
}

TEST_F(SheetPipelineTest, AFailedFileKeepsTheFilesAfterItThoughTheyWereWrittenFirst) {
  std::promise<void> lastDone;
  SheetPipeline pipeline(protocol_, 2);
  pipeline.TakeUp("/f/a.tvx", Converting("/f/a.tvx", "new a"));
  // The second sheet fails, but only once the third one has its new file written.
  std::shared_future<void> after = lastDone.get_future().share();
  pipeline.TakeUp("/f/b.tvx", [after](std::size_t) -> SheetOutcome {
    Wait(after);
    throw IoError(oscode::kDiskFull);
  });
  pipeline.Tell(ProtocolEvent::Of(ProtocolEvent::Kind::NotSheet, "/f/after"));
  SheetJob last = Converting("/f/c.tvx", "new c");
  pipeline.TakeUp("/f/c.tvx", [&last, &lastDone](std::size_t slot) {
    SheetOutcome outcome = last(slot);
    lastDone.set_value();
    return outcome;
  });

  pipeline.Finish();
  ASSERT_TRUE(pipeline.Failure().has_value());
  EXPECT_EQ(pipeline.Failure()->Path, "/f/b.tvx");
  EXPECT_EQ(pipeline.Failure()->Code, oscode::kDiskFull);
  EXPECT_THAT(protocol_.Lines(), ElementsAre("1. /f/a.tvx"));
  EXPECT_EQ(pipeline.Count(SheetOutcome::Kind::Converted), 1);
  // c.tvx keeps its content and its new file is gone.
  EXPECT_EQ(Files(),
            (std::map<std::string, std::string>{{"/f/a.tvx", "new a"}, {"/f/c.tvx", "old"}}));
}

// Under a limit on threads, some or none of the pipeline's threads start: the run goes on with
// those it got, the feeding thread doing the rest, and comes to the same protocol and files.
// Renames, folder syncs and protocol lines as they came, in one list.
class Events final : public ForwardingFileSystem, public ProtocolLineSink {
 public:
  explicit Events(FileSystem& inner) : ForwardingFileSystem(inner) {}
  std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override {
    auto inner = ForwardingFileSystem::OpenFolder(path, code);
    return inner == nullptr ? nullptr : std::make_unique<Folder>(*this, path, std::move(inner));
  }
  void AppendLine(const std::string& line) override { Add("line " + line); }
  std::vector<std::string> Taken() {
    const std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  class Folder final : public ForwardingFolderHandle {
   public:
    Folder(Events& events, std::string path, std::unique_ptr<FolderHandle> inner)
        : ForwardingFolderHandle(std::move(inner)), events_(events), path_(std::move(path)) {}
    int Replace(const std::string& from, const std::string& to, FileHandle& replaced) override {
      const int code = ForwardingFolderHandle::Replace(from, to, replaced);
      events_.Add("rename " + path_ + "/" + to);
      return code;
    }
    int Sync() override {
      events_.Add("sync " + path_);
      return ForwardingFolderHandle::Sync();
    }
    // The looks at originals by name; new files' names begin with a dot.
    int Stat(const std::string& name, FileInfo& info) override {
      if (!name.starts_with("."))
        events_.Add("look " + path_ + "/" + name);
      return ForwardingFolderHandle::Stat(name, info);
    }
    int StatFresh(const std::string& name, FileInfo& info) override {
      if (!name.starts_with("."))
        events_.Add("look " + path_ + "/" + name);
      return ForwardingFolderHandle::StatFresh(name, info);
    }

   private:
    Events& events_;
    std::string path_;
  };
  void Add(std::string event) {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// A file is named only once its rename is durable: after it, its folder is forced to the disk,
// once for the renames made one after another in that folder, and always before a rename in
// another folder, so that a sync that fails stops the run before anything else changes. So too
// when the pipeline is widened for a file server, many files under way at once. Each rename
// follows a look at its original by name: right before it, or on a file server beside the few
// renames before it.
TEST_F(SheetPipelineTest, AFileIsNamedOnlyOnceItsFolderReachedTheDiskAfterItsRename) {
  for (const std::size_t wide : {0, 16}) {
    SCOPED_TRACE(wide);
    Events events(files_);
    const std::string root = "/w" + std::to_string(wide);
    std::vector<std::string> paths;
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
      paths.push_back(root + "/one/" + name + ".tvx");
    for (const char* name : {"g", "h", "i"})
      paths.push_back(root + "/two/" + name + ".tvx");
    {
      SheetPipeline pipeline(events, 4);
      if (wide > 0) {
        pipeline.Widen(
            {.OnFileServer = true, .Why = "slow", .UnderWay = wide, .FoldersListedAhead = 0});
        EXPECT_EQ(pipeline.Workers(), wide);
      }
      for (const std::string& path : paths) {
        files_.AddFile(path, "old");
        pipeline.TakeUp(path, [this, &events, path](std::size_t) {
          FileInfo loaded;
          EXPECT_EQ(files_.Stat(path, loaded), 0);
          SheetOutcome outcome;
          outcome.What = SheetOutcome::Kind::Converted;
          outcome.Pending.emplace(OpenSave(events, path, loaded));
          outcome.Pending->Write([](FileHandle& out) {
            if (const int code = out.Write("new", 3); code != 0)
              throw IoError(code);
          });
          return outcome;
        });
      }
      pipeline.Finish();
      EXPECT_FALSE(pipeline.Failure().has_value());
    }
    const std::vector<std::string> taken = events.Taken();
    std::size_t lines = 0;
    std::size_t renames = 0;
    std::size_t syncs = 0;
    std::string unsynced;                 // the folder of renames not yet forced to the disk
    std::vector<std::string> notDurable;  // those renames
    std::set<std::string> durable;
    std::map<std::string, std::size_t> lookedAt;  // the renames made by each file's last look
    for (const std::string& event : taken) {
      if (event.starts_with("look ")) {
        lookedAt[event.substr(5)] = renames;
      } else if (event.starts_with("rename ")) {
        const std::string path = event.substr(7);
        ASSERT_TRUE(lookedAt.count(path)) << path << " renamed unlooked at";
        EXPECT_LE(renames - lookedAt[path], wide > 0 ? 3u : 0u) << path;
        const std::string folder = path.substr(0, path.rfind('/'));
        EXPECT_TRUE(unsynced.empty() || unsynced == folder)
            << "renamed before " << unsynced << " reached the disk: " << path;
        unsynced = folder;
        notDurable.push_back(path);
        ++renames;
      } else if (event.starts_with("sync ")) {
        if (event.substr(5) == unsynced) {
          durable.insert(notDurable.begin(), notDurable.end());
          notDurable.clear();
          unsynced.clear();
        }
        ++syncs;
      } else {
        ASSERT_LT(lines, paths.size()) << event;
        const std::string path = paths[lines];
        EXPECT_EQ(event, "line " + std::to_string(lines + 1) + ". " + path);
        EXPECT_TRUE(durable.count(path)) << path << " named before its rename reached the disk";
        ++lines;
      }
    }
    EXPECT_EQ(lines, paths.size());
    EXPECT_EQ(renames, paths.size());
    EXPECT_LE(syncs, renames);
    for (const std::string& path : paths)
      EXPECT_EQ(files_.Read(path), "new") << path;
  }
}

TEST_F(SheetPipelineTest, ThreadsThatCannotStartAreDoneWithout) {
  struct Case {
    int Startable;  // threads that start before the system refuses
    std::size_t Workers;
    std::size_t DiskThreads;
  };
  const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 3, 1}, {99, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Startable);
    const std::string folder = "/f/" + std::to_string(c.Startable) + "/";
    protocol_ = ProtocolLines();
    int started = 0;
    const ThreadStarter limited = [&started, &c](std::function<void()> body) {
      if (started == c.Startable)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++started;
      return std::thread(std::move(body));
    };
    {
      SheetPipeline pipeline(protocol_, 4, nullptr, limited);
      EXPECT_EQ(pipeline.Workers(), c.Workers);
      EXPECT_EQ(pipeline.DiskThreads(), c.DiskThreads);
      for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        const std::string path = folder + name + ".tvx";
        pipeline.TakeUp(path, Converting(path, std::string("new ") + name));
      }
      pipeline.Finish();
      EXPECT_FALSE(pipeline.Failure().has_value());
    }
    std::vector<std::string> expected;
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
      const std::string path = folder + name + ".tvx";
      expected.push_back(std::to_string(expected.size() + 1) + ". " + path);
      EXPECT_EQ(files_.Read(path), std::string("new ") + name);
    }
    EXPECT_EQ(protocol_.Lines(), expected);
  }
  for (const auto& [path, entry] : files_.Snapshot())
    EXPECT_FALSE(path.ends_with(".new")) << "a new file was left behind: " << path;
}

}  // namespace
}  // namespace tvx
