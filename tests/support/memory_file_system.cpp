/*
 * Keeps a tree of folders, files and links in memory and answers file system calls on it. A call
 * by path takes the one mutex, lets Find walk the tree to a Place, then turns that Place into a
 * code, a change or an open handle. Folder handles skip the walk and look a single name up in the
 * node they hold. The private helpers take no lock, since the mutex is not recursive and their
 * caller already holds it. Nodes taken out of the tree while open wait in unlinked_ until Closed
 * drops them.
 */
#include "support/memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <utility>

#include "base/forwarding_file_system.h"
#include "base/os_codes.h"

namespace tvx::test {

namespace {

// The limits of Linux: a name of up to 255 bytes, 40 links followed in one path.
constexpr std::size_t kMaxName = 255;
constexpr int kMaxLinks = 40;

// Drops empty parts: "/in//a.tvx" gives "in" and "a.tvx", "/" gives nothing. Whether the path
// began or ended with a slash is lost here, so callers look at that themselves.
std::deque<std::string> Split(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    // With no further slash find gives npos, which min turns into the path's length; npos + 1
    // would wrap to 0 and the loop would never end.
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start)
      parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// The root's path already ends in a slash; joined plainly, "/" and "a" would make "//a".
std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

const char* KindName(MemoryEntry::Kind kind) {
  switch (kind) {
    case MemoryEntry::Kind::File:
      return "file";
    case MemoryEntry::Kind::Folder:
      return "folder";
    case MemoryEntry::Kind::Link:
      return "link";
  }
  return "?";
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const MemoryEntry& entry) {
  // std::oct stays on the stream, so std::dec has to follow the mode, or the owner and times would
  // print in octal too. Mode 0644 shows as 644.
  return out << KindName(entry.What) << " \"" << entry.Bytes << "\" mode " << std::oct << entry.Mode
             << std::dec << " owner " << entry.Owner << ":" << entry.Group << " written "
             << entry.WriteSeconds << "." << entry.WriteNanoseconds;
}

// One entry of the tree. A folder owns its children through pointers, so a node keeps its address
// while the list around it grows or shrinks; handles and Places hold plain pointers to nodes and
// rely on that.
struct MemoryFileSystem::Node {
  using Kind = MemoryEntry::Kind;

  Kind What = Kind::File;
  std::uint64_t Inode = 0;
  std::uint32_t Mode = 0;
  std::uint32_t Owner = kUser;
  std::uint32_t Group = kGroup;
  timespec AccessTime{};
  timespec WriteTime{};
  timespec ChangeTime{};
  std::string Bytes;  // a file's content or a link's target
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> Entries;  // a folder's, as made
  // Counts file and folder handles alike: Open and the Folder constructor add one, Closed takes
  // one off. While it is above zero, a node taken out of the tree must go to unlinked_ and not be
  // destroyed.
  int OpenHandles = 0;

  bool IsFolder() const { return What == Kind::Folder; }

  auto EntryNamed(const std::string& name) {
    return std::find_if(Entries.begin(), Entries.end(),
                        [&](const auto& entry) { return entry.first == name; });
  }
  Node* Child(const std::string& name) {
    const auto it = EntryNamed(name);
    return it == Entries.end() ? nullptr : it->second.get();
  }

  void Fill(FileInfo& info) const {
    // Starts from an empty record, so nothing from an earlier use of info stays in a field not set
    // below.
    info = FileInfo{};
    info.IsFolder = What == Kind::Folder;
    info.IsRegular = What == Kind::File;
    info.IsLink = What == Kind::Link;
    info.Device = kDevice;
    info.Inode = Inode;
    info.Mode = Mode;
    info.Owner = Owner;
    info.Group = Group;
    // A link's size is the length of its target, as with lstat: a link to "/in" has size 3.
    info.Size = IsFolder() ? 0 : static_cast<std::int64_t>(Bytes.size());
    info.AccessTime = AccessTime;
    info.WriteTime = WriteTime;
    info.ChangeTime = ChangeTime;
  }

  // Inode, access time and change time are left out, so two snapshots compare equal when only
  // those differ.
  MemoryEntry Described() const {
    return MemoryEntry{.What = What,
                       .Bytes = Bytes,
                       .Mode = Mode,
                       .Owner = Owner,
                       .Group = Group,
                       .WriteSeconds = WriteTime.tv_sec,
                       .WriteNanoseconds = WriteTime.tv_nsec};
  }

