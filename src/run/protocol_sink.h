#pragma once
// Where the protocol of a run goes: the window's memo, the command line's stdout or its --json
// records, a test's list. A sink receives the run's events in run order and makes of them what it
// shows; ProtocolLine (protocol_lines.h) words one as the protocol's line.

#include <string>
#include <vector>

#include "run/protocol_event.h"
#include "run/protocol_lines.h"

namespace tvx {

class ProtocolSink {
 public:
  virtual ~ProtocolSink() = default;
  virtual void Append(const ProtocolEvent& event) = 0;
  // Events that come at one moment: a sink that writes to a file can write them at once, one call
  // instead of one per event (each a round trip where the protocol goes to a file server).
  virtual void AppendAll(const std::vector<ProtocolEvent>& events) {
    for (const ProtocolEvent& event : events)
      Append(event);
  }
};

// A sink that wants the protocol's lines only.
class ProtocolLineSink : public ProtocolSink {
 public:
  virtual void AppendLine(const std::string& line) = 0;
  virtual void AppendLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      AppendLine(line);
  }

  void Append(const ProtocolEvent& event) final { AppendLine(ProtocolLine(event)); }
  void AppendAll(const std::vector<ProtocolEvent>& events) final {
    std::vector<std::string> lines;
    lines.reserve(events.size());
    for (const ProtocolEvent& event : events)
      lines.push_back(ProtocolLine(event));
    AppendLines(lines);
  }
};

// Keeps the events, and their lines, in memory.
class ProtocolLines final : public ProtocolSink {
 public:
  void Append(const ProtocolEvent& event) override {
    events_.push_back(event);
    lines_.push_back(ProtocolLine(event));
  }
  const std::vector<std::string>& Lines() const { return lines_; }
  const std::vector<ProtocolEvent>& Events() const { return events_; }

 private:
  std::vector<ProtocolEvent> events_;
  std::vector<std::string> lines_;
};

}  // namespace tvx
