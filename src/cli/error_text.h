#pragma once
// The messages of tvxconv for an error that stops a run: the path, then in plain words what went
// wrong, then the system's own text for those who know it.

#include <string>

#include "run/run_result.h"

namespace tvx {

inline constexpr const char* kProgram = "tvxconv";

// Plain words for the class of a failure code of base/os_codes.h ("permission denied"); a missing
// path reads "no such folder" when the path names a folder. Empty for 0 and for any other failure
// (EIO, ELOOP, ENOSYS, ...): then the system's text is all there is to say.
std::string PlainWords(int code, bool folder);

// "plain words (system text)"; without words or without a text, the other alone.
std::string ErrorReason(int code, bool folder, const std::string& systemText);

// "tvxconv: PATH: " and the reason. Control characters of the path show as "?" (ShownName).
std::string ErrorLine(const std::string& path, bool folder, int code,
                      const std::string& systemText);

// The line for the failure that stopped a run, its path shown as `shownPath`: ErrorLine, or for a
// file put in place before the failure "tvxconv: PATH: converted, but could not be forced to the
// disk: " and the reason, for a file whose backup could not be made "tvxconv: PATH: its original
// could not be kept, so it was left as it was: " and the reason; without a path, "tvxconv: " and
// the message.
std::string FailureLine(const RunFailure& failure, const std::string& shownPath);

}  // namespace tvx