  // Goes depth first and adds each entry under its full path. The folder it starts from is not
  // added, so a snapshot has no "/".
  void Collect(const std::string& path, std::map<std::string, MemoryEntry>& entries) const {
    for (const auto& [name, node] : Entries) {
      const std::string child = JoinPath(path, name);
      entries[child] = node->Described();
      node->Collect(child, entries);
    }
  }
};

// Where a path leads. With Code 0 and no Entry, the entry is missing but its folder exists, so
// it can be made there.
struct MemoryFileSystem::Place {
  int Code = oscode::kOk;  // a path that leads nowhere: a folder on the way missing, ...
  Node* Folder = nullptr;  // the folder that holds the entry; none for "/", "." or ".." at the end
  std::string FolderPath;  // its path, links resolved
  std::string Name;        // the entry's name in it
  Node* Entry = nullptr;   // the entry itself
  // Set when the path ended in a slash: a final link is then followed even if the caller asked
  // otherwise, and an entry that is no folder is refused. InFolder leaves it false.
  bool TrailingSlash = false;

  // With no Folder the walk ended in a folder whose path is already whole: "/in/." gives "/in".
  std::string RealPath() const {
    return Folder == nullptr ? FolderPath : JoinPath(FolderPath, Name);
  }
};

// An open file with its own position, for reading or for writing but never both. It points at the
// node, not at a path, so it goes on working after the name is renamed, replaced or removed.
class MemoryFileSystem::Handle final : public FileHandle {
 public:
  // Does not count itself: Open raises OpenHandles just before it makes the handle, and Close
  // gives that count back.
  Handle(MemoryFileSystem& files, Node& file, bool write)
      : files_(files), file_(&file), write_(write) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() override { Close(); }

  int Read(char* data, std::size_t size, std::size_t& got) override {
    const std::lock_guard lock(files_.mutex_);
    got = 0;
    if (file_ == nullptr || write_)
      return oscode::kOther;  // like a read from a descriptor open for writing only
    // At the end, or past it when another opening has emptied the file, got stays 0 with kOk,
    // which marks the end of the file. With 6 bytes, position 4 and size 10, got is 2.
    if (position_ < file_->Bytes.size()) {
      got = std::min(size, file_->Bytes.size() - position_);
      std::memcpy(data, file_->Bytes.data() + position_, got);
      position_ += got;
    }
    return oscode::kOk;
  }

  int Write(const char* data, std::size_t size) override {
    const std::lock_guard lock(files_.mutex_);
    if (file_ == nullptr || !write_)
      return oscode::kOther;
    std::string& bytes = file_->Bytes;
    if (bytes.size() < position_)
      bytes.resize(position_, '\0');  // emptied by another opening meanwhile: a hole, as on disk
    // Overwrites what lies under the new bytes and grows the file as needed: "XYZ" at position 4
    // of "abcdef" gives "abcdXYZ". replace throws when the position is beyond the end, so the hole
    // has to be filled first.
    bytes.replace(position_, size, data, size);
    position_ += size;
    file_->WriteTime = file_->ChangeTime = files_.Tick();
    return oscode::kOk;
  }

  int Sync() override {
    const std::lock_guard lock(files_.mutex_);
    return file_ == nullptr ? oscode::kOther : oscode::kOk;
  }

  int Close() override {
    const std::lock_guard lock(files_.mutex_);
    // Also met when the destructor runs after an explicit Close: the count must go down only once
    // per handle.
    if (file_ == nullptr)
      return oscode::kOther;
    // file_ is emptied before Closed runs, because Closed may destroy the node.
    files_.Closed(*std::exchange(file_, nullptr));
    return oscode::kOk;
  }

  int Stat(FileInfo& info) override {
    const std::lock_guard lock(files_.mutex_);
    if (file_ == nullptr)
      return oscode::kOther;
    file_->Fill(info);
    return oscode::kOk;
  }

  // kUnchangedId leaves that id alone; the change time moves even when both are left.
  int SetOwner(std::uint32_t owner, std::uint32_t group) override {
    return Change([&](Node& file) {
      if (owner != kUnchangedId)
        file.Owner = owner;
      if (group != kUnchangedId)
        file.Group = group;
      return oscode::kOk;
    });
  }

  int SetMode(std::uint32_t mode) override {
    return Change([&](Node& file) {
      // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes
      // 0644.
      file.Mode = mode & 07777;
      return oscode::kOk;
    });
  }

  int SetTimes(const timespec& access, const timespec& write) override {
    return Change([&](Node& file) {
      // Both times are checked before either is stored, so a refused call leaves the file as it
      // was.
      for (const timespec& time : {access, write}) {
        if (time.tv_nsec < 0 || time.tv_nsec >= 1000000000)
          return oscode::kOther;  // futimens's EINVAL
      }
      file.AccessTime = access;
      file.WriteTime = write;
      return oscode::kOk;
    });
  }

