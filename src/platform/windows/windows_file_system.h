#pragma once
// Windows only. The file system through the wide-character Win32 calls: paths are UTF-8 inside and
// UTF-16 at the calls, every path in the long "\\?\" form, and every failure comes back as a code
// of os_codes.h.
//
// What differs from POSIX, and why it is still safe:
// - A folder handle keeps the folder's final path and a handle to the folder that does not share
//   deletion, so the folder cannot be removed or renamed while the run works in it; names inside
//   it are opened with FILE_FLAG_OPEN_REPARSE_POINT, so no final link is followed. A folder opened
//   in it is refused if it is a link or junction, and its handle's final path is checked to lie
//   in the folder's before anything goes through it. A folder is listed through its own handle.
// - A link is a reparse point whose tag stands for another name (symbolic link, junction), told
//   through the handle; other reparse points are files. Wine follows every link whatever the
//   flags say and shows a link to a file as that file: there a handle whose path on the volume is
//   not the name's it was opened at is taken for a link, by Stat, OpenRead (refused) and Rename
//   (refused), and a listing leaves the kind of a plain file to Stat.
// - ReadLink gives the final path of what a link leads to (Windows keeps no plain text of it to
//   read), so the run follows it step by step from the start folder only when it lies inside.
// - Rename puts the new file over the original with ReplaceFileW, which keeps the original's
//   access control list, attributes and alternate streams; where the file system cannot do that,
//   MoveFileExW with write-through replaces it. The replaced file is kept under a name of ours by
//   the replace and then removed: named by ReplaceFileW itself ("rfXXXX.tmp") it may be left
//   behind, and wine's breaks near and past the plain form's length.
// - Neither replaces a read-only file: Replace clears the attribute through a handle reopened from
//   the one the save read the original with, and puts it back if the replace fails; the new file
//   has it already. Remove deletes a read-only file too, as unlink does.
// - The owner is kept by ReplaceFileW: SetOwner succeeds without doing anything. CopyAccessFrom
//   copies the original's hidden, system, archive and not-indexed attributes, which wine's
//   ReplaceFileW drops; SetMode keeps only the read-only attribute.
// - A name that is not one plain name (":" in it, from another system's share) is refused with
//   ERROR_INVALID_NAME, as Windows refuses "?" or "*": a name it cannot hold, not one gone.
// - Windows cannot force a folder's entries to the disk: FolderHandle::Sync does nothing. NTFS
//   logs the rename in its journal, and the fallback move writes through.
// - On a network share every call is a round trip, so nothing is asked twice: a file opened for
//   reading answers its first Stat with the look taken at the opening, a folder handle answers
//   StatFolder with the identity taken at its opening (which cannot change while it is open),
//   a file found or made on a disk is not asked its type again, and a handle that knows its file
//   is not read-only replaces it without asking. AskVolume alone asks, for the run to time a
//   round trip at its start.

#include "base/file_system.h"

namespace tvx {

class WindowsFileSystem final : public FileSystem {
 public:
  std::unique_ptr<FileHandle> OpenRead(const std::string& path, int& code) override;
  std::unique_ptr<FileHandle> OpenWrite(const std::string& path, int& code) override;
  std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override;

  int Stat(const std::string& path, FileInfo& info) override;
  // The final path of the file, without the "\\?\" prefix GetFinalPathNameByHandleW gives.
  int RealPath(const std::string& path, std::string& resolved) override;
};

// The path as the wide-character calls take it: made absolute ("." and ".." taken out) and in the
// long form ("\\?\", "\\?\UNC\"), so that no name is changed on the way: a trailing space or dot
// stays, "CON.TVX" is a file, and any length is allowed. "/" is accepted as a separator.
std::wstring WidePath(const std::string& path);
// An absolute path with "\" alone, in the long form.
std::wstring LongForm(const std::wstring& absolute);

// FILETIME counts 100 ns since 1601; timespec counts from 1970. Both directions are exact for
// times that are whole multiples of 100 ns.
timespec TimespecFromFileTime(std::int64_t fileTime);
std::int64_t FileTimeFromTimespec(const timespec& time);

}  // namespace tvx
