#pragma once
// Files, folders and symbolic links held in memory, for tests that need no disk: unit tests, the
// window's tests and the fuzz targets. Every call answers with the code the real file system gives
// in the same case (see os_codes.h). What it leaves out:
// - the current folder is "/", so "a.tvx" and "/a.tvx" are the same file;
// - permission bits and owners are kept, not enforced, and SetOwner always succeeds: a test that
//   needs a refusal puts a FaultyFileSystem on top; there are no hard links, access control lists
//   or extended attributes, so a copy of them has nothing to copy;
// - a folder handle stands for its folder's path, not for the folder itself;
// - times come from a clock of its own that moves one second a change, so they are the same in
//   every run; reading does not change the access time.
// A folder lists its names in the order they were made; a rename over an existing name keeps that
// name's place. Calls may come from several threads; open handles must not outlive the file
// system.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/file_system.h"

namespace tvx::test {

// One entry of MemoryFileSystem::Snapshot: what tests compare before and after a run.
struct MemoryEntry {
  enum class Kind { File, Folder, Link };
  Kind What = Kind::File;
  std::string Bytes;  // a file's content, a link's target, empty for a folder
  std::uint32_t Mode = 0;
  std::uint32_t Owner = 0;
  std::uint32_t Group = 0;
  std::int64_t WriteSeconds = 0;
  long WriteNanoseconds = 0;
  bool operator==(const MemoryEntry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const MemoryEntry& entry);

class MemoryFileSystem final : public FileSystem {
 public:
  // The owner and group of the entries it makes, as those of the process.
  static constexpr std::uint32_t kUser = 1000;
  static constexpr std::uint32_t kGroup = 1000;
  // All entries are on this device.
  static constexpr std::uint64_t kDevice = 7;

  MemoryFileSystem();
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // Setting up and looking in, for tests; a path that cannot be set up throws std::logic_error.
  // Each Add makes the missing folders on the way and returns the path it was given.
  // The file gets the bytes, replacing those of a file already there.
  std::string AddFile(const std::string& path, const std::string& bytes, std::uint32_t mode = 0644);
  std::string AddFolder(const std::string& path, std::uint32_t mode = 0755);
  // A symbolic link to `target`, which need not exist; a relative target starts at the link's
  // folder.
  std::string AddLink(const std::string& path, const std::string& target);
  // The bytes of the file at `path` (links followed); none when there is no such file.
  std::optional<std::string> Read(const std::string& path) const;
  // Whether anything, a dangling link included, has that name.
  bool Exists(const std::string& path) const;
  // Every entry below "/" by its path ("/a", "/a/b.tvx").
  std::map<std::string, MemoryEntry> Snapshot() const;
  // Exchanges the two entries, as renameat2 with RENAME_EXCHANGE does; no link is followed in the
  // last names. Throws std::logic_error when either is missing.
  void Exchange(const std::string& first, const std::string& second);

  // By path, for tests only (a run lists and looks through folder handles): the names in a folder
  // (links followed), and an entry without following a final link.
  int ListFolder(const std::string& path, std::vector<std::string>& names);
  int Lstat(const std::string& path, FileInfo& info);

  std::unique_ptr<FileHandle> OpenRead(const std::string& path, int& code) override;
  std::unique_ptr<FileHandle> OpenWrite(const std::string& path, int& code) override;
  std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override;
  int Stat(const std::string& path, FileInfo& info) override;
  int RealPath(const std::string& path, std::string& resolved) override;

 private:
  struct Node;   // an entry: file, folder or link
  struct Place;  // where a path leads
  class Handle;
  class Folder;

  // Renames within one folder, or between the folders two places are in.
  int Move(const Place& source, const Place& target);
  // What `name` in the folder `folder` is, for the folder handle's calls.
  Place InFolder(Node& folder, const std::string& name) const;

  // Finds the entry `path` names; `followLast` follows a final link.
  Place Find(const std::string& path, bool followLast) const;
  // Find for an entry that must exist: its code says why there is none.
  int FindExisting(const std::string& path, bool followLast, Place& place) const;
  // A new entry where `place` found none, owned by its folder.
  Node& Make(const Place& place, MemoryEntry::Kind kind, std::uint32_t mode);
  // Takes the entry out of its folder; an open file lives on until its last handle closes.
  void Unlink(const Place& place);
  std::unique_ptr<FileHandle> Open(Node& file, bool write);
  void Closed(Node& file);
  timespec Tick();
  // Where `path` leads once the folders on its way are made; throws where that cannot be.
  Place PlaceForSetup(const std::string& path);

  mutable std::mutex mutex_;
  std::unique_ptr<Node> root_;
  // Files removed or replaced while open; dropped when their last handle closes.
  std::vector<std::unique_ptr<Node>> unlinked_;
  std::uint64_t nextInode_ = 2;
  timespec clock_{1262304000, 0};  // 2010-01-01
};

}  // namespace tvx::test
