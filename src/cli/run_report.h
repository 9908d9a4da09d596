#pragma once
// What tvxconv tells on the error stream once a run is over, and the exit status a finished run
// gets: kept apart from the job so that every count a run can give is tested, including those a
// test tree cannot produce on demand.

#include <cstdint>
#include <string>

#include "run/folder_run.h"

namespace tvx {

// The summary block: one line per count, zeros included, so that the lines stay where the eye
// expects them. A dry run says "would convert".
std::string SummaryText(const RunSummary& summary, bool dryRun);

// 0, or 3 when some file or folder was not converted: not sheet files, broken or left-alone
// sheets, folders not entered.
int FinishedRunStatus(const RunSummary& summary);

// "SIGINT", "SIGTERM", ...; "signal N" for one without a name here.
std::string SignalName(int signal);

// What a run that stopped early converted, as the stop message tells it.
std::string ConvertedSoFar(std::int64_t converted);

}  // namespace tvx
