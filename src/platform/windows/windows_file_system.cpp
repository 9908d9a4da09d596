#include "platform/windows/windows_file_system.h"

#include <windows.h>

#include <string_view>
#include <vector>

#include "base/os_codes.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_codes.h"

namespace tvx {

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
// FILETIME ticks from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116'444'736'000'000'000;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int LastCode() {
  return oscode::FromWin32(::GetLastError());
}

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = other.Release();
    }
    return *this;
  }
  ~Handle() { Reset(); }
  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Reset() {
    if (Valid())
      ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

std::int64_t Ticks(const LARGE_INTEGER& value) {
  return static_cast<std::int64_t>(value.QuadPart);
}

int GetBasic(HANDLE handle, FILE_BASIC_INFO& basic) {
  return ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ? oscode::kOk
                                                                                     : LastCode();
}

// Times of 0 stay as they are; attributes of 0 would too, so no attributes is said as "normal".
int SetBasic(HANDLE handle, FILE_BASIC_INFO basic) {
  if (basic.FileAttributes == 0)
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) ? oscode::kOk
                                                                                   : LastCode();
}

FILE_BASIC_INFO AttributesOnly(DWORD attributes) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes;
  return basic;
}

constexpr DWORD kReadOnly = FILE_ATTRIBUTE_READONLY;

// A reparse point is a link when its tag says it stands for another name (a symbolic link, a
// junction); others (deduplicated or cloud files) hold their own data and are files like any.
// Wine marks a link to a folder with no tag at all.
bool IsLinkTag(DWORD tag) {
  return tag == 0 || IsReparseTagNameSurrogate(tag);
}

// Whether the file open at `handle`, whose attributes show a reparse point, is a link: asked of
// the handle itself, so nothing can exchange the file in between.
bool IsLinkHandle(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
    return true;  // unknown: taken for a link, which is never replaced
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkTag(tag.ReparseTag);
}

// What one query tells of an open file: all of FileInfo but the change time, which stays the
// last-write time. Enough where only the identity and the kind matter (a folder).
int Identify(HANDLE handle, FileInfo& info) {
  BY_HANDLE_FILE_INFORMATION byHandle{};
  if (!::GetFileInformationByHandle(handle, &byHandle))
    return LastCode();
  const DWORD attributes = byHandle.dwFileAttributes;
  info.IsLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkHandle(handle);
  info.IsFolder = !info.IsLink && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.IsRegular = !info.IsLink && !info.IsFolder;
  info.Device = byHandle.dwVolumeSerialNumber;
  info.Inode = (static_cast<std::uint64_t>(byHandle.nFileIndexHigh) << 32) | byHandle.nFileIndexLow;
  info.Links = byHandle.nNumberOfLinks;
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  info.Mode = info.IsFolder ? (readOnly ? 0555 : 0777) : (readOnly ? 0444 : 0666);
  info.Owner = 0;
  info.Group = 0;
  info.Size = (static_cast<std::int64_t>(byHandle.nFileSizeHigh) << 32) |
              static_cast<std::int64_t>(byHandle.nFileSizeLow);
  const auto ticks = [](const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
  };
  info.AccessTime = TimespecFromFileTime(ticks(byHandle.ftLastAccessTime));
  info.WriteTime = TimespecFromFileTime(ticks(byHandle.ftLastWriteTime));
  info.ChangeTime = info.WriteTime;
  return oscode::kOk;
}

// Identify and the change time, which tells a change of the attributes or the access list too.
// A file that is neither folder nor link is regular only on a disk: the type is asked unless the
// caller knows it (a handle of a file already found on a disk stays one).
int StatHandle(HANDLE handle, FileInfo& info, bool knownOnDisk = false,
               DWORD* attributes = nullptr) {
  if (const int code = Identify(handle, info); code != oscode::kOk)
    return code;
  FILE_BASIC_INFO basic{};
  if (const int code = GetBasic(handle, basic); code != oscode::kOk)
    return code;
  if (attributes != nullptr)
    *attributes = basic.FileAttributes;
  info.ChangeTime = TimespecFromFileTime(Ticks(basic.ChangeTime));
  if (info.IsRegular && !knownOnDisk)
    info.IsRegular = ::GetFileType(handle) == FILE_TYPE_DISK;
  return oscode::kOk;
}

// What a careful copy gives the new file of the original's attributes besides read-only, which
// follows the permission bits: FILE_ATTRIBUTE_NORMAL is none of them.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// What a WindowsFile knows of its file without asking again.
struct KnownState {
  // The file was found on a disk, or made in a folder on one: no pipe or device.
  bool OnDisk = false;
  // Whether the file is read-only, as the last look at it, its creation or SetMode left it.
  bool ReadOnlyKnown = false;
  bool ReadOnly = false;
  // The attributes a copy keeps (kKeptAttributes), as the file had them when it was opened.
  DWORD Kept = FILE_ATTRIBUTE_ARCHIVE;
};

