// Whole runs on a real folder while someone else works in it on another thread: a neighbour who
// renames links over new files the moment they are closed, an editor that saves by renaming, and
// a second run over the same tree. The local file system exchanges names, so every replace
// proves itself.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/file_system.h"
#include "base/text_measurer.h"
#include "platform/posix/posix_file_system.h"
#include "run/folder_run.h"
#include "run/protocol_lines.h"
#include "run/protocol_sink.h"
#include "run/safe_save.h"
#include "run/small_sheets.h"
#include "run/staging_folder.h"
#include "support/pending_save_steps.h"
#include "support/run_folder.h"
#include "support/temp_dir.h"

namespace tvx {
namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 4;

// `sheets` old sheets in kFolders folders; their paths.
std::vector<std::string> MakeTree(const test::TempDir& dir, int sheets) {
  std::vector<std::string> paths;
  for (int i = 0; i < sheets; ++i)
    paths.push_back(dir.Write(
        "d" + std::to_string(i % kFolders) + "/s" + std::to_string(i) + ".tvx", test::OldSheet()));
  return paths;
}

std::vector<std::string> RunOver(FileSystem& files, const std::string& path, std::size_t threads) {
  FixedTextMeasurer measurer(13);
  ProtocolLines protocol;
  RunEnv env{files, measurer, protocol};
  env.Options.Threads = threads;
  RunFolder(Direction::ToA, path, env);
  return protocol.Lines();
}

// What an old sheet becomes.
std::string Converted() {
  test::TempDir dir;
  dir.Write("s.tvx", test::OldSheet());
  PosixFileSystem files;
  RunOver(files, dir.Path(), 1);
  return dir.Read("s.tvx");
}

// The paths the numbered lines name.
std::vector<std::string> Numbered(const std::vector<std::string>& lines) {
  std::vector<std::string> paths;
  for (const std::string& line : lines) {
    const std::size_t dot = line.find(". ");
    if (!line.empty() && line[0] >= '1' && line[0] <= '9' && dot != std::string::npos)
      paths.push_back(line.substr(dot + 2));
  }
  return paths;
}

// Every entry of the folders that is not one of the sheets.
std::vector<std::string> Strangers(const test::TempDir& dir,
                                   const std::vector<std::string>& paths) {
  const std::set<std::string> sheets(paths.begin(), paths.end());
  std::vector<std::string> strangers;
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
    if (!entry.is_directory() && !sheets.contains(entry.path().string()))
      strangers.push_back(entry.path().string());
    if (entry.is_directory() && entry.path().filename().string()[0] == '.')
      strangers.push_back(entry.path().string());
  }
  return strangers;
}

// Watches the folders with inotify and, the moment a file under the name pattern of new files is
// closed after writing in one of them, renames a link to `secret` over it. Notes the mode of every
// staging folder made meanwhile.
class Neighbour {
 public:
  Neighbour(const test::TempDir& dir, std::string secret) : secret_(std::move(secret)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (int i = 0; i < kFolders; ++i) {
      const std::string folder = dir.Join("d" + std::to_string(i));
      const int watch = ::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_CREATE);
      folders_[watch] = folder;
    }
    thread_ = std::thread([this] { Watch(); });
  }
  ~Neighbour() { Stop(); }
  void Stop() {
    if (!thread_.joinable())
      return;
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  // Once stopped.
  int Swaps() const { return swaps_; }
  const std::vector<unsigned>& StagingModes() const { return modes_; }

 private:
  void Watch() {
    alignas(inotify_event) char buffer[4096];
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 5) <= 0)
        continue;
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0)
          continue;
        const std::string folder = folders_[event->wd];
        const std::string name = event->name;
        if ((event->mask & IN_ISDIR) != 0 && IsStagingFolderName(name)) {
          struct stat st {};
          if (::lstat((folder + "/" + name).c_str(), &st) == 0)
            modes_.push_back(st.st_mode & 07777);
        } else if ((event->mask & IN_CLOSE_WRITE) != 0 && IsNewFileName(name)) {
          const std::string link = folder + "/.neighbour";
          ::symlink(secret_.c_str(), link.c_str());
          if (::rename(link.c_str(), (folder + "/" + name).c_str()) == 0)
            ++swaps_;
        }
      }
    }
  }

  std::string secret_;
  int fd_ = -1;
  std::map<int, std::string> folders_;
  std::atomic<bool> stop_{false};
  std::atomic<int> swaps_{0};
  std::vector<unsigned> modes_;
  std::thread thread_;
};

