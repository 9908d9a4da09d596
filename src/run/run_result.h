#pragma once
// What a run came to, as a value: the counts of what became of the files, and the failure that
// stopped it, if one did. Every exception a run meets is turned into this once, by FailureOf.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace tvx {

struct RunSummary {
  std::int64_t Converted = 0;    // numbered files
  std::int64_t NotSheet = 0;     // status 1
  std::int64_t OtherLayout = 0;  // status 2, already in the target layout
  std::int64_t Broken = 0;       // status 3
  std::int64_t Adjusted = 0;     // of the converted, those whose data the adjustment changed
  std::int64_t LeftAlone = 0;    // sheets left as they were on purpose, each with its line
  std::int64_t NotEntered = 0;   // folders not listed (no access, a link out), each with its line
  bool Stopped = false;          // ended early by RunOptions::Stop
};

// The failure that stopped a run at a file or folder.
struct RunFailure {
  // As the file system gives it; a folder's ends in a separator. Empty when the failure belongs
  // to no path (memory ran out in the walk, say).
  std::string Path;
  // The failure code of base/os_codes.h, its class with the system's own number; 0 when it was
  // no I/O failure.
  int Code = 0;
  std::string Message;  // the system's own text with its number, or the error's
  // The file was put in place (renamed over the original) before the failure: it is converted,
  // numbered and counted, but its folder could not be forced to the disk afterwards.
  bool Placed = false;
  // Memory ran out: Message says so in English, at no path; a front end may word it itself.
  bool OutOfMemory = false;
  // The file's original could not be kept as asked (its backup), so the file was left as it was.
  bool NoBackup = false;
};

struct RunResult {
  RunSummary Summary;  // what the run did up to its end, a failure or a stop included
  std::optional<RunFailure> Failure;
};

// The failure an exception stands for, met at `path`. An error that carries a failure code keeps
// it; running out of memory reads "out of memory", at no path.
RunFailure FailureOf(std::string path, const std::exception_ptr& error);

}  // namespace tvx