class WindowsFile final : public FileHandle {
 public:
  explicit WindowsFile(HANDLE handle, KnownState known = {}) : handle_(handle), known_(known) {}
  // A file looked at just now, through this handle: the first Stat, if nothing else came in
  // between, gives that look instead of asking again. Anyone else's change since then is one that
  // came a moment after the look, and the checks before a replace find it all the same.
  WindowsFile(HANDLE handle, KnownState known, const FileInfo& opened)
      : handle_(handle), known_(known), opened_(opened), openedFresh_(true) {}

  int Read(char* data, std::size_t size, std::size_t& got) override {
    got = 0;
    openedFresh_ = false;
    if (!handle_.Valid())
      return oscode::kOther;
    const DWORD want = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
    DWORD read = 0;
    if (!::ReadFile(handle_.Get(), data, want, &read, nullptr))
      return LastCode();
    got = read;
    return oscode::kOk;
  }

  int Write(const char* data, std::size_t size) override {
    openedFresh_ = false;
    if (!handle_.Valid())
      return oscode::kOther;
    while (size > 0) {
      const DWORD want = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!::WriteFile(handle_.Get(), data, want, &written, nullptr))
        return LastCode();
      if (written == 0)
        return oscode::kDiskFull;
      data += written;
      size -= written;
    }
    return oscode::kOk;
  }

  int Sync() override {
    if (!handle_.Valid())
      return oscode::kOther;
    return ::FlushFileBuffers(handle_.Get()) ? oscode::kOk : LastCode();
  }

  int Close() override {
    if (!handle_.Valid())
      return oscode::kOther;
    return ::CloseHandle(handle_.Release()) ? oscode::kOk : LastCode();
  }

  int Stat(FileInfo& info) override {
    if (!handle_.Valid())
      return oscode::kOther;
    if (openedFresh_) {
      openedFresh_ = false;
      info = opened_;
      return oscode::kOk;
    }
    const int code = StatHandle(handle_.Get(), info, known_.OnDisk);
    if (code == oscode::kOk)
      Learn(info);
    return code;
  }

  // ReplaceFileW keeps the original's owner.
  int SetOwner(std::uint32_t, std::uint32_t) override { return oscode::kOk; }

  // Only the write permission of the owner has a counterpart: the read-only attribute. Writing
  // through this handle goes on whatever it says. A file made writable by this handle is left
  // alone when it is to stay writable.
  int SetMode(std::uint32_t mode) override {
    openedFresh_ = false;
    const bool readOnly = (mode & 0200) == 0;
    if (created_ && known_.ReadOnlyKnown && readOnly == known_.ReadOnly)
      return oscode::kOk;
    FILE_BASIC_INFO basic{};
    if (const int code = GetBasic(handle_.Get(), basic); code != oscode::kOk)
      return code;
    const DWORD attributes =
        readOnly ? basic.FileAttributes | kReadOnly : basic.FileAttributes & ~kReadOnly;
    const int code = SetBasic(handle_.Get(), AttributesOnly(attributes));
    known_.ReadOnlyKnown = code == oscode::kOk;
    known_.ReadOnly = readOnly;
    return code;
  }

  // The data goes to the disk first: a write still cached when the times are set could stamp its
  // own time over them when it reaches the disk (on a network share, the server's clock).
  int SetTimes(const timespec& access, const timespec& write) override {
    openedFresh_ = false;
    if (!::FlushFileBuffers(handle_.Get()))
      return LastCode();
    const auto toFileTime = [](const timespec& time) {
      const auto ticks = static_cast<std::uint64_t>(FileTimeFromTimespec(time));
      FILETIME fileTime{};
      fileTime.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
      fileTime.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
      return fileTime;
    };
    const FILETIME accessTime = toFileTime(access);
    const FILETIME writeTime = toFileTime(write);
    return ::SetFileTime(handle_.Get(), nullptr, &accessTime, &writeTime) ? oscode::kOk
                                                                          : LastCode();
  }

  // ReplaceFileW keeps the original's access control list and alternate streams, but wine's
  // keeps no attribute, and Windows' merges them: the new file gets the original's hidden,
  // system, archive and not-indexed attributes itself. A new file is archived, as most originals
  // are: then there is nothing to ask or set.
  int CopyAccessFrom(FileHandle& original) override {
    const auto* from = dynamic_cast<WindowsFile*>(&original);
    if (from == nullptr)
      return oscode::kOther;
    openedFresh_ = false;
    const DWORD kept = from->Known().Kept & kKeptAttributes;
    if (created_ && kept == FILE_ATTRIBUTE_ARCHIVE)
      return oscode::kOk;
    FILE_BASIC_INFO basic{};
    if (const int code = GetBasic(handle_.Get(), basic); code != oscode::kOk)
      return code;
    // Set even when it shows them already: wine shows a file whose name begins with "." as
    // hidden, and the new file's does, but keeps that only when it is set.
    const DWORD wanted = (basic.FileAttributes & ~kKeptAttributes) | kept;
    return SetBasic(handle_.Get(), AttributesOnly(wanted));
  }

  HANDLE Native() const { return handle_.Get(); }
  const KnownState& Known() const { return known_; }
  // Made by this handle, writable: SetMode has nothing to do until asked for read-only.
  void MarkCreatedWritable() {
    created_ = true;
    known_.ReadOnlyKnown = true;
    known_.ReadOnly = false;
  }

 private:
  void Learn(const FileInfo& info) {
    known_.ReadOnlyKnown = true;
    known_.ReadOnly = (info.Mode & 0200) == 0;
  }

  Handle handle_;
  KnownState known_;
  FileInfo opened_;
  bool openedFresh_ = false;
  bool created_ = false;
};

