#pragma once
// The progress line of tvxconv on a terminal: one status line on the error stream, rewritten in
// place, never more often than a terminal can show it usefully.

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "run/folder_run.h"

namespace tvx {

using ProgressClock = std::function<std::chrono::steady_clock::time_point()>;

class ProgressLine final : public RunObserver {
 public:
  // At most one redraw per interval, 100 ms unless a test asks otherwise.
  static constexpr std::chrono::milliseconds kInterval{100};
  // Characters of the folder name the line shows at most.
  static constexpr std::size_t kFolderWidth = 50;

  ProgressLine(std::ostream& err, bool dryRun,
               ProgressClock clock = std::chrono::steady_clock::now);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() override;

  void OnProgress(const RunProgress& progress) override;
  // Takes the line off the terminal, so that a protocol line or a message can take its place.
  // The next redraw still waits for its interval: a run printing a line per file would otherwise
  // redraw for every file.
  void Clear();

 private:
  std::ostream& err_;
  bool dryRun_;
  ProgressClock clock_;
  bool shown_ = false;
  bool drawn_ = false;  // drawn at least once, so last_ holds a time
  std::chrono::steady_clock::time_point last_{};
};

// `text` when it has at most `width` characters, otherwise "..." and as many of its last
// characters as fill `width`. Characters are counted by the bytes that start them (any byte but a
// UTF-8 continuation byte), so a multi-byte character is never cut apart.
std::string ShortenFromLeft(std::string_view text, std::size_t width);

}  // namespace tvx
