// tvxconv: converts the sheet files of a folder tree from the command line. Everything but the
// choice of the real file system, measurer, streams, signals and terminal lives in the job
// (command_line.h).

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/signal_watcher.h"
#include "platform/font_measurer.h"
#include "platform/posix_file_system.h"
#include "platform/standard_descriptors.h"

namespace {

// A progress line redraws itself with a carriage return and an erase sequence: only a terminal
// that knows them gets one. Without TERM nothing says it does.
bool TerminalShowsProgress() {
  const char* term = std::getenv("TERM");
  return isatty(STDERR_FILENO) == 1 && term != nullptr && *term != '\0' &&
         std::string_view(term) != "dumb";
}

}  // namespace

int main(int argc, char** argv) {
  if (!tvx::OpenStandardDescriptors())
    return 1;
  // Then the signals must be blocked before any thread starts, or one would inherit
  // them unblocked and die of them.
  tvx::StopRequest stop;
  tvx::SignalWatcher watcher(stop);
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  tvx::PosixFileSystem files;
  tvx::FontMeasurer measurer;
  tvx::JobTools tools{files,
                      measurer,
                      tvx::MeasuredLineHeight(measurer),
                      TerminalShowsProgress(),
                      &stop,
                      tvx::StandardOutputClosed};
  return tvx::RunCommandLine(args, std::cout, std::cerr, tools);
}
