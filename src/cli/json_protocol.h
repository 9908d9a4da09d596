#pragma once
// The protocol for scripts (--json): one JSON object per line instead of each protocol line, and
// a last one with the summary. The objects are made from the protocol lines themselves, whose
// endings are the fixed texts of run/protocol_lines.h, so both always tell the same run.

#include <cstdint>
#include <optional>
#include <string>

#include "run/run_result.h"

namespace tvx {

class JsonProtocolLines {
 public:
  // The object for one protocol line, or none for a line that only prepares the next one (the
  // adjustment's letters, which go into the converted file's object).
  std::optional<std::string> Take(const std::string& line);

 private:
  std::int64_t converted_ = 0;
  std::string adjustedPath_;
  std::string letters_;
};

// The last object: the counts, whether the run was a dry run, stopped or failed, and its status.
std::string JsonSummary(const RunSummary& summary, bool dryRun, bool failed, int status);

// `text` as a JSON string, quotes included; bytes that are not UTF-8 must not be in it.
std::string JsonString(const std::string& text);

// Whether `text` is well-formed UTF-8.
bool IsUtf8(const std::string& text);

}  // namespace tvx
