#pragma once
// --report: the HTML report of a conversion job, made before its run and put in place after it.

#include <iosfwd>

#include "cli/command_line.h"
#include "report/html_report.h"

namespace tvx {

// What the report says of the run it belongs to.
HtmlReport::RunInfo ReportInfo(const JobRequest& request);

// Puts the report in place with the run's summary (none: `summary` null) and says where it is;
// false, with the error on `err`, when it could not be written.
bool FinishReport(HtmlReport& report, const JobRequest& request, const RunSummary* summary,
                  std::ostream& err);

}  // namespace tvx
