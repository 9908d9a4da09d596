/*
 * Turns a run's counts into text for the user and into an exit status. SummaryText and
 * FinishedRunStatus read the same RunSummary, one to list its counts in aligned rows, the other to
 * decide whether something stayed unconverted. SignalName and ConvertedSoFar word the signal and
 * the number of converted files for a run that ended early. No state is kept and no stream is
 * written to: callers get strings and an int.
 */
#include "cli/run_report.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <utility>

#include "cli/exit_status.h"
#include "cli/signal_numbers.h"
#include "cli/translation.h"

namespace tvx {

namespace {

// The characters of a UTF-8 text, as a terminal's columns count them: a translated label pads to
// the same column as an English one.
std::size_t CharacterCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  }));
}

}  // namespace

std::string SummaryText(const RunSummary& summary, bool dryRun) {
  const std::pair<const char*, std::int64_t> rows[] = {
      {dryRun ? TVX_TRANSLATED("would convert") : TVX_TRANSLATED("converted"), summary.Converted},
      {TVX_TRANSLATED("  with data adjustment"), summary.Adjusted},
      {TVX_TRANSLATED("already in the target layout"), summary.OtherLayout},
      {TVX_TRANSLATED("not sheet files"), summary.NotSheet},
      {TVX_TRANSLATED("broken"), summary.Broken},
      {TVX_TRANSLATED("left alone"), summary.LeftAlone},
      {TVX_TRANSLATED("folders not entered"), summary.NotEntered},
  };
  constexpr std::size_t kLabelColumns = 30;
  std::ostringstream text;
  text << (dryRun ? TVX_TRANSLATED("Summary of the dry run:") : TVX_TRANSLATED("Summary:")) << '\n';
  for (const auto& [label, count] : rows) {
    const std::size_t width = CharacterCount(label);
    // The padding is counted in characters, not bytes. "converted" has 9, so 21 spaces follow and
    // the count ends at column 40; a label of 30 or more gets no padding, as the unsigned
    // difference would wrap.
    text << "  " << label << std::string(width < kLabelColumns ? kLabelColumns - width : 0, ' ')
         << std::setw(8) << count << '\n';
  }
  return text.str();
}

int FinishedRunStatus(const RunSummary& summary) {
  // Files already in the target layout are left out of the sum: a run that finds nothing else
  // still ends with kOk.
  const bool someLeft =
      summary.NotSheet + summary.Broken + summary.LeftAlone + summary.NotEntered > 0;
  return someLeft ? exit_status::kSomeNotConverted : exit_status::kOk;
}

std::string SignalName(int signal) {
  switch (signal) {
    case signal_number::kInterrupt:
      return "SIGINT";
    case signal_number::kTerminate:
      return "SIGTERM";
    case signal_number::kHangUp:
      return "SIGHUP";
    case signal_number::kBrokenPipe:
      return "SIGPIPE";
    default:
      return Substituted(TVX_TRANSLATED("signal %s"), std::to_string(signal));
  }
}

std::string ConvertedSoFar(std::int64_t converted) {
  if (converted == 0)
    return TVX_TRANSLATED("no file was converted");
  if (converted == 1)
    return TVX_TRANSLATED(
        "1 file was converted (number 1 in the protocol), the others are as they were");
  // Every "%s" is the count: the phrase names it twice.
  const std::string n = std::to_string(converted);
  std::string text = TVX_TRANSLATED(
      "%s files were converted (1 to %s in the protocol), the others are as they were");
  // Each search resumes where the number was just put in; the number holds no "%s", so the loop
  // ends. With 12 the text starts "12 files were converted (1 to 12".
  for (std::size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at))
    text.replace(at, 2, n);
  return text;
}

}  // namespace tvx
