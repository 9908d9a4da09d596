/*
 * Words a run's events as protocol lines. ProtocolLine picks the wording by the event's kind and
 * leaves the tail of a skipped file or folder to Ending, by its reason, and a stop to StoppedLine.
 * Text taken from the event or failure passes through ShownName before it joins a line.
 */
#include "run/protocol_lines.h"

#include "base/paths.h"
#include "base/shown_name.h"

namespace tvx {
namespace {

using Kind = ProtocolEvent::Kind;
using Reason = ProtocolEvent::Reason;

std::string Shown(std::string_view path, PathText pathText) {
  // ShownName comes first, so pathText gets the cleaned name, not the raw bytes; a null pathText
  // leaves that name as it is.
  const std::string shown = ShownName(path);
  return pathText != nullptr ? pathText(shown) : shown;
}

// What follows the path of a file left alone or a folder not entered.
std::string Ending(const ProtocolEvent& event) {
  const bool folder = event.What == Kind::NotEntered;
  switch (event.Why) {
    case Reason::ChangedDuringRun:
      return kChangedDuringRunText;
    case Reason::SeveralLinks:
      return kSeveralLinksText;
    case Reason::Vanished:
      return kVanishedText;
    case Reason::InUse:
      return kInUseText;
    case Reason::LinkOutside:
      return kLinkOutsideText;
    case Reason::NoAccess:
      return folder ? kFolderNoAccessText : kNoAccessText;
    case Reason::NameTooLong:
      return folder ? kFolderNameTooLongText : kNameTooLongText;
    case Reason::NotAFile:
      return kNotAFileText;
    case Reason::TooBig:
      return kTooBigText;
    case Reason::Exchanged:
      return kFolderExchangedText;
    case Reason::NoRoomForBackup:
      return kNoRoomForBackupText;
    case Reason::BackupFolder:
      return kFolderOfBackupsText;
    case Reason::Unreadable:
      return folder ? kFolderUnreadableText + ShownName(event.Message)
                    : kUnreadText + ShownName(event.Message) + kUnreadEndText;
    case Reason::None:
      break;
  }
  // Reached with Reason::None: a folder still shows its Message, a file gets the
  // changed-during-run text.
  return folder ? kFolderUnreadableText + ShownName(event.Message) : kChangedDuringRunText;
}

}  // namespace

std::string ProtocolLine(const ProtocolEvent& event, PathText pathText) {
  const std::string path = Shown(event.Path, pathText);
  switch (event.What) {
    case Kind::Converted:
      return std::to_string(event.Number) + ". " + path;
    case Kind::Adjusted:
      return path + kDataAdjustedText + ShownName(event.Letters);
    case Kind::NotSheet:
      return path + kNotSheetFileText;
    case Kind::Broken:
      return path + kBrokenText;
    case Kind::LeftAlone:
    case Kind::NotEntered:
      return path + Ending(event);
    case Kind::Stopped:
      // A stop takes its path from Failure, not from event.Path; with no Failure the line ends
      // after the fixed text.
      return event.Failure ? StoppedLine(*event.Failure, pathText) : kStoppedText;
  }
  return path;
}

std::string StoppedLine(const RunFailure& failure, PathText pathText) {
  const std::string message = ShownName(failure.Message);
  if (failure.Path.empty())
    return kStoppedText + message;
  // A separator at the end marks a folder here; back() needs the path non-empty, which the return
  // above ensures.
  const bool folder = IsPathSeparator(failure.Path.back());
  return (folder ? kStoppedAtFolderText : kStoppedAtFileText) + Shown(failure.Path, pathText) +
         ": " + (failure.Placed ? kConvertedNotOnDiskText : "") + message;
}

}  // namespace tvx
