// tvxconv: converts the sheet files of a folder tree from the command line. Everything but the
// choice of the real file system, measurer and streams lives in the core (conversion_job.h).

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "platform/font_measurer.h"
#include "platform/posix_file_system.h"
#include "platform/standard_descriptors.h"

int main(int argc, char** argv) {
  if (!tvx::OpenStandardDescriptors())
    return 1;
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  tvx::PosixFileSystem files;
  tvx::FontMeasurer measurer;
  tvx::JobTools tools{files, measurer, tvx::MeasuredLineHeight(measurer),
                      isatty(STDERR_FILENO) == 1};
  return tvx::RunCommandLine(args, std::cout, std::cerr, tools);
}
