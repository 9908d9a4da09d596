#pragma once
// Windows only: Ctrl-C and Ctrl-Break in the console turned into the stop request, as SIGINT is on
// POSIX. The first asks the run to stop after the file in hand; a second ends tvxconv at once with
// the status of a Ctrl-C (130).
//
// A console control handler takes no context pointer, so the stop request it sets is reached
// through one static pointer, set and cleared by this object in main(). It is the program's only
// mutable global and is touched nowhere else.

#include "cli/stop_request.h"

namespace tvx {

class ConsoleCtrlWatcher {
 public:
  explicit ConsoleCtrlWatcher(StopRequest& stop);
  ConsoleCtrlWatcher(const ConsoleCtrlWatcher&) = delete;
  ConsoleCtrlWatcher& operator=(const ConsoleCtrlWatcher&) = delete;
  ~ConsoleCtrlWatcher();
};

}  // namespace tvx
