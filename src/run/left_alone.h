#pragma once
// A sheet the save leaves as it was on purpose (someone changed it meanwhile, it has several
// links, another program holds it) is an outcome of the run, not a failure: the run tells it and
// goes on. The save steps (safe_save.h) raise LeftAloneError for it; the run takes it as a value
// here, at the save steps it calls, and nowhere else.

#include <optional>
#include <string>
#include <utility>

#include "run/protocol_event.h"
#include "run/safe_save.h"

namespace tvx {

// The event of a sheet at `path` that the save left as it was, for `why`.
ProtocolEvent LeftAloneEvent(std::string path, LeftAloneError::Reason why);

// Runs the save step `step`: none when it went through, the sheet's event when it left the
// sheet alone. Any other failure of the step is raised as it is.
template <class Step>
std::optional<ProtocolEvent> LeftAloneBy(const std::string& path, Step&& step) {
  try {
    std::forward<Step>(step)();
  } catch (const LeftAloneError& e) {
    return LeftAloneEvent(path, e.Why());
  }
  return std::nullopt;
}

}  // namespace tvx