  int CopyAccessFrom(FileHandle& original) override {
    // Nothing here holds an access control list or an attribute: only the other file must be real.
    const std::lock_guard lock(files_.mutex_);
    // The cast is made on what Innermost returns, so that a wrapped handle can pass too; a handle
    // of another class gives null and is refused.
    auto* from = dynamic_cast<Handle*>(&ForwardingFileHandle::Innermost(original));
    return file_ != nullptr && from != nullptr && from->file_ != nullptr ? oscode::kOk
                                                                         : oscode::kOther;
  }

  // The file this handle has open; none once closed. Only under the file system's lock.
  Node* OpenNode() const { return file_; }

 private:
  // A change of the file's metadata: it moves the change time on, as on the disk.
  template <typename Apply>
  int Change(Apply apply) {
    // apply runs with the lock held, so it must not call a method that locks again. When it
    // refuses, the change time stays.
    const std::lock_guard lock(files_.mutex_);
    if (file_ == nullptr)
      return oscode::kOther;
    const int code = apply(*file_);
    if (code == oscode::kOk)
      file_->ChangeTime = files_.Tick();
    return code;
  }

  MemoryFileSystem& files_;
  Node* file_;  // none once closed
  bool write_;
  // Each handle has its own, so two openings of one file do not move each other.
  std::size_t position_ = 0;
};

// A folder itself, as a descriptor holds it: it lives on while open, even once removed or
// replaced, and a name in it is looked up in it, never through a path.
class MemoryFileSystem::Folder final : public FolderHandle {
 public:
  // Takes no lock, because the methods that make a Folder already hold it. The destructor does
  // take it, so a Folder must never be destroyed while its thread holds the lock.
  Folder(MemoryFileSystem& files, Node& folder) : files_(files), folder_(&folder) {
    ++folder.OpenHandles;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() override {
    const std::lock_guard lock(files_.mutex_);
    files_.Closed(*folder_);
  }

  std::unique_ptr<FolderHandle> OpenFolder(const std::string& name, int& code) override {
    const std::lock_guard lock(files_.mutex_);
    const Place place = files_.InFolder(*folder_, name);
    code = place.Code;
    // The missing entry is dealt with first, because the next test reads through place.Entry.
    if (code == oscode::kOk && place.Entry == nullptr)
      code = oscode::kFileNotFound;
    else if (code == oscode::kOk && !place.Entry->IsFolder())
      code = oscode::kPathNotFound;  // a link too: O_DIRECTORY's ENOTDIR comes before O_NOFOLLOW
    return code == oscode::kOk ? std::make_unique<Folder>(files_, *place.Entry) : nullptr;
  }
  int List(std::vector<FolderEntry>& entries) override {
    const std::lock_guard lock(files_.mutex_);
    entries.clear();
    for (const auto& [name, node] : folder_->Entries) {
      const EntryType type = node->What == Node::Kind::Folder ? EntryType::Folder
                             : node->What == Node::Kind::Link ? EntryType::Link
                                                              : EntryType::Regular;
      entries.push_back(FolderEntry{name, type});
    }
    return oscode::kOk;
  }
  int ReadLink(const std::string& name, std::string& target) override {
    const std::lock_guard lock(files_.mutex_);
    const Place place = files_.InFolder(*folder_, name);
    if (place.Code != oscode::kOk)
      return place.Code;
    if (place.Entry == nullptr)
      return oscode::kFileNotFound;
    if (place.Entry->What != Node::Kind::Link)
      return oscode::kOther;  // readlink's EINVAL
    target = place.Entry->Bytes;
    return oscode::kOk;
  }
  int StatFolder(FileInfo& info) override {
    const std::lock_guard lock(files_.mutex_);
    folder_->Fill(info);
    return oscode::kOk;
  }

  std::unique_ptr<FileHandle> OpenRead(const std::string& name, int& code) override {
    const std::lock_guard lock(files_.mutex_);
    const Place place = files_.InFolder(*folder_, name);
    code = place.Code;
    // No final link is followed: a link, like a folder, is refused.
    if (code == oscode::kOk && place.Entry == nullptr)
      code = oscode::kFileNotFound;
    else if (code == oscode::kOk && place.Entry->What != Node::Kind::File)
      code = oscode::kAccessDenied;
    return code == oscode::kOk ? files_.Open(*place.Entry, false) : nullptr;
  }
  std::unique_ptr<FileHandle> CreateNew(const std::string& name, std::uint32_t mode,
                                        int& code) override {
    const std::lock_guard lock(files_.mutex_);
    // Like O_EXCL: a final link is not followed, so even a dangling one is in the way.
    const Place place = files_.InFolder(*folder_, name);
    code = place.Code;
    if (code == oscode::kOk && place.Entry != nullptr)
      code = oscode::kFileExists;
    // Make runs only when the name is good and not yet taken; a refused call leaves the tree
    // alone.
    return code == oscode::kOk ? files_.Open(files_.Make(place, Node::Kind::File, mode), true)
                               : nullptr;
  }
  int Stat(const std::string& name, FileInfo& info) override {
    const std::lock_guard lock(files_.mutex_);
    const Place place = files_.InFolder(*folder_, name);
    if (place.Code != oscode::kOk)
      return place.Code;
    if (place.Entry == nullptr)
      return oscode::kFileNotFound;
    place.Entry->Fill(info);
    return oscode::kOk;
  }
  int Rename(const std::string& from, const std::string& to) override {
    const std::lock_guard lock(files_.mutex_);
    // Both names are looked up before anything moves, and Move decides whose code is reported.
    return files_.Move(files_.InFolder(*folder_, from), files_.InFolder(*folder_, to));
  }
  // As on POSIX: the replaced file's permission bits do not matter.
  int Replace(const std::string& from, const std::string& to, FileHandle&) override {
    // No lock here: Rename takes it, and locking a std::mutex twice on one thread is undefined.
    return Rename(from, to);
  }
  int Remove(const std::string& name) override {
    const std::lock_guard lock(files_.mutex_);
    const Place place = files_.InFolder(*folder_, name);
    if (place.Code != oscode::kOk)
      return place.Code;
    if (place.Entry == nullptr)
      return oscode::kFileNotFound;
    if (place.Entry->IsFolder())
      return oscode::kAccessDenied;  // unlink refuses a folder
    files_.Unlink(place);
    return oscode::kOk;
  }
  // No node has two names here: the new name gets a copy that passes for the same file (same
  // inode, content, owner, mode and times).
  int LinkFile(FileHandle& file, const std::string& name) override {
    const std::lock_guard lock(files_.mutex_);
    auto* handle = dynamic_cast<Handle*>(&file);
    if (handle == nullptr || handle->OpenNode() == nullptr)
      return oscode::kOther;
    const Place place = files_.InFolder(*folder_, name);
    if (place.Code != oscode::kOk)
      return place.Code;
    if (place.Entry != nullptr)
      return oscode::kFileExists;
    const Node& original = *handle->OpenNode();
    // Make gives the node a fresh inode and new times; the lines below overwrite them, or the new
    // name would look like a different file. The reference to the original stays good though Make
    // may grow the folder's list, since nodes do not move.
    Node& linked = files_.Make(place, Node::Kind::File, original.Mode);
    linked.Inode = original.Inode;
    linked.Owner = original.Owner;
    linked.Group = original.Group;
    linked.AccessTime = original.AccessTime;
    linked.WriteTime = original.WriteTime;
    linked.ChangeTime = original.ChangeTime;
    linked.Bytes = original.Bytes;
    return oscode::kOk;
  }
  int CreateFolder(const std::string& name) override {
    const std::lock_guard lock(files_.mutex_);
    const Place place = files_.InFolder(*folder_, name);
    if (place.Code != oscode::kOk)
      return place.Code;
    if (place.Entry != nullptr)
      return oscode::kFileExists;
    files_.Make(place, Node::Kind::Folder, 0755);
    return oscode::kOk;
  }
  int Sync() override { return oscode::kOk; }

  std::unique_ptr<FolderHandle> CreatePrivateFolder(const std::string& name, int& code) override {
    const std::lock_guard lock(files_.mutex_);
    const Place place = files_.InFolder(*folder_, name);
    code = place.Code;
    if (code == oscode::kOk && place.Entry != nullptr)
      code = oscode::kFileExists;
    if (code != oscode::kOk)
      return nullptr;
    // A name already taken was refused above, so the folder handed back is new and empty.
    return std::make_unique<Folder>(files_, files_.Make(place, Node::Kind::Folder, 0700));
  }
  int RemoveFolder(const std::string& name) override {
    const std::lock_guard lock(files_.mutex_);
    const Place place = files_.InFolder(*folder_, name);
    if (place.Code != oscode::kOk)
      return place.Code;
    if (place.Entry == nullptr)
      return oscode::kFileNotFound;
    if (!place.Entry->IsFolder())
      return oscode::kPathNotFound;  // rmdir's ENOTDIR, for a link too
    if (!place.Entry->Entries.empty())
      return oscode::kOther;  // ENOTEMPTY
    // The folder may still be open through a handle; Unlink then keeps its empty node alive.
    files_.Unlink(place);
    return oscode::kOk;
  }
  int MoveIn(FolderHandle& source, const std::string& from, const std::string& to) override {
    auto* other = dynamic_cast<Folder*>(&ForwardingFolderHandle::Innermost(source));
    if (other == nullptr)
      return oscode::kOther;
    // Only this file system's mutex is locked, so source must be a folder of the same one.
    const std::lock_guard lock(files_.mutex_);
    return files_.Move(files_.InFolder(*other->folder_, from), files_.InFolder(*folder_, to));
  }
  int ExchangeWith(FolderHandle& source, const std::string& from, const std::string& to) override {
    auto* other = dynamic_cast<Folder*>(&ForwardingFolderHandle::Innermost(source));
    if (other == nullptr)
      return oscode::kOther;
    const std::lock_guard lock(files_.mutex_);
    const Place a = files_.InFolder(*other->folder_, from);
    const Place b = files_.InFolder(*folder_, to);
    if (a.Code != oscode::kOk)
      return a.Code;
    if (b.Code != oscode::kOk)
      return b.Code;
    if (a.Entry == nullptr || b.Entry == nullptr)
      return oscode::kFileNotFound;
    if (a.Folder == nullptr || b.Folder == nullptr)
      return oscode::kOther;
    // Only the owning pointers change places: names and their order stay, while content, inode,
    // mode and owner go with the nodes. a.Entry and b.Entry still point at the nodes they did, so
    // the change times can be set through them.
    std::swap(a.Folder->EntryNamed(a.Name)->second, b.Folder->EntryNamed(b.Name)->second);
    // Both entries change, as on ext4 and tmpfs: an exchange moves their change times.
    const timespec now = files_.Tick();
    a.Folder->WriteTime = b.Folder->WriteTime = a.Entry->ChangeTime = b.Entry->ChangeTime = now;
    return oscode::kOk;
  }

 private:
  MemoryFileSystem& files_;
  // Never null; the count taken in the constructor keeps the node alive after its name is gone.
  Node* folder_;
};

// Answers like Find, but for a single name and without a walk. A missing entry gives kOk with no
// Entry, and a link is returned as itself, so the caller decides what is an error: CreateNew needs
// the name free, Remove needs it taken.
MemoryFileSystem::Place MemoryFileSystem::InFolder(Node& folder, const std::string& name) const {
  Place place;
  // A name in a folder is one entry, never a path: anything else is a bad path, as on the disk.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    place.Code = oscode::kPathNotFound;
    return place;
  }
  if (name.size() > kMaxName) {
    place.Code = oscode::kNameTooLong;
    return place;
  }
  place.Folder = &folder;
  place.Name = name;
  place.Entry = folder.Child(name);
  return place;
}

// The root has no name and no parent. It takes inode 1 and nextInode_ begins at 2, so no entry
// made later by Make shares it.
MemoryFileSystem::MemoryFileSystem() : root_(std::make_unique<Node>()) {
  root_->What = Node::Kind::Folder;
  root_->Inode = 1;
  root_->Mode = 0755;
  root_->AccessTime = root_->WriteTime = clock_;
}

// Defined here because the header only declares Node, and unique_ptr needs the full type to
// destroy it.
MemoryFileSystem::~MemoryFileSystem() = default;

// Steps first, then returns: the root keeps the start value 1262304000 and the first change gets
// 1262304001. Callers that need equal times must call it once and share the result.
timespec MemoryFileSystem::Tick() {
  ++clock_.tv_sec;
  return clock_;
}

// Walks part by part, with the real folders passed in trail and the parts still to go in rest. A
// link is replaced by the parts of its target. With "/l" a link to "/in", "/l/a.tvx" first meets
// "l", cuts trail back to the root, puts "in" before "a.tvx", and ends with FolderPath "/in" and
// Name "a.tvx".
MemoryFileSystem::Place MemoryFileSystem::Find(const std::string& path, bool followLast) const {
  Place place;
  if (path.empty()) {
    place.Code = oscode::kFileNotFound;
    return place;
  }
  place.TrailingSlash = path.back() == '/';
  // The folders from "/" down to the one the walk is in, with their names.
  std::vector<std::pair<std::string, Node*>> trail{{"", root_.get()}};
  // Item 0 is the root with an empty name, so it is skipped, and an empty result stands for "/".
  const auto trailPath = [&trail] {
    std::string folder;
    for (std::size_t i = 1; i < trail.size(); ++i)
      folder += "/" + trail[i].first;
    return folder.empty() ? std::string("/") : folder;
  };
  std::deque<std::string> rest = Split(path);
  int links = 0;
  while (!rest.empty()) {
    std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == ".")
      continue;
    if (name == "..") {
      // The root stays on the trail, so ".." at "/" leads to "/". After a link, ".." leaves the
      // folder the link led to, not the one that holds the link.
      if (trail.size() > 1)
        trail.pop_back();
      continue;
    }
    if (name.size() > kMaxName) {
      place.Code = oscode::kNameTooLong;
      return place;
    }
    Node* entry = trail.back().second->Child(name);
    const bool last = rest.empty();
    // A gap on the way is an error, but a missing last name is not: it becomes a place where an
    // entry can be made.
    if (entry == nullptr && !last) {
      place.Code = oscode::kPathNotFound;
      return place;
    }
    if (entry != nullptr && entry->What == Node::Kind::Link &&
        (!last || followLast || place.TrailingSlash)) {
      // Counts over the whole walk, so 40 links pass and the 41st fails; a link to itself would
      // otherwise never end.
      if (++links > kMaxLinks) {
        place.Code = oscode::kOther;  // a loop of links
        return place;
      }
      // Bytes is never empty here, as AddLink refuses an empty target. A relative target needs no
      // change to the trail: the link was not added to it, so its last folder is still the one
      // holding the link.
      if (entry->Bytes.front() == '/')
        trail.resize(1);
      const std::deque<std::string> target = Split(entry->Bytes);
      // Goes in front of what is left, so the target is walked first. A dangling link in last
      // place thus ends as a missing entry in the target's folder.
      rest.insert(rest.begin(), target.begin(), target.end());
      continue;
    }
    if (last) {
      place.Folder = trail.back().second;
      place.FolderPath = trailPath();
      place.Name = std::move(name);
      place.Entry = entry;
      break;
    }
    if (!entry->IsFolder()) {
      place.Code = oscode::kPathNotFound;  // a file where a folder should be
      return place;
    }
    trail.emplace_back(std::move(name), entry);
  }
  if (place.Folder == nullptr) {
    // The path ends in the folder the walk is in: "/", "a/." or "a/b/..".
    place.Entry = trail.back().second;
    place.FolderPath = trailPath();
  }
  // Refuses "/a.tvx/" for a file. A missing name with a slash still passes, so OpenWrite tests
  // TrailingSlash itself.
  if (place.Entry != nullptr && place.TrailingSlash && !place.Entry->IsFolder())
    place.Code = oscode::kPathNotFound;
  return place;
}

// Needs a Place with kOk, a Folder and no Entry, and checks none of this. A second entry of the
// same name would stay hidden behind the first, as EntryNamed stops at the first match.
MemoryFileSystem::Node& MemoryFileSystem::Make(const Place& place, MemoryEntry::Kind kind,
                                               std::uint32_t mode) {
  auto node = std::make_unique<Node>();
  node->What = kind;
  node->Inode = nextInode_++;
  node->Mode = mode & 07777;
  node->AccessTime = node->WriteTime = node->ChangeTime = Tick();
  // Taken while node still owns the entry; the move below leaves node null.
  Node& made = *node;
  place.Folder->Entries.emplace_back(place.Name, std::move(node));
  place.Folder->WriteTime = made.WriteTime;
  return made;
}

void MemoryFileSystem::Unlink(const Place& place) {
  const auto it = place.Folder->EntryNamed(place.Name);
  // Moved out before the erase, which would otherwise destroy the node along with its name.
  std::unique_ptr<Node> node = std::move(it->second);
  place.Folder->Entries.erase(it);
  place.Folder->WriteTime = Tick();
  // An open handle would otherwise point at a destroyed node. With none open, the node dies when
  // this method returns.
  if (node->OpenHandles > 0)
    unlinked_.push_back(std::move(node));
}

std::unique_ptr<FileHandle> MemoryFileSystem::Open(Node& file, bool write) {
  ++file.OpenHandles;
  return std::make_unique<Handle>(*this, file, write);
}

// Of two handles, the first to close brings the count from 2 to 1 and stops there. The last one
// searches unlinked_; a node still in the tree is not in it, so nothing is erased and the entry
// stays.
void MemoryFileSystem::Closed(Node& file) {
  if (--file.OpenHandles > 0)
    return;
  std::erase_if(unlinked_, [&file](const auto& node) { return node.get() == &file; });
}

// For "/in/sub/a.tvx" it looks at "/in" and "/in/sub", makes what is missing, then finds the last
// name. Links on the way are followed, so a folder missing at a link's target is made there.
// Folders made before a throw remain.
MemoryFileSystem::Place MemoryFileSystem::PlaceForSetup(const std::string& path) {
  if (path.empty())
    throw std::logic_error("an empty path");
  const std::deque<std::string> parts = Split(path);
  // A relative path starts with ".", which Find skips at the root: "in/a.tvx" looks at "./in".
  std::string folder = path.front() == '/' ? "" : ".";
  // Compared as i + 1 because "/" has no parts, and size() - 1 would wrap to a huge number.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    folder += "/" + parts[i];
    const Place place = Find(folder, true);
    if (place.Code == oscode::kOk && place.Entry == nullptr)
      Make(place, Node::Kind::Folder, 0755);
    else if (place.Code != oscode::kOk || !place.Entry->IsFolder())
      throw std::logic_error("no folder can be made at " + folder);
  }
  Place place = Find(path, false);
  // No Folder means a path such as "/" or "a/..", which names no entry of its own.
  if (place.Code != oscode::kOk || place.Folder == nullptr)
    throw std::logic_error("nothing can be added at " + path);
  return place;
}

