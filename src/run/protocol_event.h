#pragma once
// What a run tells about one file or folder, as a value. Every sink of a run receives these: the
// command line's protocol and its --json records, the window's memo, a test's list. The Russian
// protocol line is made from an event by one formatter (protocol_lines.h); nothing reads a line
// back.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "run/run_result.h"

namespace tvx {

// The changes the adjustment made to one sheet, told element by element. Defined by the unit that
// records them; a run that does not record them leaves the pointer empty.
struct SheetChanges;

struct ProtocolEvent {
  enum class Kind {
    Converted,   // "<Number>. <Path>": the file is in place in the other layout
    Adjusted,    // the adjustment changed the sheet's data (Letters); right before its Converted
    NotSheet,    // no sheet file of the editor
    Broken,      // a sheet file whose structure is damaged
    LeftAlone,   // a sheet file left as it was, for Why
    NotEntered,  // a folder not listed, for Why
    Stopped,     // the run's last event: Failure tells what stopped it
  };
  static constexpr std::size_t kKinds = 7;

  // Why a file was left alone or a folder not entered.
  enum class Reason {
    None,
    ChangedDuringRun,  // someone wrote to it after the run read it, or put a link in its place
    SeveralLinks,      // a rename would split its hard links
    Vanished,          // removed or renamed after the run listed it
    InUse,             // another program holds it open
    LinkOutside,       // a link leading out of the start folder, not followed
    NoAccess,
    NameTooLong,
    NotAFile,         // a pipe, socket, device or folder under a sheet's name
    TooBig,           // larger than the run may hold in memory
    Unreadable,       // another failure to read it or list it: Code and Message say which
    Exchanged,        // a folder replaced by something else while the run was in it
    NoRoomForBackup,  // a name that leaves no room for its backup's suffix
    BackupFolder,     // a folder inside the tree that holds the run's backups
  };

  Kind What = Kind::Converted;
  Reason Why = Reason::None;
  // As the file system gives it, bytes that need not be UTF-8; a folder's without a separator at
  // its end. Empty for a stop at no path.
  std::string Path;
  std::int64_t Number = 0;            // Converted: its number in the run
  std::string Letters;                // Adjusted: the letters of the passes that changed the sheet
  int Code = 0;                       // Unreadable: the failure code of base/os_codes.h
  std::string Message;                // Unreadable: the system's own text for Code
  std::optional<RunFailure> Failure;  // Stopped
  // Adjusted: what the adjustment changed, when the run was asked to record it; shared, because
  // every sink sees the same event.
  std::shared_ptr<const SheetChanges> Changes;

  static ProtocolEvent Of(Kind what, std::string path, Reason why = Reason::None) {
    ProtocolEvent event;
    event.What = what;
    event.Why = why;
    event.Path = std::move(path);
    return event;
  }
};

// A file or folder (`kind` LeftAlone or NotEntered) that could not be read or listed for `code`,
// with the system's own text where no reason of ours says it.
ProtocolEvent UnreadEvent(ProtocolEvent::Kind kind, const std::string& path, int code);

}  // namespace tvx
