#pragma once
// The exit statuses of the command-line tool, in one place.

namespace tvx::exit_status {

// The run finished; every sheet file converted or was in the target layout already.
inline constexpr int kOk = 0;
// An error stopped the run (a file that could not be saved, a start folder that cannot be listed,
// a protocol that could not be written, no memory left).
inline constexpr int kRunError = 1;
// The command line was not understood.
inline constexpr int kUsage = 2;
// The run finished, but some files were not sheet files, were broken or were left alone, or some
// folders were not entered.
inline constexpr int kSomeNotConverted = 3;
// --check: the run would convert at least one file.
inline constexpr int kWouldConvert = 4;
// Plus the signal's number: a signal stopped the run (SIGPIPE: standard output was closed). The
// shells' own convention for a command a signal ended.
inline constexpr int kSignalBase = 128;

}  // namespace tvx::exit_status
