#include "cli/json_protocol.h"

#include <array>
#include <string_view>

#include "run/protocol_lines.h"

namespace tvx {
namespace {

struct Ending {
  const char* Text;
  const char* Kind;     // "file" or "folder"
  const char* Outcome;  // what became of it
  const char* Reason;   // why, for what was not converted; empty for none
};

// The fixed endings of the lines about a file or folder, each with what it means.
constexpr std::array<Ending, 16> kEndings = {{
    {kNotSheetFileText, "file", "not-sheet", ""},
    {kBrokenText, "file", "broken", ""},
    {kChangedDuringRunText, "file", "left-alone", "changed-during-run"},
    {kSeveralLinksText, "file", "left-alone", "several-links"},
    {kVanishedText, "file", "left-alone", "vanished"},
    {kNoRoomForBackupText, "file", "left-alone", "no-room-for-backup"},
    {kLinkOutsideText, "link", "left-alone", "link-outside"},
    {kNoAccessText, "file", "left-alone", "no-access"},
    {kNameTooLongText, "file", "left-alone", "name-too-long"},
    {kNotAFileText, "file", "left-alone", "not-a-file"},
    {kTooBigText, "file", "left-alone", "too-big"},
    {kInUseText, "file", "left-alone", "in-use"},
    {kFolderNoAccessText, "folder", "not-entered", "no-access"},
    {kFolderNameTooLongText, "folder", "not-entered", "name-too-long"},
    {kFolderExchangedText, "folder", "not-entered", "exchanged"},
    {kFolderOfBackupsText, "folder", "not-entered", "backup-folder"},
}};

// "path" as a string when it is UTF-8, otherwise "path_hex": its bytes in hexadecimal.
std::string PathField(const std::string& path) {
  if (IsUtf8(path))
    return "\"path\":" + JsonString(path);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xF];
  }
  return "\"path_hex\":\"" + hex + "\"";
}

std::string Record(const std::string& kind, const std::string& path, const std::string& outcome,
                   const std::string& reason, const std::string& message, const std::string& line) {
  std::string record =
      "{\"type\":\"" + kind + "\"," + PathField(path) + ",\"outcome\":\"" + outcome + "\"";
  if (!reason.empty())
    record += ",\"reason\":\"" + reason + "\"";
  if (!message.empty())
    record += ",\"message\":" + JsonString(IsUtf8(message) ? message : "?");
  return record + ",\"line\":" + JsonString(IsUtf8(line) ? line : "?") + "}";
}

}  // namespace

std::optional<std::string> JsonProtocolLines::Take(const std::string& line) {
  const std::string_view text = line;
  // The adjustment's line comes right before its file's numbered line.
  if (const std::size_t at = line.rfind(kDataAdjustedText); at != std::string::npos) {
    adjustedPath_ = line.substr(0, at);
    letters_ = line.substr(at + std::string_view(kDataAdjustedText).size());
    return std::nullopt;
  }
  const std::string number = std::to_string(converted_ + 1) + ". ";
  if (text.starts_with(number)) {
    ++converted_;
    const std::string path = line.substr(number.size());
    std::string record = "{\"type\":\"file\"," + PathField(path) +
                         ",\"outcome\":\"converted\",\"number\":" + std::to_string(converted_);
    if (path == adjustedPath_)
      record += ",\"adjustment\":" + JsonString(letters_);
    adjustedPath_.clear();
    letters_.clear();
    return record + ",\"line\":" + JsonString(IsUtf8(line) ? line : "?") + "}";
  }
  if (text.starts_with(kStoppedAtFileText) || text.starts_with(kStoppedAtFolderText) ||
      text.starts_with(kStoppedText)) {
    return "{\"type\":\"stop\",\"line\":" + JsonString(IsUtf8(line) ? line : "?") + "}";
  }
  for (const Ending& ending : kEndings) {
    if (text.ends_with(ending.Text)) {
      return Record(ending.Kind, line.substr(0, line.size() - std::string_view(ending.Text).size()),
                    ending.Outcome, ending.Reason, "", line);
    }
  }
  // The endings that carry the system's message.
  const std::string unread = UnreadText("");
  const std::string unreadStart = unread.substr(0, unread.find(':') + 2);
  const std::string unreadEnd = unread.substr(unread.find(':') + 2);
  if (const std::size_t at = line.rfind(unreadStart);
      at != std::string::npos && text.ends_with(unreadEnd)) {
    const std::size_t from = at + unreadStart.size();
    return Record("file", line.substr(0, at), "left-alone", "unreadable",
                  line.substr(from, line.size() - unreadEnd.size() - from), line);
  }
  if (const std::size_t at = line.rfind(kFolderUnreadableText); at != std::string::npos) {
    return Record("folder", line.substr(0, at), "not-entered", "unreadable",
                  line.substr(at + std::string_view(kFolderUnreadableText).size()), line);
  }
  return "{\"type\":\"other\",\"line\":" + JsonString(IsUtf8(line) ? line : "?") + "}";
}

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
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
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

bool IsUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size())
      return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace tvx
