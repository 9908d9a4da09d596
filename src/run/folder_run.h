#pragma once
// The folder run: every sheet file in a folder and in all folders below it, converted in place to
// the other layout, with a protocol line for each file it converts or adjusts, each file that is
// not a sheet file and each broken one. The walk is breadth-first, so a user reading the protocol
// sees a folder's own files before those of its subfolders, and takes each folder's entries in the
// order of their names' bytes, so that a tree gives the same protocol on every file system.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run/run_result.h"
#include "run/safe_save.h"

namespace tvx {

class FileSystem;
class TextMeasurer;
class ProtocolSink;
class AdjustedSheetObserver;
struct StartFolder;

enum class Direction {
  ToA,    // old layout to format A
  ToOld,  // format A to the old layout
};

struct RunProgress {
  std::int64_t FilesSeen = 0;       // sheet files taken up so far
  std::int64_t FilesConverted = 0;  // of them, converted (numbered)
  std::string CurrentFolder;
};

// Something the user should hear of that is no protocol line: what became of a new file an
// interrupted run left behind. A front end words it in the user's language.
struct RunNotice {
  enum class Kind {
    LeftoverRemoved,      // removed: untouched for a while, its sheet there
    LeftoverToBeRemoved,  // the same in a dry run: a real run removes it
    LeftoverKeptNoSheet,  // kept: its sheet is missing, and it may be the only copy of it
  };
  Kind What = Kind::LeftoverRemoved;
  std::string Path;  // as the protocol shows it (control characters as "?")
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void OnProgress(const RunProgress& progress) = 0;
  virtual void OnNotice(const RunNotice& /*notice*/) {}
};

// The largest sheet a run takes up unless told otherwise. Real sheets are far smaller; above it a
// file is no sheet the editor wrote, and loading it would cost gigabytes.
inline constexpr std::int64_t kLargestSheetBytes = std::int64_t{2} << 30;

// The largest sheet a machine with `physicalMemory` bytes (0 when unknown) can convert with
// `threads` sheets in hand at once: a loaded sheet takes up to about three times its size, so
// each thread is granted a quarter of its share of the memory, and never more than
// kLargestSheetBytes.
std::int64_t SheetSizeLimit(std::uint64_t physicalMemory, std::size_t threads);

struct RunOptions {
  bool DryRun = false;  // load and adjust everything, write nothing
  // Checked between files: a set flag ends the run after the files in hand are written.
  const std::atomic<bool>* Stop = nullptr;
  // Follow every symbolic link, even one that leads out of the start folder. By default such a
  // link is named in the protocol and not followed, so a run touches nothing outside its folder.
  bool FollowLinks = false;
  // Sheets worked out at once, each on a thread of its own and each held in memory meanwhile;
  // the protocol and the files come out as from one thread. 0 counts as 1. With one, each file is
  // done, and the progress reported, before the next is taken up. With more, on a file system
  // whose calls are round trips to a server, many more files wait for it at once, still with no
  // more sheets than this in memory.
  std::size_t Threads = 2;
  // A sheet file larger than this is left alone, with its line, unread. A front end sets the
  // machine's own (SheetSizeLimit).
  std::int64_t MaxSheetBytes = kLargestSheetBytes;
  // Keep each replaced sheet's original beside it (safe_save.h says how and under which name).
  BackupPolicy Backup{};
  // Entries of a walked folder (files and folders alike) whose name this says yes to are passed
  // over without a line. Empty: none.
  std::function<bool(const std::string& name)> Excluded{};
  // Told what the adjustment changed in each adjusted sheet; null: nothing is recorded.
  AdjustedSheetObserver* Adjusted = nullptr;
  // A start folder opened already (start_folder.h), as for a count before the run: the path of
  // RunPaths that is its Path is walked from its handle, not opened again, and only while that
  // path still leads to the folder opened; when it leads elsewhere, or nowhere, the run refuses
  // it. Opened for the same kind of run, dry or not.
  std::shared_ptr<const StartFolder> OpenedStart{};
};

struct RunEnv {
  FileSystem& Files;
  TextMeasurer& Measurer;
  ProtocolSink& Protocol;
  RunObserver* Observer = nullptr;
  RunOptions Options{};
};

// A run: the folders and sheet files of `paths`, in the order given, with one protocol and one
// numbering; the command line and the window both start their runs here. Never raises: what
// stops the run is its result's failure, told in the protocol's last line too.
//
// A folder is walked from its handle: it is always listed, even when its own path holds a ".";
// below it, a folder whose path holds a "." (such as ".svn" or "old.versions") is not entered. A
// folder listed already in this run (same device and inode; named twice, below another, or
// reached again through a link) is not listed again, so the walk always ends. Unless
// RunOptions::FollowLinks, a link whose target lies outside the folder's real path is not
// followed; one whose target lies inside is followed step by step through folder handles, so no
// name exchanged meanwhile can lead the run out. Each folder is opened from its parent's handle
// without following a link, listed through that handle, and its sheets opened and saved through
// it. A start folder that cannot be listed is the run's failure, at its path with a separator at
// its end.
//
// A file is taken up as a sheet whatever its name, read and saved in its folder through that
// folder's handle (a link named is followed, as the user named it). A path that cannot be
// reached stops the run there, after the files before it are saved; so does a file that cannot
// be saved, and running out of memory.
RunResult RunPaths(Direction direction, const std::vector<std::string>& paths, RunEnv& env);

}  // namespace tvx
