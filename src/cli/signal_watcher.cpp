#include "cli/signal_watcher.h"

#include <poll.h>
#include <pthread.h>

#include <unistd.h>
#include <system_error>

#include <csignal>

namespace tvx {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

bool IgnoredFromTheStart(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Ends the program as the signal would have without the watcher: the shell sees it killed.
[[noreturn]] void EndAtOnce(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t just;
  ::sigemptyset(&just);
  ::sigaddset(&just, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the signal's default action ends the process
}

}  // namespace

SignalWatcher::SignalWatcher(StopRequest& stop) : stop_(stop) {
  sigset_t watched;
  ::sigemptyset(&watched);
  int wake = 0;
  for (const int signal : kStopSignals) {
    if (IgnoredFromTheStart(signal))
      continue;
    ::sigaddset(&watched, signal);
    wake = signal;
  }
  sigset_t blocked = watched;
  ::sigaddset(&blocked, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  if (wake != 0) {
    wake_ = wake;
    try {
      thread_ = std::thread([this, watched] { Watch(watched); });
    } catch (const std::system_error&) {
      // No room for a thread: the signals end the process at once, as if nobody watched them,
      // rather than being held back for nobody.
      ::pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
    }
  }
}

SignalWatcher::~SignalWatcher() {
  if (!thread_.joinable())
    return;
  // The watcher waits in sigwait and nothing else wakes it: it gets one of its own signals, and
  // `closing_` tells it that this one is not a user's.
  closing_.store(true);
  ::pthread_kill(thread_.native_handle(), wake_);
  thread_.join();
}

void SignalWatcher::Watch(sigset_t watched) {
  bool interrupted = false;
  for (;;) {
    int signal = 0;
    if (::sigwait(&watched, &signal) != 0 || closing_.load())
      return;
    if (signal == SIGINT && interrupted)
      EndAtOnce(signal);
    interrupted = interrupted || signal == SIGINT;
    stop_.Ask(signal);
  }
}

bool StandardOutputClosed() {
  pollfd out{};
  out.fd = STDOUT_FILENO;
  out.events = POLLOUT;
  // A pipe without a reader reports POLLERR, a socket shut down POLLHUP; a full disk neither.
  return ::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace tvx
