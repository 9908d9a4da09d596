#pragma once
// The numbers of the signals that stop a run, as POSIX numbers them. Windows has no SIGHUP or
// SIGPIPE, but tvxconv.exe reports a Ctrl-C or a closed pipe with the same names and exit statuses
// as on Linux, so the numbers are written out here.

#include <csignal>

namespace tvx::signal_number {

inline constexpr int kHangUp = 1;
inline constexpr int kInterrupt = 2;
inline constexpr int kBrokenPipe = 13;
inline constexpr int kTerminate = 15;

#ifndef _WIN32
static_assert(kHangUp == SIGHUP && kInterrupt == SIGINT && kBrokenPipe == SIGPIPE &&
              kTerminate == SIGTERM);
#endif

}  // namespace tvx::signal_number
