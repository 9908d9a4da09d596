#pragma once
// Where the protocol of a run goes: the window's memo, the command line's stdout, a test's list.
// Lines are UTF-8 text; paths stand in them as the file system gives them.

#include <string>
#include <vector>

namespace tvx {

class ProtocolSink {
 public:
  virtual ~ProtocolSink() = default;
  virtual void AppendLine(const std::string& line) = 0;
  // Lines that come at one moment: a sink that writes to a file can write them at once, one call
  // instead of one per line (each a round trip where the protocol goes to a file server).
  virtual void AppendLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      AppendLine(line);
  }
};

// Keeps the lines in memory.
class ProtocolLines final : public ProtocolSink {
 public:
  void AppendLine(const std::string& line) override { lines_.push_back(line); }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

}  // namespace tvx
