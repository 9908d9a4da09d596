#pragma once
// The signals that end tvxconv early, turned into a stop request without a signal handler: the
// signals are blocked in every thread, and one thread of its own takes them up with sigwait.
//
// SIGINT, SIGTERM and SIGHUP ask the run to stop after the file in hand. A second SIGINT (a user
// pressing Ctrl-C again because waiting is not what they want) ends the program at once, the
// default way. A repeated SIGTERM or SIGHUP is ignored: those come from programs, and a closing
// terminal can send SIGHUP twice (from the kernel and from the shell). A signal that was ignored
// when tvxconv started (nohup, a background job of a script) stays ignored. SIGPIPE is blocked
// too, so that a write to a closed pipe fails with an error the protocol writer sees instead of
// killing the program.

#include <signal.h>

#include <thread>

#include "cli/stop_request.h"

namespace tvx {

class SignalWatcher {
 public:
  // Blocks the signals in the calling thread, which every thread started later inherits: create
  // it before any other thread starts. Raises std::system_error when the thread cannot start.
  explicit SignalWatcher(StopRequest& stop);
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;
  ~SignalWatcher();

 private:
  void Watch(sigset_t watched);

  StopRequest& stop_;
  int wake_ = 0;  // a watched signal, sent to the watcher to end it
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

// True when standard output is a pipe or socket whose reader has gone, as after
// `tvxconv to-a DIR | head -1`: a failed write there is the reader's choice, not a broken disk.
bool StandardOutputClosed();

}  // namespace tvx
