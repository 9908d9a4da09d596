// tvxconv: converts the sheet files of a folder tree from the command line. Everything but the
// choice of the real file system, measurer, streams, signals and terminal lives in the job
// (command_line.h).

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "platform/font_measurer.h"

#ifdef _WIN32
#include <windows.h>

#include "cli/console_ctrl.h"
#include "cli/console_stream.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_file_system.h"
#else
#include <libintl.h>
#include <unistd.h>

#include <clocale>

#include "cli/signal_watcher.h"
#include "cli/translation.h"
#include "platform/heap_tuning.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/standard_descriptors.h"
#endif

namespace {

// The variables cp reads for its backups, read the same way here.
tvx::BackupEnvironment BackupEnvironmentHere() {
  tvx::BackupEnvironment environment;
  if (const char* control = std::getenv("VERSION_CONTROL"))
    environment.VersionControl = control;
  if (const char* suffix = std::getenv("SIMPLE_BACKUP_SUFFIX"))
    environment.SimpleBackupSuffix = suffix;
  return environment;
}

}  // namespace

#ifdef _WIN32

// The arguments as UTF-8, from the wide command line: the narrow argv holds them in the ANSI code
// page, which cannot spell every name. Standard handles a parent left closed need no care here:
// Windows never hands their numbers to a file the program opens.
int main() {
  std::vector<std::string> args;
  int count = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count); wide != nullptr) {
    for (int i = 1; i < count; ++i)
      args.push_back(tvx::Utf8FromWide(wide[i]));
    ::LocalFree(wide);
  }
  tvx::StopRequest stop;
  tvx::ConsoleCtrlWatcher watcher(stop);
  tvx::ConsoleStreamBuf outBuffer(::GetStdHandle(STD_OUTPUT_HANDLE));
  tvx::ConsoleStreamBuf errBuffer(::GetStdHandle(STD_ERROR_HANDLE));
  std::ostream out(&outBuffer);
  std::ostream err(&errBuffer);
  tvx::WindowsFileSystem files;
  tvx::FontMeasurer measurer;
  tvx::JobTools tools{files,
                      measurer,
                      tvx::MeasuredLineHeight(measurer),
                      tvx::ConsoleShowsProgress(::GetStdHandle(STD_ERROR_HANDLE)),
                      &stop,
                      [&outBuffer] { return outBuffer.ReaderGone(); },
                      &std::cin,
                      BackupEnvironmentHere()};
  const int status = tvx::RunCommandLine(args, out, err, tools);
  out.flush();
  err.flush();
  return status;
}

#else

namespace {

// A progress line redraws itself with a carriage return and an erase sequence: only a terminal
// that knows them gets one. Without TERM nothing says it does.
bool TerminalShowsProgress() {
  const char* term = std::getenv("TERM");
  return isatty(STDERR_FILENO) == 1 && term != nullptr && *term != '\0' &&
         std::string_view(term) != "dumb";
}

// The messages' language from the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). Only the
// messages' category is taken from it: numbers and the C library's character handling (fnmatch
// for --exclude) stay those of the C locale, and the streams keep std::locale::classic. The
// catalogues are where the package installs them, or where TVX_LOCALE_DIR says (the build tree's,
// for the tests); the messages are UTF-8, as the protocol is.
void UseUserLanguage() {
  std::setlocale(LC_MESSAGES, "");
  const char* localeDir = std::getenv("TVX_LOCALE_DIR");
  ::bindtextdomain(tvx::kMessageDomain, localeDir != nullptr && *localeDir != '\0'
                                            ? localeDir
                                            : TVX_INSTALLED_LOCALE_DIR);
  ::bind_textdomain_codeset(tvx::kMessageDomain, "UTF-8");
}

}  // namespace

int main(int argc, char** argv) {
  if (!tvx::OpenStandardDescriptors())
    return 1;
  UseUserLanguage();
  tvx::KeepFreedMemoryForReuse();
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
                      tvx::StandardOutputClosed,
                      &std::cin,
                      BackupEnvironmentHere()};
  return tvx::RunCommandLine(args, std::cout, std::cerr, tools);
}

#endif