std::string MemoryFileSystem::AddFile(const std::string& path, const std::string& bytes,
                                      std::uint32_t mode) {
  const std::lock_guard lock(mutex_);
  const Place place = PlaceForSetup(path);
  Node* file = place.Entry;
  if (file == nullptr)
    file = &Make(place, Node::Kind::File, mode);
  else if (file->What != Node::Kind::File)
    throw std::logic_error("not a file: " + path);
  // A file already there keeps its node, and with it its inode, owner and open handles.
  file->Bytes = bytes;
  file->Mode = mode & 07777;
  // A new file has had one tick in Make and takes a second here: the first file added at the top
  // of a fresh tree is written at 1262304002, its folder at 1262304001.
  file->WriteTime = file->ChangeTime = Tick();
  return path;
}

std::string MemoryFileSystem::AddFolder(const std::string& path, std::uint32_t mode) {
  const std::lock_guard lock(mutex_);
  const Place place = PlaceForSetup(path);
  // A folder already there is left as it is, and mode is then ignored.
  if (place.Entry == nullptr)
    Make(place, Node::Kind::Folder, mode);
  else if (!place.Entry->IsFolder())
    throw std::logic_error("not a folder: " + path);
  return path;
}

std::string MemoryFileSystem::AddLink(const std::string& path, const std::string& target) {
  const std::lock_guard lock(mutex_);
  const Place place = PlaceForSetup(path);
  if (target.empty() || place.Entry != nullptr)
    throw std::logic_error("no link can be added at " + path);
  // The link is made and given its target under one lock, so no walk meets a link without one.
  Make(place, Node::Kind::Link, 0777).Bytes = target;
  return path;
}

