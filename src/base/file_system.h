#pragma once
// The file system as the core sees it. Every call reports failure as a code of os_codes.h; 0 is
// success. Paths are byte strings with "/" separators.
//
// Whatever changes a file goes through an open handle, never a name: a name can be swapped for a
// link between two calls by anyone who may write to the folder, a handle cannot. That is why
// metadata is set on FileHandle and renames happen inside a FolderHandle.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/os_codes.h"

namespace tvx {

struct FileInfo {
  bool IsFolder = false;
  bool IsRegular = false;
  bool IsLink = false;  // only from calls that do not follow a final link
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint64_t Links = 1;  // names the file has
  std::uint32_t Mode = 0;   // permission bits (07777)
  std::uint32_t Owner = 0;
  std::uint32_t Group = 0;
  std::int64_t Size = 0;
  timespec AccessTime{};
  timespec WriteTime{};
  timespec ChangeTime{};  // of the file's content or metadata
};

// The volume a folder is on, as the system tells it through the folder's handle.
struct VolumeInfo {
  // A file server's share, or a file system served by a program of its own (FUSE: sshfs and the
  // like), where a call may wait for a round trip.
  bool Remote = false;
  // The system's name for the kind of file system ("nfs", "smb2", "fuse", ...); empty when the
  // system names none that we know.
  std::string Kind;
};

// The same file: the two infos agree in device and inode (volume and file ID on Windows).
bool SameIdentity(const FileInfo& a, const FileInfo& b);
// The same file, and nothing about it changed in between: the two infos agree in identity, size,
// last-write and last-change time.
bool SameFileUnchanged(const FileInfo& before, const FileInfo& now);

// An owner or group that SetOwner leaves as it is.
inline constexpr std::uint32_t kUnchangedId = 0xFFFFFFFFu;

// An open file. Close must be called once; the destructor of an unclosed handle closes it
// silently (a path taken only after another failure).
class FileHandle {
 public:
  virtual ~FileHandle() = default;
  // Reads up to `size` bytes; `got` is 0 at the end of the file.
  virtual int Read(char* data, std::size_t size, std::size_t& got) = 0;
  // Writes all `size` bytes or fails.
  virtual int Write(const char* data, std::size_t size) = 0;
  // Forces the written data to the disk.
  virtual int Sync() = 0;
  virtual int Close() = 0;

  virtual int Stat(FileInfo& info) = 0;
  // The file as it was when it was opened: a platform that learnt that while opening it answers
  // without asking again (on a file server each question is a round trip).
  virtual int StatOpened(FileInfo& info) { return Stat(info); }
  // kUnchangedId leaves the owner or the group as it is.
  virtual int SetOwner(std::uint32_t owner, std::uint32_t group) = 0;
  virtual int SetMode(std::uint32_t mode) = 0;
  // Exact to the nanosecond.
  virtual int SetTimes(const timespec& access, const timespec& write) = 0;
  // Gives this file the access control list and the extended attributes of `original`, as a
  // careful copy does; a file system that cannot hold them fails.
  virtual int CopyAccessFrom(FileHandle& original) = 0;
  // False only where the platform knows the file has no extended attributes, and so no access
  // control list: then permission bits are all there is to its access. Asked once per file.
  virtual bool MayHaveExtendedAttributes() { return true; }
  // Why MayHaveExtendedAttributes could not tell, where the file's listing of them failed: such
  // attributes can be neither copied nor left out. 0 where it could, or was not asked yet.
  virtual int AttributesUnlisted() { return oscode::kOk; }
};

// What a listing says an entry is, without a call of its own per entry; Unknown where the file
// system does not say.
enum class EntryType { Unknown, Folder, Regular, Link, Other };

struct FolderEntry {
  std::string Name;
  EntryType Type = EntryType::Unknown;
};

// An open folder: the files in it are named relative to it and no link in the last name is
// followed, so what a call reaches cannot be redirected outside the folder. The handle stands for
// the folder itself: renaming it, or its parents, changes nothing about what it reaches.
class FolderHandle {
 public:
  virtual ~FolderHandle() = default;
  // A folder in this one; a link in its place is refused, not followed.
  virtual std::unique_ptr<FolderHandle> OpenFolder(const std::string& name, int& code) = 0;
  // The entries, in the order the enumeration delivers them, without "." and "..".
  virtual int List(std::vector<FolderEntry>& entries) = 0;
  // The text of the link `name`. Where links have no text of their own to read (Windows), the
  // final path of what the link leads to.
  virtual int ReadLink(const std::string& name, std::string& target) = 0;
  // This folder (its identity above all).
  virtual int StatFolder(FileInfo& info) = 0;
  // The volume it is on. On a file server the question goes to the server, past any cache: how
  // long it takes tells a run whether every call is a round trip, where the kind does not.
  virtual int AskVolume(VolumeInfo& volume) {
    volume = {};
    return 0;
  }
  // A regular file for reading; a link, folder, pipe or device is refused (code 5).
  virtual std::unique_ptr<FileHandle> OpenRead(const std::string& name, int& code) = 0;
  // A file that must not exist yet (exclusive), for writing, with exactly these permission bits.
  virtual std::unique_ptr<FileHandle> CreateNew(const std::string& name, std::uint32_t mode,
                                                int& code) = 0;
  // Does not follow a link.
  virtual int Stat(const std::string& name, FileInfo& info) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Renames `from` to `to` only where `to` is free: kFileExists when anything has that name, which
  // stays as it was. Where the system cannot tell it in the same call as the rename (this default,
  // and a file system that refuses the flag), a look comes first: for names only this program
  // makes, such as a backup's.
  virtual int RenameNoReplace(const std::string& from, const std::string& to);
  // Puts `from` in the place of `to`, which `replaced` holds open: the file the caller checked.
  // Where the system will not replace a file as it is (Windows, a read-only one), the replaced
  // file is changed for the moment of the replace through that handle, never by name, and put
  // back if the replace fails.
  virtual int Replace(const std::string& from, const std::string& to, FileHandle& replaced) = 0;
  virtual int Remove(const std::string& name) = 0;
  // Gives `file`, open and in this folder, the further name `name` in this folder: a hard link
  // made through the handle, so no name can swap the file meanwhile. `name` must not exist yet
  // (kFileExists when it does; nothing is replaced). Fails where the file system has no hard
  // links; the caller then copies.
  virtual int LinkFile(FileHandle& file, const std::string& name) = 0;
  // Makes the folder `name` in this folder, with the permission bits the process's file mode
  // mask leaves; kFileExists when the name is taken, whatever by (nothing is followed).
  virtual int CreateFolder(const std::string& name) = 0;
  // Forces the folder's entries (a rename in it) to the disk.
  virtual int Sync() = 0;