// A regular file on a disk, or refused like a file one may not open: a folder, pipe, device or
// link holds no sheet.
std::unique_ptr<FileHandle> RegularForReading(HANDLE raw, int& code) {
  Handle handle(raw);
  FileInfo info;
  DWORD attributes = 0;
  code = StatHandle(handle.Get(), info, false, &attributes);
  if (code != oscode::kOk)
    return nullptr;
  if (!info.IsRegular) {
    code = oscode::kAccessDenied;
    return nullptr;
  }
  KnownState known;
  known.OnDisk = true;
  known.ReadOnlyKnown = true;
  known.ReadOnly = (info.Mode & 0200) == 0;
  known.Kept = attributes & kKeptAttributes;
  return std::make_unique<WindowsFile>(handle.Release(), known, info);
}

// A name inside a folder handle is one entry: no separator, no alternate stream, no drive.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos;
}

// Wine opens what a link leads to whatever FILE_FLAG_OPEN_REPARSE_POINT says, and shows a link
// to a file as that file, in a listing as through a handle (a link to a folder is marked in a
// listing only). There a link is told by the path of the handle opened at its name: the path of
// what it leads to.
bool OpensThroughLinks() {
  static const bool wine =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

// `name` in the folder at `folder`, which may be a volume's root and end in "\".
std::wstring Joined(const std::wstring& folder, const std::wstring& name) {
  return folder.ends_with(L'\\') ? folder + name : folder + L"\\" + name;
}

// What a name that is not one plain name gets: a name Windows cannot hold, as the system says it
// of ":" in a name that comes from a share of another system's.
int NotAPlainName() {
  return oscode::FromWin32(ERROR_INVALID_NAME);
}

HANDLE OpenForInfo(const std::wstring& path, bool followLink) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

int StatPath(const std::wstring& path, bool followLink, FileInfo& info) {
  Handle handle(OpenForInfo(path, followLink));
  if (!handle.Valid())
    return LastCode();
  return StatHandle(handle.Get(), info);
}

// The final path of an open file, in the plain form when it fits.
int FinalPath(HANDLE handle, std::wstring& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size =
        ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (size == 0)
      return LastCode();
    if (size < buffer.size()) {
      buffer.resize(size);
      break;
    }
    buffer.resize(size);
  }
  path = std::move(buffer);
  return oscode::kOk;
}