std::optional<std::string> MemoryFileSystem::Read(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  const Place place = Find(path, true);
  if (place.Code != oscode::kOk || place.Entry == nullptr ||
      place.Entry->What != Node::Kind::File) {
    return std::nullopt;
  }
  return place.Entry->Bytes;
}

bool MemoryFileSystem::Exists(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  const Place place = Find(path, false);
  return place.Code == oscode::kOk && place.Entry != nullptr;
}

std::map<std::string, MemoryEntry> MemoryFileSystem::Snapshot() const {
  const std::lock_guard lock(mutex_);
  std::map<std::string, MemoryEntry> entries;
  root_->Collect("/", entries);
  return entries;
}

std::unique_ptr<FileHandle> MemoryFileSystem::OpenRead(const std::string& path, int& code) {
  const std::lock_guard lock(mutex_);
  const Place place = Find(path, true);
  code = place.Code;
  // Only a missing last name comes here; a missing folder on the way already has kPathNotFound
  // from Find.
  if (code == oscode::kOk && place.Entry == nullptr)
    code = oscode::kFileNotFound;
  else if (code == oscode::kOk && place.Entry->IsFolder())
    code = oscode::kAccessDenied;
  return code == oscode::kOk ? Open(*place.Entry, false) : nullptr;
}