  // Where a platform stages new files in a folder of their own (POSIX), these five calls make it;
  // one that does not (Windows, whose replace wants both names in one folder) answers
  // kNotSupported and changing nothing, and the caller writes the new file beside the old one.
  //
  // Makes the folder `name` here, for the process's user alone (permission bits 0700), and opens
  // it. kFileExists when the name is taken, whatever by.
  virtual std::unique_ptr<FolderHandle> CreatePrivateFolder(const std::string& name, int& code) {
    (void)name;
    code = oscode::kNotSupported;
    return nullptr;
  }
  // Removes the empty folder `name`; a link in its place is not followed.
  virtual int RemoveFolder(const std::string& name) {
    (void)name;
    return oscode::kNotSupported;
  }
  // Moves the entry `from` of `source`, a folder of the same file system, here as `to`, replacing
  // what `to` names, as rename(2) does.
  virtual int MoveIn(FolderHandle& source, const std::string& from, const std::string& to) {
    (void)source, (void)from, (void)to;
    return oscode::kNotSupported;
  }
  // Exchanges the entry `from` of `source` with the entry `to` here, both at once, as
  // renameat2(RENAME_EXCHANGE) does; kNotSupported, changing nothing, where the file system
  // offers no such exchange.
  virtual int ExchangeWith(FolderHandle& source, const std::string& from, const std::string& to) {
    (void)source, (void)from, (void)to;
    return oscode::kNotSupported;
  }
  // Stat asked of the file system itself, past any attributes a client of a file server keeps
  // cached: what another client did a moment ago shows.
  virtual int StatFresh(const std::string& name, FileInfo& info) { return Stat(name, info); }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // An existing regular file, for reading (links followed). A folder, pipe or device is refused
  // with code 5 rather than read or waited for.
  virtual std::unique_ptr<FileHandle> OpenRead(const std::string& path, int& code) = 0;
  // Creates the file, or empties it when it exists, for writing: for files the user names, such
  // as a saved protocol.
  virtual std::unique_ptr<FileHandle> OpenWrite(const std::string& path, int& code) = 0;
  // Follows links on the way: for the start of a run, which the user named, and for whatever a
  // run told to follow every link reaches.
  virtual std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) = 0;

  // Follows symbolic links.
  virtual int Stat(const std::string& path, FileInfo& info) = 0;
  // The path with every symbolic link resolved.
  virtual int RealPath(const std::string& path, std::string& resolved) = 0;
  // How many more files and folders this process may hold open at once, as far as the platform
  // limits it: SIZE_MAX where it does not.
  virtual std::size_t HandlesLeft() { return SIZE_MAX; }
};

}  // namespace tvx
