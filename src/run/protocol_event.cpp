/*
 * Turns a failure code into an event: denied access and overlong names become reasons of their
 * own.
 */
#include "run/protocol_event.h"

#include "base/errors.h"
#include "base/os_codes.h"

namespace tvx {

ProtocolEvent UnreadEvent(ProtocolEvent::Kind kind, const std::string& path, int code) {
  switch (oscode::CodeClass(code)) {
    case oscode::kAccessDenied:
      return ProtocolEvent::Of(kind, path, ProtocolEvent::Reason::NoAccess);
    case oscode::kNameTooLong:
      return ProtocolEvent::Of(kind, path, ProtocolEvent::Reason::NameTooLong);
    default: {
      // The reason alone cannot say what failed here, so the code and its text go along.
      ProtocolEvent event = ProtocolEvent::Of(kind, path, ProtocolEvent::Reason::Unreadable);
      event.Code = code;
      event.Message = IoError::MessageFor(code);
      return event;
    }
  }
}

}  // namespace tvx
