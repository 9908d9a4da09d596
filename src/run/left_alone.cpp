/*
 * Translates the reason a save step raised for leaving a sheet into the protocol's own reason, and
 * wraps it with the path in a LeftAlone event.
 */
#include "run/left_alone.h"

namespace tvx {

ProtocolEvent LeftAloneEvent(std::string path, LeftAloneError::Reason why) {
  using Reason = ProtocolEvent::Reason;
  // A value the switch does not name would be told as ChangedDuringRun.
  Reason reason = Reason::ChangedDuringRun;
  switch (why) {
    case LeftAloneError::Reason::ChangedDuringRun:
      reason = Reason::ChangedDuringRun;
      break;
    case LeftAloneError::Reason::SeveralLinks:
      reason = Reason::SeveralLinks;
      break;
    case LeftAloneError::Reason::Vanished:
      reason = Reason::Vanished;
      break;
    case LeftAloneError::Reason::InUse:
      reason = Reason::InUse;
      break;
    case LeftAloneError::Reason::NoRoomForBackup:
      reason = Reason::NoRoomForBackup;
      break;
    case LeftAloneError::Reason::NotAFile:
      reason = Reason::NotAFile;
      break;
  }
  return ProtocolEvent::Of(ProtocolEvent::Kind::LeftAlone, std::move(path), reason);
}

}  // namespace tvx
