#include "cli/run_report.h"

#include <iomanip>
#include <sstream>
#include <utility>

#include "cli/exit_status.h"
#include "cli/signal_numbers.h"

namespace tvx {

std::string SummaryText(const RunSummary& summary, bool dryRun) {
  const std::pair<const char*, std::int64_t> rows[] = {
      {dryRun ? "would convert" : "converted", summary.Converted},
      {"  with data adjustment", summary.Adjusted},
      {"already in the target layout", summary.OtherLayout},
      {"not sheet files", summary.NotSheet},
      {"broken", summary.Broken},
      {"left alone", summary.LeftAlone},
      {"folders not entered", summary.NotEntered},
  };
  std::ostringstream text;
  text << (dryRun ? "Summary of the dry run:\n" : "Summary:\n");
  for (const auto& [label, count] : rows)
    text << "  " << std::left << std::setw(30) << label << std::right << std::setw(8) << count
         << '\n';
  return text.str();
}

int FinishedRunStatus(const RunSummary& summary) {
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
      return "signal " + std::to_string(signal);
  }
}

std::string ConvertedSoFar(std::int64_t converted) {
  if (converted == 0)
    return "no file was converted";
  if (converted == 1)
    return "1 file was converted (number 1 in the protocol), the others are as they were";
  const std::string n = std::to_string(converted);
  return n + " files were converted (1 to " + n + " in the protocol), the others are as they were";
}

}  // namespace tvx