std::unique_ptr<FileHandle> MemoryFileSystem::OpenWrite(const std::string& path, int& code) {
  const std::lock_guard lock(mutex_);
  const Place place = Find(path, true);
  code = place.Code;
  if (code != oscode::kOk)
    return nullptr;
  if (place.Entry == nullptr) {
    if (place.TrailingSlash) {
      code = oscode::kAccessDenied;  // a file cannot be made under a folder's name
      return nullptr;
    }
    // Find followed a final link, so opening a dangling one makes the file at the link's target.
    return Open(Make(place, Node::Kind::File, 0644), true);
  }
  if (place.Entry->IsFolder()) {
    code = oscode::kAccessDenied;
    return nullptr;
  }
  // Emptied in place: inode and mode stay, and handles already open on the file see it empty.
  place.Entry->Bytes.clear();
  place.Entry->WriteTime = place.Entry->ChangeTime = Tick();
  return Open(*place.Entry, true);
}

std::unique_ptr<FolderHandle> MemoryFileSystem::OpenFolder(const std::string& path, int& code) {
  const std::lock_guard lock(mutex_);
  const Place place = Find(path, true);
  code = place.Code;
  if (code == oscode::kOk && place.Entry == nullptr)
    code = oscode::kFileNotFound;
  else if (code == oscode::kOk && !place.Entry->IsFolder())
    code = oscode::kPathNotFound;
  return code == oscode::kOk ? std::make_unique<Folder>(*this, *place.Entry) : nullptr;
}

