#include "cli/console_ctrl.h"

#include <windows.h>

#include <atomic>

#include "cli/exit_status.h"
#include "cli/signal_numbers.h"

namespace tvx {
namespace {

// The one exception to "no globals" (see the header): the handler cannot be given this pointer.
std::atomic<StopRequest*> watchedStop{nullptr};

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
    return FALSE;  // closing the console or logging off: the default ends the program
  StopRequest* stop = watchedStop.load();
  if (stop == nullptr)
    return FALSE;
  // The handler runs on a thread of its own; the run's threads may hold locks, so a second
  // Ctrl-C ends the process without running anything of theirs.
  if (stop->Signal.load() == signal_number::kInterrupt)
    ::TerminateProcess(::GetCurrentProcess(), exit_status::kSignalBase + signal_number::kInterrupt);
  stop->Ask(signal_number::kInterrupt);
  return TRUE;
}

}  // namespace

ConsoleCtrlWatcher::ConsoleCtrlWatcher(StopRequest& stop) {
  watchedStop.store(&stop);
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

ConsoleCtrlWatcher::~ConsoleCtrlWatcher() {
  ::SetConsoleCtrlHandler(OnControl, FALSE);
  watchedStop.store(nullptr);
}

}  // namespace tvx