// The path of an open file on its volume ("\users\a\b"), at any length: wine's final paths stop
// at about 270 characters.
int VolumePath(HANDLE handle, std::wstring& path) {
  constexpr std::size_t kLongestPath = 32 * 1024;
  std::vector<std::uint64_t> buffer(128);
  for (;;) {
    const auto bytes = static_cast<DWORD>(buffer.size() * sizeof buffer[0]);
    if (::GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(), bytes)) {
      const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
      path.assign(name->FileName, name->FileNameLength / sizeof(wchar_t));
      return oscode::kOk;
    }
    if (::GetLastError() != ERROR_MORE_DATA || bytes > kLongestPath * sizeof(wchar_t))
      return LastCode();
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring WithoutLongPrefix(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\UNC\\"))
    return L"\\" + path.substr(7);
  if (path.starts_with(L"\\\\?\\"))
    return path.substr(4);
  return path;
}

// Every name of the path without the spaces and dots at its end. Windows' final paths keep them;
// wine's drop them from the last name only, so a folder's and its child's would disagree.
std::wstring WithoutTrailingSpacesAndDots(const std::wstring& path) {
  std::wstring result;
  const auto trim = [&result] {
    while (!result.empty() && (result.back() == L' ' || result.back() == L'.'))
      result.pop_back();
  };
  for (const wchar_t c : path) {
    if (c == L'\\')
      trim();
    result += c;
  }
  trim();
  return result;
}

// Whether `inside` lies in the folder `outside` (both paths on one volume), as Windows compares
// names.
bool InsideFolder(const std::wstring& inside, const std::wstring& outside) {
  const std::wstring path = WithoutTrailingSpacesAndDots(inside);
  std::wstring folder = WithoutTrailingSpacesAndDots(outside);
  // A volume's root is "\" on it: everything else on the volume lies in it.
  if (folder.ends_with(L'\\'))
    folder.pop_back();
  if (path.size() <= folder.size() + 1 || path[folder.size()] != L'\\')
    return false;
  return ::CompareStringOrdinal(path.data(), static_cast<int>(folder.size()), folder.data(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// Under wine: whether `handle`, opened at `name` in the folder whose path on its volume is
// `folder`, is what a link there leads to rather than the file of that name. A path that cannot
// be asked is taken for a link's: a link is never replaced, a file taken for one is only followed
// to itself.
bool ReachedThroughLink(HANDLE handle, const std::wstring& folder, const std::string& name) {
  if (!OpensThroughLinks())
    return false;
  std::wstring path;
  if (VolumePath(handle, path) != oscode::kOk)
    return true;
  return WithoutTrailingSpacesAndDots(path) !=
         WithoutTrailingSpacesAndDots(Joined(folder, WideFromUtf8(name)));
}

// A folder open for listing and looking at, and not shared for deletion: it stays where it is,
// under its final path, while the handle is open.
struct OpenedFolder {
  Handle Folder;
  FileInfo Info;          // its identity, as one query gives it
  std::wstring OnVolume;  // its path on its volume
};

// Opens the folder at `path` (a link in its place followed only if `followLink`, and refused
// otherwise as POSIX refuses it) and learns what a folder handle keeps of it: two queries.
int OpenFolderAt(const std::wstring& path, bool followLink, OpenedFolder& opened) {
  opened.Folder = Handle(::CreateFileW(
      path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
      nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
  if (!opened.Folder.Valid())
    return LastCode();
  if (const int code = Identify(opened.Folder.Get(), opened.Info); code != oscode::kOk)
    return code;
  if (!opened.Info.IsFolder)
    return oscode::kPathNotFound;  // a file, or a link: refused as POSIX refuses them
  return VolumePath(opened.Folder.Get(), opened.OnVolume);
}

class WindowsFolder final : public FolderHandle {
 public:
  // `path`: the folder's path, without the long prefix, through which names in it are opened;
  // `opened`: its handle, which keeps it in place, its identity, and its path on its volume,
  // which folders opened in it must lie in.
  WindowsFolder(std::wstring path, OpenedFolder opened)
      : path_(std::move(path)),
        info_(opened.Info),
        final_(std::move(opened.OnVolume)),
        handle_(opened.Folder.Release()) {}

  // The folder itself, never what a link or junction in its place leads to, and only if its final
  // path lies in this folder's: the handle is checked before anything goes through it.
  std::unique_ptr<FolderHandle> OpenFolder(const std::string& name, int& code) override {
    if (!IsPlainName(name)) {
      code = NotAPlainName();
      return nullptr;
    }
    OpenedFolder opened;
    code = OpenFolderAt(Inside(name), false, opened);
    if (code != oscode::kOk)
      return nullptr;
    if (opened.Info.Device != info_.Device || !InsideFolder(opened.OnVolume, final_)) {
      code = oscode::kAccessDenied;
      return nullptr;
    }
    // Names below are joined to the name as listed, not to the final path: wine gives a final
    // path without a trailing space, which would name another folder.
    return std::make_unique<WindowsFolder>(Joined(path_, WideFromUtf8(name)), std::move(opened));
  }

  // Through the folder's own handle, the types from the attributes that come with the names.
  int List(std::vector<FolderEntry>& entries) override {
    entries.clear();
    std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
      if (!::GetFileInformationByHandleEx(handle_.Get(), kind, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof buffer[0]))) {
        const DWORD error = ::GetLastError();
        return error == ERROR_NO_MORE_FILES ? oscode::kOk : oscode::FromWin32(error);
      }
      kind = FileIdBothDirectoryInfo;
      const auto* bytes = reinterpret_cast<const char*>(buffer.data());
      for (;;) {
        const auto* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
        const std::wstring_view name(found->FileName, found->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L"..") {
          const DWORD attributes = found->FileAttributes;
          // A reparse point's tag comes in place of the size of its extended attributes.
          const bool link =
              (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkTag(found->EaSize);
          const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
          // Under wine a link to a file lists as the file: the walk asks before it trusts one.
          const EntryType type = link                  ? EntryType::Link
                                 : folder              ? EntryType::Folder
                                 : OpensThroughLinks() ? EntryType::Unknown
                                                       : EntryType::Regular;
          entries.push_back(FolderEntry{Utf8FromWide(name), type});
        }
        if (found->NextEntryOffset == 0)
          break;
        bytes += found->NextEntryOffset;
      }
    }
  }

  // Windows links keep no text of their own to read here: the final path of what the link leads
  // to, which a run then follows step by step from its start folder only if it lies inside.
  int ReadLink(const std::string& name, std::string& target) override {
    if (!IsPlainName(name))
      return NotAPlainName();
    Handle handle(OpenForInfo(Inside(name), true));
    if (!handle.Valid())
      return LastCode();
    std::wstring final;
    if (const int code = FinalPath(handle.Get(), final); code != oscode::kOk)
      return code;
    target = Utf8FromWide(WithoutLongPrefix(final));
    return oscode::kOk;
  }

  // As the folder was opened: what the run asks of it, its identity and kind, cannot change
  // while the handle is open.
  int StatFolder(FileInfo& info) override {
    info = info_;
    return oscode::kOk;
  }
  // The volume's name for its file system, which on a share the server gives (a round trip, as
  // the run's gauge needs), and its remote flag: the redirector answers FileRemoteProtocolInfo
  // only for a handle on a share, reached by a UNC path or a mapped drive alike; where that query
  // is not known (wine), a UNC path or a drive the system calls remote tells it.
  int AskVolume(VolumeInfo& volume) override {
    wchar_t fileSystem[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationByHandleW(handle_.Get(), nullptr, 0, nullptr, nullptr, nullptr,
                                         fileSystem, MAX_PATH + 1))
      return LastCode();
    FILE_REMOTE_PROTOCOL_INFO remote{};
    volume.Remote = ::GetFileInformationByHandleEx(handle_.Get(), FileRemoteProtocolInfo, &remote,
                                                   sizeof remote) != 0 ||
                    path_.starts_with(L"\\\\") ||
                    (path_.size() >= 2 && path_[1] == L':' &&
                     ::GetDriveTypeW((path_.substr(0, 2) + L"\\").c_str()) == DRIVE_REMOTE);
    volume.Kind = Utf8FromWide(fileSystem);
    return oscode::kOk;
  }

  std::unique_ptr<FileHandle> OpenRead(const std::string& name, int& code) override {
    if (!IsPlainName(name)) {
      code = NotAPlainName();
      return nullptr;
    }
    const HANDLE handle =
        ::CreateFileW(Inside(name).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      code = LastCode();
      return nullptr;
    }
    // Refused as a link is where the open itself does not follow it.
    if (ReachedThroughLink(handle, final_, name)) {
      ::CloseHandle(handle);
      code = oscode::kAccessDenied;
      return nullptr;
    }
    return RegularForReading(handle, code);
  }

  std::unique_ptr<FileHandle> CreateNew(const std::string& name, std::uint32_t mode,
                                        int& code) override {
    if (!IsPlainName(name)) {
      code = NotAPlainName();
      return nullptr;
    }
    // CREATE_NEW fails on any existing entry, a link included: nothing is followed.
    const HANDLE handle = ::CreateFileW(
        Inside(name).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      code = LastCode();
      return nullptr;
    }
    KnownState known;
    known.OnDisk = true;  // made in this folder, which lies on a disk
    auto file = std::make_unique<WindowsFile>(handle, known);
    file->MarkCreatedWritable();
    code = file->SetMode(mode);
    if (code != oscode::kOk) {
      file.reset();
      ::DeleteFileW(Inside(name).c_str());
      return nullptr;
    }
    return file;
  }

  int Stat(const std::string& name, FileInfo& info) override {
    if (!IsPlainName(name))
      return NotAPlainName();
    Handle handle(OpenForInfo(Inside(name), false));
    if (!handle.Valid())
      return LastCode();
    if (const int code = StatHandle(handle.Get(), info); code != oscode::kOk)
      return code;
    if (!info.IsLink && ReachedThroughLink(handle.Get(), final_, name)) {
      info.IsLink = true;
      info.IsFolder = false;
      info.IsRegular = false;
    }
    return oscode::kOk;
  }

  int Rename(const std::string& from, const std::string& to) override {
    if (!IsPlainName(from) || !IsPlainName(to))
      return NotAPlainName();
    const std::wstring source = Inside(from);
    const std::wstring target = Inside(to);
    // Under wine a link in the place of `to` would be replaced as the file it leads to, which
    // would be lost: the name is checked once more right before.
    if (OpensThroughLinks()) {
      Handle file(OpenForInfo(target, false));
      if (file.Valid() && ReachedThroughLink(file.Get(), final_, to))
        return oscode::kAccessDenied;
    }
    // Without a name to keep the replaced file under, ReplaceFileW makes one of its own
    // ("rfXXXX.tmp") and may leave it behind, empty or holding the original, when another program
    // holds the file; wine's is made in buffers of the plain form's size, and runs on past them
    // for a longer path. Asked to keep the replaced file under a name of ours instead, it makes
    // none, and that file is removed once the new one is in place. The name comes from the new
    // file's, which is the caller's and unpredictable; a run that finds it left behind takes it
    // for a leftover of its saves.
    const std::wstring backup = Inside(from + "~");
    if (::ReplaceFileW(target.c_str(), source.c_str(), backup.c_str(), REPLACEFILE_WRITE_THROUGH,
                       nullptr, nullptr)) {
      RemoveAside(backup);
      return oscode::kOk;
    }
    const DWORD error = ::GetLastError();
    // The replaced file is gone from its name (1177: kept under the backup name, or under one of
    // the system's though none was asked for) and the new file is still under its own: finish
    // with a plain move, never over anything that took the name meanwhile. If that fails too, the
    // new file stays where it is; a replaced file kept under our name goes back to its own, and
    // otherwise the caller, finding the original gone, keeps the new file.
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
      if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        RemoveAside(backup);
        return oscode::kOk;
      }
      const int code = LastCode();
      ::MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
      return code;
    }
    // A missing target is a plain rename; a file system without the means to replace (FAT, some
    // shares) gets a move that writes through. Any other failure left both files as they were
    // (1176 with a backup name asked for too).
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_UNABLE_TO_REMOVE_REPLACED &&
        error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_PARAMETER &&
        error != ERROR_CALL_NOT_IMPLEMENTED && error != ERROR_INVALID_FUNCTION) {
      return oscode::FromWin32(error);
    }
    return ::MoveFileExW(source.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? oscode::kOk
               : LastCode();
  }

  // Windows will not replace a read-only file. The attribute is cleared for the moment of the
  // replace through a handle reopened from the caller's, so only the file the caller checked is
  // touched, and put back whatever happens: after a failed replace the original is as it was.
  int Replace(const std::string& from, const std::string& to, FileHandle& replaced) override {
    if (!IsPlainName(from) || !IsPlainName(to))
      return NotAPlainName();
    const auto* original = dynamic_cast<const WindowsFile*>(&replaced);
    if (original == nullptr)
      return oscode::kOther;
    // What the handle saw when the caller looked at the file last: an attribute changed since
    // moves the change time, which the caller compared by name just before.
    if (original->Known().ReadOnlyKnown && !original->Known().ReadOnly)
      return Rename(from, to);
    FILE_BASIC_INFO before{};
    if (const int code = GetBasic(original->Native(), before); code != oscode::kOk)
      return code;
    if ((before.FileAttributes & kReadOnly) == 0)
      return Rename(from, to);

    FileInfo replacement;
    FILE_BASIC_INFO wanted{};
    {
      // Closed before the replace, which opens the new file without sharing.
      Handle file(OpenForInfo(Inside(from), false));
      if (!file.Valid())
        return LastCode();
      if (const int code = Identify(file.Get(), replacement); code != oscode::kOk)
        return code;
      if (const int code = GetBasic(file.Get(), wanted); code != oscode::kOk)
        return code;
    }
    Handle attributes(::ReOpenFile(original->Native(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                   kShareAll, 0));
    if (!attributes.Valid())
      return LastCode();
    const int cleared =
        SetBasic(attributes.Get(), AttributesOnly(before.FileAttributes & ~kReadOnly));
    if (cleared != oscode::kOk)
      return cleared;
    const int code = Rename(from, to);
    // After a replace the old file is gone, unless the name led elsewhere by then: it keeps its
    // attribute in either case.
    SetBasic(attributes.Get(), before);
    if (code == oscode::kOk)
      KeepReadOnly(to, replacement, wanted);
    return code;
  }

  int Remove(const std::string& name) override {
    if (!IsPlainName(name))
      return NotAPlainName();
    const std::wstring path = Inside(name);
    if (::DeleteFileW(path.c_str()))
      return oscode::kOk;
    const DWORD error = ::GetLastError();
    return error == ERROR_ACCESS_DENIED ? RemoveReadOnly(path) : oscode::FromWin32(error);
  }

  // Windows has no way to force a folder's entries to the disk (see the header).
  int Sync() override { return oscode::kOk; }

  // CreateHardLinkW takes the existing file by name, never by handle: no link is made here, and
  // the caller keeps the original by a copy read through its handle instead.
  int LinkFile(FileHandle&, const std::string&) override { return oscode::kOther; }
  // A move without MOVEFILE_REPLACE_EXISTING never replaces: the check and the move are one call.
  int RenameNoReplace(const std::string& from, const std::string& to) override {
    if (!IsPlainName(from) || !IsPlainName(to))
      return oscode::kPathNotFound;
    return ::MoveFileExW(Inside(from).c_str(), Inside(to).c_str(), MOVEFILE_WRITE_THROUGH)
               ? oscode::kOk
               : LastCode();
  }

  // CreateDirectoryW fails on any existing entry, a link or junction included.
  int CreateFolder(const std::string& name) override {
    if (!IsPlainName(name))
      return NotAPlainName();
    return ::CreateDirectoryW(Inside(name).c_str(), nullptr) ? oscode::kOk : LastCode();
  }

 private:
  // Always the long form: the name is then the file it names, at any length, with a trailing
  // space or dot, or as a device's name ("CON.TVX").
  std::wstring Inside(const std::string& name) const {
    return LongForm(Joined(path_, WideFromUtf8(name)));
  }

  // ReplaceFileW may merge the replaced file's attributes into the new one (its documentation
  // says so of a move that failed, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), and the replaced file had
  // just lost its read-only attribute. So the result, if still the new file (ReplaceFileW keeps
  // its file ID), gets the attribute back with the new file's times. Wine moves the new file as
  // it is: nothing to change there. The content is in place by then, so a failure here is no
  // failure of the save.
  void KeepReadOnly(const std::string& name, const FileInfo& replacement,
                    const FILE_BASIC_INFO& wanted) {
    Handle file(::CreateFileW(Inside(name).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr));
    FileInfo now;
    FILE_BASIC_INFO basic{};
    if (!file.Valid() || Identify(file.Get(), now) != oscode::kOk ||
        !SameIdentity(now, replacement) || GetBasic(file.Get(), basic) != oscode::kOk) {
      return;
    }
    if ((basic.FileAttributes & kReadOnly) != 0 &&
        basic.LastWriteTime.QuadPart == wanted.LastWriteTime.QuadPart) {
      return;
    }
    FILE_BASIC_INFO change = AttributesOnly(basic.FileAttributes | kReadOnly);
    change.LastAccessTime = wanted.LastAccessTime;
    change.LastWriteTime = wanted.LastWriteTime;
    SetBasic(file.Get(), change);
  }

  // The replaced file, kept under our name by a replace, goes as ReplaceFileW would have let it
  // go. The new content is in place by then, so a failure here is no failure of the replace.
  static void RemoveAside(const std::wstring& path) {
    if (!::DeleteFileW(path.c_str()) && ::GetLastError() == ERROR_ACCESS_DENIED)
      RemoveReadOnly(path);
  }

  // DeleteFileW refuses a read-only file, where unlink would not: a save's new file takes the
  // original's read-only attribute before it is in place, and must still go if the save fails.
  static int RemoveReadOnly(const std::wstring& path) {
    Handle file(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr));
    if (!file.Valid())
      return LastCode();
    FILE_BASIC_INFO before{};
    FileInfo info;
    if (const int code = GetBasic(file.Get(), before); code != oscode::kOk)
      return code;
    if (const int code = Identify(file.Get(), info); code != oscode::kOk)
      return code;
    if ((before.FileAttributes & kReadOnly) == 0)
      return oscode::kAccessDenied;
    if (const int code = SetBasic(file.Get(), AttributesOnly(before.FileAttributes & ~kReadOnly));
        code != oscode::kOk) {
      return code;
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    const int code = ::SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition,
                                                  sizeof disposition)
                         ? oscode::kOk
                         : LastCode();
    // A file that lives on (under another name, or not deleted at all) keeps its attribute.
    if (code != oscode::kOk || info.Links > 1)
      SetBasic(file.Get(), AttributesOnly(before.FileAttributes));
    return code;
  }

  std::wstring path_;
  FileInfo info_;
  std::wstring final_;
  Handle handle_;
};

}  // namespace

timespec TimespecFromFileTime(std::int64_t fileTime) {
  const std::int64_t ticks = fileTime - kUnixEpochTicks;
  std::int64_t seconds = ticks / kTicksPerSecond;
  std::int64_t rest = ticks % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  timespec time{};
  time.tv_sec = static_cast<decltype(time.tv_sec)>(seconds);
  time.tv_nsec = static_cast<decltype(time.tv_nsec)>(rest * 100);
  return time;
}

std::int64_t FileTimeFromTimespec(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kTicksPerSecond + time.tv_nsec / 100 +
         kUnixEpochTicks;
}

namespace {

// The length of the root of an absolute path: "C:\" or "\\server\share\".
std::size_t RootLength(const std::wstring& path) {
  if (path.starts_with(L"\\\\")) {
    const std::size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos)
      return path.size();
    const std::size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path.size() : share + 1;
  }
  return path.size() >= 3 && path[1] == L':' && path[2] == L'\\' ? 3 : 0;
}

// What GetFullPathNameW makes of `path`: only ever asked for the current folder of a drive, so no
// name of the user's passes through it (it would strip a trailing space or dot, and turn "CON"
// into the console).
std::wstring FullPathOf(const wchar_t* path) {
  const DWORD size = ::GetFullPathNameW(path, 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  const DWORD got = size == 0 ? 0 : ::GetFullPathNameW(path, size, full.data(), nullptr);
  full.resize(got < size ? got : 0);
  return full;
}

// `path` (with "\" alone) made absolute, "." and ".." taken out name by name and every other name
// kept exactly as it is written.
std::wstring Absolute(const std::wstring& path) {
  std::wstring absolute = path;
  if (RootLength(path) == 0) {
    std::wstring base;
    std::wstring rest;
    if (path.size() >= 2 && path[1] == L':') {
      base = FullPathOf(path.substr(0, 2).c_str());  // that drive's current folder
      rest = path.substr(2);
    } else if (path.starts_with(L"\\")) {
      base = FullPathOf(L"\\");  // the current drive's root
      rest = path.substr(1);
    } else {
      base = FullPathOf(L".");
      rest = path;
    }
    if (base.empty())
      return path;
    absolute = base.ends_with(L'\\') ? base + rest : base + L"\\" + rest;
  }
  const std::size_t root = RootLength(absolute);
  if (root == 0 || absolute[root - 1] != L'\\')
    return absolute;
  std::vector<std::wstring> names;
  std::size_t from = root;
  while (from <= absolute.size()) {
    std::size_t end = absolute.find(L'\\', from);
    if (end == std::wstring::npos)
      end = absolute.size();
    const std::wstring name = absolute.substr(from, end - from);
    if (name == L"..") {
      if (!names.empty())
        names.pop_back();
    } else if (!name.empty() && name != L".") {
      names.push_back(name);
    }
    from = end + 1;
  }
  std::wstring result = absolute.substr(0, root);
  for (std::size_t i = 0; i < names.size(); ++i)
    result += (i == 0 ? L"" : L"\\") + names[i];
  return result;
}

}  // namespace

std::wstring LongForm(const std::wstring& absolute) {
  if (absolute.starts_with(L"\\\\?\\") || absolute.starts_with(L"\\\\.\\"))
    return absolute;
  if (absolute.starts_with(L"\\\\"))
    return L"\\\\?\\UNC" + absolute.substr(1);
  return L"\\\\?\\" + absolute;
}

std::wstring WidePath(const std::string& path) {
  std::wstring wide = WideFromUtf8(path);
  // "\\?\C:" alone is the volume, not a folder: its root is meant.
  if (wide.size() == 6 && wide.starts_with(L"\\\\?\\") && wide[5] == L':')
    return wide + L"\\";
  if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\"))
    return wide;
  for (wchar_t& c : wide) {
    if (c == L'/')
      c = L'\\';
  }
  std::wstring absolute = Absolute(wide);
  // A share named without a separator after it (\\server\share) is its root folder too.
  if (absolute.starts_with(L"\\\\") && RootLength(absolute) == absolute.size() &&
      !absolute.ends_with(L'\\') && absolute.find(L'\\', 2) != std::wstring::npos) {
    absolute += L'\\';
  }
  return RootLength(absolute) == 0 ? absolute : LongForm(absolute);
}

std::unique_ptr<FileHandle> WindowsFileSystem::OpenRead(const std::string& path, int& code) {
  const HANDLE handle = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    code = LastCode();
    return nullptr;
  }
  return RegularForReading(handle, code);
}

std::unique_ptr<FileHandle> WindowsFileSystem::OpenWrite(const std::string& path, int& code) {
  const HANDLE handle =
      ::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    code = LastCode();
    return nullptr;
  }
  code = oscode::kOk;
  return std::make_unique<WindowsFile>(handle);
}

std::unique_ptr<FolderHandle> WindowsFileSystem::OpenFolder(const std::string& path, int& code) {
  OpenedFolder opened;
  code = OpenFolderAt(WidePath(path), true, opened);
  if (code != oscode::kOk)
    return nullptr;
  // Names are joined to the folder's final path, so no link on the way can move them elsewhere.
  std::wstring final;
  code = FinalPath(opened.Folder.Get(), final);
  if (code != oscode::kOk)
    return nullptr;
  return std::make_unique<WindowsFolder>(WithoutLongPrefix(final), std::move(opened));
}

int WindowsFileSystem::Stat(const std::string& path, FileInfo& info) {
  return StatPath(WidePath(path), true, info);
}

int WindowsFileSystem::RealPath(const std::string& path, std::string& resolved) {
  Handle handle(OpenForInfo(WidePath(path), true));
  if (!handle.Valid())
    return LastCode();
  std::wstring final;
  if (const int code = FinalPath(handle.Get(), final); code != oscode::kOk)
    return code;
  resolved = Utf8FromWide(WithoutLongPrefix(final));
  return oscode::kOk;
}

}  // namespace tvx
