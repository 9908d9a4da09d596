#pragma once
// A request to end a run after the file in hand, shared by whoever asks (the signal watcher, the
// protocol writer when standard output is gone) and the run that checks it. main() owns it, so
// no signal handler ever touches state of its own.

#include <atomic>

namespace tvx {

struct StopRequest {
  std::atomic<bool> Flag{false};  // handed to the run as RunOptions::Stop
  std::atomic<int> Signal{0};     // the signal that asked first; 0 while none has

  // Keeps the first signal as the reason: the exit status names what stopped the run.
  void Ask(int signal) {
    int none = 0;
    Signal.compare_exchange_strong(none, signal);
    Flag.store(true);
  }
};

}  // namespace tvx
