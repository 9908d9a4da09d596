#pragma once
// The protocol for scripts (--json): one JSON object per event instead of each protocol line,
// and a last one with the summary. The objects are made from the run's events, field by field,
// so both always tell the same run.

#include <cstdint>
#include <optional>
#include <string>

#include "base/utf8.h"
#include "run/protocol_event.h"
#include "run/run_result.h"

namespace tvx {

class JsonProtocolRecords {
 public:
  // The object for one event, or none for an event that only prepares the next one (the
  // adjustment's letters, which go into the converted file's object).
  std::optional<std::string> Take(const ProtocolEvent& event);

 private:
  std::string letters_;
};

// The last object: the counts, whether the run was a dry run, stopped or failed, and its status.
std::string JsonSummary(const RunSummary& summary, bool dryRun, bool failed, int status);

// `text` as a JSON string, quotes included; bytes that are not UTF-8 must not be in it. U+2028
// and U+2029 are escaped too: some readers of JSON take them for line ends.
std::string JsonString(const std::string& text);

}  // namespace tvx
