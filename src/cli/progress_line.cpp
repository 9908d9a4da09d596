/*
 * Keeps one terminal line up to date with a run's counts and current folder: a redraw returns to
 * the line's start, erases it and writes the new text without a newline. OnProgress drops calls
 * that come too soon after the last redraw, and Clear, which the destructor also calls, erases
 * only a line that is still shown.
 */
#include "cli/progress_line.h"

#include <ostream>
#include <utility>

#include "base/shown_name.h"
#include "cli/translation.h"

namespace tvx {
namespace {

bool ContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

ProgressLine::ProgressLine(std::ostream& err, bool dryRun, ProgressClock clock)
    : err_(err), dryRun_(dryRun), clock_(std::move(clock)) {}

ProgressLine::~ProgressLine() {
  Clear();
}

void ProgressLine::OnProgress(const RunProgress& progress) {
  const auto now = clock_();
  // The first call draws at once; after a draw at 0 ms, a call at 99 ms is dropped and one at 100
  // ms draws.
  if (drawn_ && now - last_ < kInterval)
    return;
  drawn_ = true;
  shown_ = true;
  last_ = now;
  const std::string seen = std::to_string(progress.FilesSeen);
  const std::string converted = std::to_string(progress.FilesConverted);
  err_ << "\r\x1b[K" << Substituted(TVX_TRANSLATED("%s sheet files"), seen) << ", "
       << Substituted(dryRun_ ? TVX_TRANSLATED("would convert %s") : TVX_TRANSLATED("%s converted"),
                      converted)
       << ": " << ShortenFromLeft(ShownName(progress.CurrentFolder), kFolderWidth) << std::flush;
}

void ProgressLine::Clear() {
  if (shown_)
    err_ << "\r\x1b[K" << std::flush;
  shown_ = false;
}

std::string ShortenFromLeft(std::string_view text, std::size_t width) {
  constexpr std::string_view kEllipsis = "...";
  std::size_t characters = 0;
  for (const char c : text) {
    if (!ContinuationByte(c))
      ++characters;
  }
  if (characters <= width)
    return std::string(text);
  // A 60-character name at width 50 keeps its last 47 characters; the test stops the unsigned
  // subtraction from wrapping for widths below 3.
  const std::size_t keep = width > kEllipsis.size() ? width - kEllipsis.size() : 0;
  // Walk back over `keep` characters; the cut lands on the first byte of one, never inside it.
  std::size_t cut = text.size();
  // The text has more than `keep` characters here, so the loop ends before `cut` could pass 0.
  for (std::size_t kept = 0; kept < keep;) {
    --cut;
    if (!ContinuationByte(text[cut]))
      ++kept;
  }
  return std::string(kEllipsis) + std::string(text.substr(cut));
}

}  // namespace tvx