int MemoryFileSystem::ListFolder(const std::string& path, std::vector<std::string>& names) {
  const std::lock_guard lock(mutex_);
  // Cleared before the search, so a failed call leaves no old names behind.
  names.clear();
  Place place;
  if (const int code = FindExisting(path, true, place); code != oscode::kOk)
    return code;
  if (!place.Entry->IsFolder())
    return oscode::kPathNotFound;
  for (const auto& entry : place.Entry->Entries)
    names.push_back(entry.first);
  return oscode::kOk;
}

int MemoryFileSystem::FindExisting(const std::string& path, bool followLast, Place& place) const {
  place = Find(path, followLast);
  if (place.Code != oscode::kOk)
    return place.Code;
  return place.Entry == nullptr ? oscode::kFileNotFound : oscode::kOk;
}

int MemoryFileSystem::Stat(const std::string& path, FileInfo& info) {
  const std::lock_guard lock(mutex_);
  Place place;
  const int code = FindExisting(path, true, place);
  // On failure info is left as the caller passed it.
  if (code == oscode::kOk)
    place.Entry->Fill(info);
  return code;
}

int MemoryFileSystem::Lstat(const std::string& path, FileInfo& info) {
  const std::lock_guard lock(mutex_);
  Place place;
  const int code = FindExisting(path, false, place);
  if (code == oscode::kOk)
    place.Entry->Fill(info);
  return code;
}