TEST(StagedReplaceTest, ANeighbourWatchingForClosedNewFilesReachesNone) {
  test::TempDir dir;
  test::TempDir outside;
  const std::string secret = outside.Write("secret", "root only");
  const std::vector<std::string> paths = MakeTree(dir, 200);
  const std::string converted = Converted();
  PosixFileSystem files;
  std::vector<std::string> lines;
  int swaps = 0;
  std::vector<unsigned> modes;
  {
    Neighbour neighbour(dir, secret);
    lines = RunOver(files, dir.Path(), 4);
    // Events still on their way reach the neighbour before it stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    neighbour.Stop();
    swaps = neighbour.Swaps();
    modes = neighbour.StagingModes();
  }
  EXPECT_EQ(swaps, 0) << "a new file was closed where the neighbour could name it";
  EXPECT_THAT(modes, ::testing::Each(0700u));
  EXPECT_EQ(Numbered(lines).size(), paths.size());
  for (const std::string& path : paths) {
    ASSERT_FALSE(fs::is_symlink(path)) << path;
    EXPECT_EQ(test::ReadFileBytes(path), converted) << path;
  }
  EXPECT_EQ(test::ReadFileBytes(secret), "root only");
  EXPECT_THAT(Strangers(dir, paths), ::testing::IsEmpty());
}

// An editor that saves a sheet the moment the run has written the sheet's new file, by writing a
// file of its own and renaming it over the sheet: the very moment between the run's read and its
// replace. It learns that moment from inotify, in the staging folders as they are made.
class Editor {
 public:
  explicit Editor(const test::TempDir& dir) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (int i = 0; i < kFolders; ++i) {
      const std::string folder = dir.Join("d" + std::to_string(i));
      folders_[::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_ONLYDIR)] = {folder, ""};
    }
    thread_ = std::thread([this] { Watch(); });
  }
  ~Editor() { Stop(); }
  void Stop() {
    if (!thread_.joinable())
      return;
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  // The sheets it saved, once stopped.
  const std::set<std::string>& Edited() const { return edited_; }

 private:
  void Watch() {
    alignas(inotify_event) char buffer[4096];
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 5) <= 0)
        continue;
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0)
          continue;
        const auto [folder, staging] = folders_[event->wd];
        const std::string name = event->name;
        if ((event->mask & IN_ISDIR) != 0 && IsStagingFolderName(name)) {
          const std::string path = folder + "/" + name;
          folders_[::inotify_add_watch(fd_, path.c_str(), IN_CLOSE_WRITE)] = {folder, path};
        } else if ((event->mask & IN_CLOSE_WRITE) != 0 && !staging.empty() && IsNewFileName(name)) {
          // ".NAME.digits.new": the sheet NAME, in the staging folder's folder.
          const std::string sheet = folder + "/" + name.substr(1, name.size() - 1 - 1 - 16 - 4);
          if (edited_.contains(sheet))
            continue;
          test::WriteFileBytes(sheet + ".editor", "edited " + sheet);
          if (::rename((sheet + ".editor").c_str(), sheet.c_str()) == 0)
            edited_.insert(sheet);
        }
      }
    }
  }

  int fd_ = -1;
  std::map<int, std::pair<std::string, std::string>> folders_;  // a watch's folder and staging
  std::atomic<bool> stop_{false};
  std::set<std::string> edited_;
  std::thread thread_;
};

// No such save may be lost: a sheet the editor saved holds the editor's text (which is no sheet,
// so no run converts it) and is named as changed, not numbered; every other sheet is converted.
TEST(StagedReplaceTest, AnEditorsRenameSaveDuringARunIsNeverLost) {
  const std::string converted = Converted();
  for (const std::size_t threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    test::TempDir dir;
    const std::vector<std::string> paths = MakeTree(dir, 200);
    PosixFileSystem files;
    Editor editor(dir);
    const std::vector<std::string> lines = RunOver(files, dir.Path(), threads);
    editor.Stop();

    const std::vector<std::string> numbered = Numbered(lines);
    const std::set<std::string> numberedSet(numbered.begin(), numbered.end());
    std::size_t caught = 0;
    for (const std::string& path : paths) {
      const std::string bytes = test::ReadFileBytes(path);
      if (editor.Edited().contains(path)) {
        EXPECT_EQ(bytes, "edited " + path) << "an edit was lost";
        caught += static_cast<std::size_t>(
            std::count(lines.begin(), lines.end(), path + kChangedDuringRunText));
      } else {
        EXPECT_EQ(bytes, converted) << path;
        EXPECT_TRUE(numberedSet.contains(path)) << path;
      }
    }
    // How often the editor came between the run's read and its replace, for the log.
    RecordProperty("saves caught with " + std::to_string(threads) + " threads",
                   static_cast<int>(caught));
    EXPECT_GT(editor.Edited().size(), 0u) << "the editor never came between";
    EXPECT_EQ(caught + numberedSet.size(), paths.size()) << "each sheet numbered or named";
    EXPECT_THAT(Strangers(dir, paths), ::testing::IsEmpty());
  }
}

