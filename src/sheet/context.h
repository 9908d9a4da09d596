#pragma once
// The state that one conversion passes down to the record, file and adjustment code. There are no
// mutable globals: a run owns its context, so runs are reentrant and can go on a worker thread.

#include <cstdint>

namespace tvx {

class TextMeasurer;
class ProtocolSink;
class FileSystem;

struct Context {
  // The record layout at the moment a record is parsed (ReadA) or made (WriteA): true means
  // format A, false the old layout.
  bool ReadA = false;
  bool WriteA = false;
  // The pixel height of "A" in the sheet font plus 6; set by every sheet-record parse, read by
  // the data adjustment of the same load.
  std::int32_t TextLineHeight = 0;
  // The most diagrams or elements that one format A record may create; a loader lowers it to
  // what the rest of the file can hold, so a count in a broken file cannot exhaust memory.
  std::int64_t ObjectBudget = INT64_MAX;

  // Links, not owned.
  TextMeasurer* Measurer = nullptr;
  ProtocolSink* Protocol = nullptr;
  FileSystem* Files = nullptr;
};

}  // namespace tvx