int MemoryFileSystem::RealPath(const std::string& path, std::string& resolved) {
  const std::lock_guard lock(mutex_);
  Place place;
  if (const int code = FindExisting(path, true, place); code != oscode::kOk)
    return code;
  resolved = place.RealPath();
  return oscode::kOk;
}

// All checks come before the first change, so a refused move leaves the tree and the clock as they
// were.
int MemoryFileSystem::Move(const Place& source, const Place& target) {
  // A name that is no entry goes before a missing source, as with rename(2).
  if (source.Code != oscode::kOk)
    return source.Code;
  if (target.Code != oscode::kOk)
    return target.Code;
  if (source.Entry == nullptr)
    return oscode::kFileNotFound;
  if (source.Folder == nullptr || target.Folder == nullptr)
    return oscode::kOther;  // "/", "." or "..": busy or invalid
  // A rename onto itself succeeds without a tick; going on would move a file's name to the end of
  // its folder's list.
  if (target.Entry == source.Entry)
    return oscode::kOk;
  if (source.Entry->IsFolder()) {
    // Into itself: a folder on the target's way is the one moved.
    if (source.Folder != target.Folder && !target.FolderPath.empty()) {
      const std::string moved = source.RealPath();
      // The added slash makes whole names match: "/a" cannot go into "/a/b", while "/ab" merely
      // begins alike. rfind from position 0 tests only the start.
      if (target.FolderPath == moved || target.FolderPath.rfind(moved + "/", 0) == 0)
        return oscode::kOther;
    }
    if (target.Entry != nullptr && !target.Entry->IsFolder())
      return oscode::kPathNotFound;
    if (target.Entry != nullptr && !target.Entry->Entries.empty())
      return oscode::kOther;  // not empty
  } else if (target.TrailingSlash) {
    return oscode::kPathNotFound;
  } else if (target.Entry != nullptr && target.Entry->IsFolder()) {
    return oscode::kAccessDenied;
  }

  const auto sourceEntry = source.Folder->EntryNamed(source.Name);
  std::unique_ptr<Node> node = std::move(sourceEntry->second);
  source.Folder->Entries.erase(sourceEntry);
  const timespec now = Tick();
  source.Folder->WriteTime = target.Folder->WriteTime = node->ChangeTime = now;
  // Looked up only now: when both names are in one folder, the erase above shifts the later
  // entries, and an iterator found earlier could be wrong.
  const auto targetEntry = target.Folder->EntryNamed(target.Name);
  if (targetEntry == target.Folder->Entries.end()) {
    target.Folder->Entries.emplace_back(target.Name, std::move(node));
    return oscode::kOk;
  }
  // The moved node takes over the old name's slot; node now holds the replaced entry, which is
  // destroyed on return unless a handle is open on it.
  std::swap(targetEntry->second, node);
  if (node->OpenHandles > 0)
    unlinked_.push_back(std::move(node));
  return oscode::kOk;
}

void MemoryFileSystem::Exchange(const std::string& first, const std::string& second) {
  const std::lock_guard lock(mutex_);
  const Place a = Find(first, false);
  const Place b = Find(second, false);
  if (a.Code != oscode::kOk || b.Code != oscode::kOk || a.Entry == nullptr || b.Entry == nullptr ||
      a.Folder == nullptr || b.Folder == nullptr) {
    throw std::logic_error("nothing to exchange at " + first + " and " + second);
  }
  // A Place holds nodes, not their slots in the lists, so the slots are found again by name. A
  // folder takes everything below it along.
  std::swap(a.Folder->EntryNamed(a.Name)->second, b.Folder->EntryNamed(b.Name)->second);
  a.Folder->WriteTime = b.Folder->WriteTime = Tick();
}

}  // namespace tvx::test
