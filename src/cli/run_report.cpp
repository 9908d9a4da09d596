#include "cli/run_report.h"

#include <iomanip>
#include <sstream>
#include <utility>

#include "cli/exit_status.h"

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

}  // namespace tvx
