#pragma once
// The folder run: every sheet file in a folder and in all folders below it, converted in place to
// the other layout, with a protocol line for each file it converts or adjusts, each file that is
// not a sheet file and each broken one. The walk is breadth-first, so a user reading the protocol
// sees a folder's own files before those of its subfolders.

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "convert/run_result.h"

namespace tvx {

class FileSystem;
class TextMeasurer;
class ProtocolSink;

enum class Direction {
  ToA,    // old layout to format A
  ToOld,  // format A to the old layout
};

struct RunProgress {
  std::int64_t FilesSeen = 0;       // sheet files taken up so far
  std::int64_t FilesConverted = 0;  // of them, converted (numbered)
  std::string CurrentFolder;
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void OnProgress(const RunProgress& progress) = 0;
  // Something the user should hear of that is no protocol line (a leftover of an interrupted run
  // removed); plain English.
  virtual void OnNotice(const std::string& /*text*/) {}
};

struct RunOptions {
  bool DryRun = false;  // load and adjust everything, write nothing
  // Checked between files: a set flag ends the run after the files in hand are written.
  const std::atomic<bool>* Stop = nullptr;
  // Follow every symbolic link, even one that leads out of the start folder. By default such a
  // link is named in the protocol and not followed, so a run touches nothing outside its folder.
  bool FollowLinks = false;
  // Sheets worked out at once, each on a thread of its own and each held in memory meanwhile;
  // the protocol and the files come out as from one thread. 0 counts as 1. With one, each file is
  // done, and the progress reported, before the next is taken up.
  std::size_t Threads = 2;
};

struct RunEnv {
  FileSystem& Files;
  TextMeasurer& Measurer;
  ProtocolSink& Protocol;
  RunObserver* Observer = nullptr;
  RunOptions Options{};
};

using WorkList = std::deque<std::string>;

// Appends the folder's entries (folder + name; a "/" is added to the folder if missing), in the
// order the enumeration delivers them. A folder that cannot be listed appends nothing.
void ListFolder(const std::string& folder, WorkList& workList, FileSystem& files);
// Work through the list, appending the entries of each folder met to its end; a failure stops the
// run and is in the result, and the protocol's last line tells it (StoppedLine). An entry is
// entered as a folder only when its whole path holds no "."; a folder already listed in this run
// (same device and inode) is not listed again, so links cannot make the walk endless.
RunResult ConvertToA(WorkList& workList, RunEnv& env);
RunResult ConvertToOld(WorkList& workList, RunEnv& env);

// One whole run from a start folder: "/" is appended if missing, and the start folder is always
// listed, even when its own path holds a "."; below it, a folder whose path holds a "." (such as
// ".svn" or "old.versions") is not entered. A start folder that cannot be listed is the run's
// failure, as is a file that cannot be saved; running out of memory too.
// Unless RunOptions::FollowLinks, a link whose target lies outside the start folder's real path is
// not followed.
RunResult RunFolder(Direction direction, const std::string& startFolder, RunEnv& env);

}  // namespace tvx
