/*
 * Keeps each file as one string in a map keyed by its exact path, and hands out handles that point
 * straight at that string, not at a copy. Bytes written through a handle are therefore visible to
 * Get, Stat and later reads at once, with no sync or close needed. The map leaves its strings in
 * place while other paths are added or removed, so a handle stays usable until its own path is
 * removed or the file system is destroyed.
 */
#include "memory_file_system.h"

#include <algorithm>
#include <cstring>

#include "base/os_codes.h"

namespace tvx::fuzz {

namespace {

class MemoryFile final : public FileHandle {
 public:
  explicit MemoryFile(std::string* bytes) : bytes_(bytes) {}
  int Read(char* data, std::size_t size, std::size_t& got) override {
    // Clamped to what is left: a 10-byte file read 4 bytes at a time gives 4, 4, 2 and then 0,
    // which reports the end of the file with a success code.
    got = std::min(size, bytes_->size() - pos_);
    if (got > 0)
      std::memcpy(data, bytes_->data() + pos_, got);
    pos_ += got;
    return oscode::kOk;
  }
  int Write(const char* data, std::size_t size) override {
    bytes_->append(data, size);
    return oscode::kOk;
  }
  int Sync() override { return oscode::kOk; }
  int Close() override { return oscode::kOk; }

 private:
  std::string* bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

const std::string* MemoryFileSystem::Get(const std::string& path) const {
  const auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

std::unique_ptr<FileHandle> MemoryFileSystem::OpenRead(const std::string& path, int& code) {
  const auto it = files_.find(path);
  if (it == files_.end()) {
    code = oscode::kFileNotFound;
    return nullptr;
  }
  code = oscode::kOk;
  return std::make_unique<MemoryFile>(&it->second);
}

std::unique_ptr<FileHandle> MemoryFileSystem::OpenWrite(const std::string& path, int& code) {
  // Indexing adds an empty entry for a new path and clear() empties an existing one, so both cases
  // start from zero bytes.
  std::string& bytes = files_[path];
  bytes.clear();
  code = oscode::kOk;
  return std::make_unique<MemoryFile>(&bytes);
}

std::unique_ptr<FileHandle> MemoryFileSystem::CreateNew(const std::string& path, std::uint32_t,
                                                        int& code) {
  // Must come before OpenWrite, which would empty the existing file.
  if (files_.count(path) != 0) {
    code = oscode::kFileExists;
    return nullptr;
  }
  return OpenWrite(path, code);
}

int MemoryFileSystem::ListFolder(const std::string&, std::vector<std::string>&) {
  return oscode::kOther;
}

int MemoryFileSystem::Stat(const std::string& path, FileInfo& info) {
  const std::string* bytes = Get(path);
  if (bytes == nullptr)
    return oscode::kFileNotFound;
  info = FileInfo{};
  info.Size = static_cast<std::int64_t>(bytes->size());
  return oscode::kOk;
}

int MemoryFileSystem::Lstat(const std::string& path, FileInfo& info) {
  return Stat(path, info);
}

int MemoryFileSystem::RealPath(const std::string& path, std::string& resolved) {
  resolved = path;
  return oscode::kOk;
}

int MemoryFileSystem::Rename(const std::string&, const std::string&) {
  return oscode::kOther;
}
int MemoryFileSystem::Remove(const std::string& path) {
  return files_.erase(path) != 0 ? oscode::kOk : oscode::kFileNotFound;
}
int MemoryFileSystem::SetMode(const std::string&, std::uint32_t) {
  return oscode::kOther;
}
int MemoryFileSystem::SetOwner(const std::string&, std::uint32_t, std::uint32_t) {
  return oscode::kOther;
}
int MemoryFileSystem::SetTimes(const std::string&, const timespec&, const timespec&) {
  return oscode::kOther;
}
int MemoryFileSystem::SyncFolder(const std::string&) {
  return oscode::kOk;
}

}  // namespace tvx::fuzz