TEST(StagedReplaceTest, TwoRunsAtOnceOnOneTreeNumberEachSheetOnce) {
  const std::string converted = Converted();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    test::TempDir dir;
    const std::vector<std::string> paths = MakeTree(dir, 200);
    PosixFileSystem files;
    std::vector<std::string> first;
    std::vector<std::string> second;
    std::thread other([&] { second = RunOver(files, dir.Path(), 2); });
    first = RunOver(files, dir.Path(), 2);
    other.join();

    std::vector<std::string> numbered = Numbered(first);
    const std::vector<std::string> more = Numbered(second);
    numbered.insert(numbered.end(), more.begin(), more.end());
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(numbered, sorted) << "each sheet numbered by exactly one of the runs";
    for (const std::string& path : paths)
      EXPECT_EQ(test::ReadFileBytes(path), converted) << path;
    EXPECT_THAT(Strangers(dir, paths), ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// On a real share, when one is given: TVX_TEST_SHARE=MOUNT:SERVER, a folder as this client sees
// it and the same folder as the server holds it (sshfs over loopback, say). Another client's
// rename-save made on the server while a save holds the sheet wins, although the client's caches
// still describe the sheet as the run read it.
TEST(StagedReplaceTest, AnotherClientsSaveOnAShareWins) {
  const char* share = std::getenv("TVX_TEST_SHARE");
  if (share == nullptr || std::string(share).find(':') == std::string::npos)
    GTEST_SKIP() << "no share given (TVX_TEST_SHARE=MOUNT:SERVER)";
  const std::string mount = std::string(share).substr(0, std::string(share).find(':'));
  const std::string server = std::string(share).substr(std::string(share).find(':') + 1);
  const std::string sub = "/tvx-share-test-" + std::to_string(::getpid());
  ASSERT_TRUE(fs::create_directory(server + sub));
  test::WriteFileBytes(server + sub + "/a.tvx", "old");
  PosixFileSystem files;
  int code = 0;
  std::shared_ptr<FolderHandle> folder = files.OpenFolder(mount + sub, code);
  ASSERT_NE(folder, nullptr) << code;
  std::unique_ptr<FileHandle> original = folder->OpenRead("a.tvx", code);
  ASSERT_NE(original, nullptr) << code;
  FileInfo loaded;
  ASSERT_EQ(original->Stat(loaded), 0);
  FileInfo cached;
  ASSERT_EQ(folder->Stat("a.tvx", cached), 0);
  std::random_device random;
  std::optional<LeftAloneError::Reason> why;
  {
    StagingFolders staging;
    PendingSave save =
        OpenSave(folder, "a.tvx", std::move(original), loaded, random, {}, {}, &staging);
    save.Write([](FileHandle& out) { ASSERT_EQ(out.Write("new", 3), 0); });
    save.Flush();
    // The other client: a file of its own renamed over the sheet, on the server.
    test::WriteFileBytes(server + sub + "/a.tvx.other", "edited elsewhere");
    fs::rename(server + sub + "/a.tvx.other", server + sub + "/a.tvx");
    try {
      Place(save);
    } catch (const LeftAloneError& e) {
      why = e.Why();
    }
  }
  EXPECT_EQ(why, LeftAloneError::Reason::ChangedDuringRun);
  EXPECT_EQ(test::ReadFileBytes(server + sub + "/a.tvx"), "edited elsewhere");
  folder.reset();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(server + sub))
    left.push_back(entry.path().filename().string());
  EXPECT_THAT(left, ::testing::ElementsAre("a.tvx"));
  fs::remove_all(server + sub);
}

}  // namespace
}  // namespace tvx
