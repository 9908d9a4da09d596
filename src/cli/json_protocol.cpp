/*
 * Turns run events into JSON objects, put together as text. Take expects the events in run order,
 * because an Adjusted event yields no object and only leaves its letters in letters_ for the
 * Converted event that follows. The objects Take returns end with the plain protocol line under
 * "line". Paths and lines that are not UTF-8 go out in hexadecimal under another key, so the
 * output stays valid JSON without losing bytes.
 */
#include "cli/json_protocol.h"

#include "run/protocol_lines.h"

namespace tvx {
namespace {

using Kind = ProtocolEvent::Kind;
using Reason = ProtocolEvent::Reason;

std::string Hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // A plain char may be signed; without the cast a byte from 0x80 up could give a negative index
    // into kHex. The byte 0xCF comes out as "cf".
    const auto byte = static_cast<unsigned char>(c);
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xF];
  }
  return hex;
}

// `"name":"text"` when the text is UTF-8, otherwise `"name_hex":"..."`: its bytes in hexadecimal.
std::string BytesField(const char* name, const std::string& bytes) {
  // The field starts with a comma, so it can never be the first in an object. A reader has to look
  // for both keys, for example "path" and "path_hex".
  if (IsUtf8(bytes))
    return std::string(",\"") + name + "\":" + JsonString(bytes);
  return std::string(",\"") + name + "_hex\":\"" + Hex(bytes) + "\"";
}

// None gives an empty string, but Take leaves the "reason" key out in that case. The other words
// are part of the output scripts read, so changing one changes the format.
const char* ReasonName(Reason why) {
  switch (why) {
    case Reason::None:
      return "";
    case Reason::ChangedDuringRun:
      return "changed-during-run";
    case Reason::SeveralLinks:
      return "several-links";
    case Reason::Vanished:
      return "vanished";
    case Reason::InUse:
      return "in-use";
    case Reason::LinkOutside:
      return "link-outside";
    case Reason::NoAccess:
      return "no-access";
    case Reason::NameTooLong:
      return "name-too-long";
    case Reason::NotAFile:
      return "not-a-file";
    case Reason::TooBig:
      return "too-big";
    case Reason::Unreadable:
      return "unreadable";
    case Reason::Exchanged:
      return "exchanged";
    case Reason::NoRoomForBackup:
      return "no-room-for-backup";
    case Reason::BackupFolder:
      return "backup-folder";
  }
  return "";
}

// Take calls this only for kinds that were not converted; it writes the outcome of Converted
// itself and gives Stopped no outcome.
const char* OutcomeName(Kind what) {
  switch (what) {
    case Kind::Converted:
    case Kind::Adjusted:
      return "converted";
    case Kind::NotSheet:
      return "not-sheet";
    case Kind::Broken:
      return "broken";
    case Kind::LeftAlone:
      return "left-alone";
    case Kind::NotEntered:
      return "not-entered";
    case Kind::Stopped:
      break;
  }
  return "stopped";
}

// Why a run stopped, in a word a script can test.
const char* StopReason(const RunFailure& failure) {
  // The first condition that holds wins: a failure with both Placed and a nonzero Code reads
  // "not-on-disk", not "io-error".
  return failure.Placed        ? "not-on-disk"
         : failure.NoBackup    ? "no-backup"
         : failure.OutOfMemory ? "out-of-memory"
         : failure.Code != 0   ? "io-error"
                               : "other";
}

// An empty message gives no field at all. One that is not UTF-8 is replaced as a whole by "?",
// unlike a path, whose bytes are kept in hexadecimal.
std::string Message(const std::string& message) {
  return message.empty() ? std::string()
                         : ",\"message\":" + JsonString(IsUtf8(message) ? message : "?");
}

}  // namespace

std::optional<std::string> JsonProtocolRecords::Take(const ProtocolEvent& event) {
  // This piece carries the object's closing brace, so each branch below must append it last.
  const std::string line = BytesField("line", ProtocolLine(event)) + "}";
  switch (event.What) {
    case Kind::Adjusted:
      // Its converted file's event comes right after it.
      letters_ = event.Letters;
      return std::nullopt;
    case Kind::Converted: {
      std::string record = "{\"type\":\"file\"" + BytesField("path", event.Path) +
                           ",\"outcome\":\"converted\",\"number\":" + std::to_string(event.Number);
      if (!letters_.empty())
        record += ",\"adjustment\":" + JsonString(letters_);
      // Without this, the next converted file would also carry these letters, though it was not
      // adjusted.
      letters_.clear();
      return record + line;
    }
    case Kind::Stopped: {
      std::string record = "{\"type\":\"stop\"";
      // A stop without a Failure gives just the type and the line; a Failure without a path still
      // gives its reason.
      if (event.Failure) {
        if (!event.Failure->Path.empty())
          record += BytesField("path", event.Failure->Path);
        record += std::string(",\"reason\":\"") + StopReason(*event.Failure) + "\"" +
                  Message(event.Failure->Message);
      }
      return record + line;
    }
    case Kind::NotSheet:
    case Kind::Broken:
    case Kind::LeftAlone:
    case Kind::NotEntered:
      break;
  }
  // The link test comes first, so an entry not entered because of LinkOutside is a "link" and not
  // a "folder".
  const char* type = event.Why == Reason::LinkOutside ? "link"
                     : event.What == Kind::NotEntered ? "folder"
                                                      : "file";
  std::string record = std::string("{\"type\":\"") + type + "\"" + BytesField("path", event.Path) +
                       ",\"outcome\":\"" + OutcomeName(event.What) + "\"";
  if (event.Why != Reason::None)
    record += std::string(",\"reason\":\"") + ReasonName(event.Why) + "\"";
  return record + Message(event.Message) + line;
}

// The keys are fixed names and the values numbers or booleans, so nothing here needs escaping.
// OtherLayout is reported as "already".
std::string JsonSummary(const RunSummary& summary, bool dryRun, bool failed, int status) {
  const auto count = [](const char* name, std::int64_t value) {
    return std::string(",\"") + name + "\":" + std::to_string(value);
  };
  return std::string("{\"type\":\"summary\"") + count("converted", summary.Converted) +
         count("adjusted", summary.Adjusted) + count("already", summary.OtherLayout) +
         count("not_sheet", summary.NotSheet) + count("broken", summary.Broken) +
         count("left_alone", summary.LeftAlone) + count("not_entered", summary.NotEntered) +
         ",\"dry_run\":" + (dryRun ? "true" : "false") +
         ",\"stopped\":" + (summary.Stopped ? "true" : "false") +
         ",\"failed\":" + (failed ? "true" : "false") + ",\"status\":" + std::to_string(status) +
         "}";
}

std::string JsonString(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The comparison with 0x20 needs the unsigned value: as a signed char, each byte of a
    // multi-byte UTF-8 character would be negative and be escaped as a control character.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // U+2028 is the bytes E2 80 A8 and U+2029 is E2 80 A9. Two bytes are skipped here and the
      // loop's own step takes the third.
      json += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else if (byte < 0x20 || byte == 0x7F) {
      json += "\\u00";
      json += kHex[byte >> 4];
      json += kHex[byte & 0xF];
    } else {
      json += c;
    }
  }
  return json + "\"";
}

}  // namespace tvx
