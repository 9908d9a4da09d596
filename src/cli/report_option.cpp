/*
 * Describes a job for its HTML report and completes the report once the run is over. FinishReport
 * passes the summary on as separate lines and turns an IoError into a message and a false result.
 */
#include "cli/report_option.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/shown_name.h"
#include "cli/error_text.h"
#include "cli/run_report.h"
#include "cli/translation.h"

namespace tvx {

HtmlReport::RunInfo ReportInfo(const JobRequest& request) {
  HtmlReport::RunInfo info;
  info.What = request.Way == Direction::ToA ? "to-a" : "to-old";
  for (const std::string& path : request.Paths)
    info.What += " " + ShownName(path);
  info.DryRun = request.DryRun;
  info.ToA = request.Way == Direction::ToA;
  return info;
}

bool FinishReport(HtmlReport& report, const JobRequest& request, const RunSummary* summary,
                  std::ostream& err) {
  std::vector<std::string> lines;
  if (summary != nullptr) {
    const std::string text = SummaryText(*summary, request.DryRun);
    // A final newline adds no empty line: "a\nb\n" gives "a" and "b". Text after the last newline
    // is still taken, since a failed find is cut to the text's size.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
  }
  try {
    report.Finish(lines);
  } catch (const IoError& e) {
    err << ErrorLine(request.Report, false, e.Code(), IoError::MessageFor(e.Code())) << '\n';
    return false;
  }
  // Quiet drops only this note of success; the error above is printed regardless.
  if (!request.Quiet)
    err << kProgram << ": "
        << Substituted(TVX_TRANSLATED("the report is in %s"), ShownName(request.Report)) << '\n';
  return true;
}

}  // namespace tvx
