#pragma once
// Files held in memory for a sheet's round trip through the processor: a small sheet is read
// whole first and written whole afterwards, so that waiting for the file system, which on a file
// server is most of the work, happens outside the few jobs that may hold a sheet at a time.

#include <cstddef>
#include <string>

#include "base/file_system.h"
#include "base/os_codes.h"

namespace tvx {

// The bytes of a file read whole, for a loader: reads them back, and tells the file as it was
// opened; a read that failed fails again at the first read.
class ReadFile final : public FileHandle {
 public:
  ReadFile(std::string bytes, const FileInfo& opened, int readCode)
      : bytes_(std::move(bytes)), opened_(opened), readCode_(readCode) {}

  int Read(char* data, std::size_t size, std::size_t& got) override;
  int Write(const char*, std::size_t) override { return kRefused; }
  int Sync() override { return 0; }
  int Close() override { return 0; }
  int Stat(FileInfo& info) override {
    info = opened_;
    return 0;
  }
  int SetOwner(std::uint32_t, std::uint32_t) override { return kRefused; }
  int SetMode(std::uint32_t) override { return kRefused; }
  int SetTimes(const timespec&, const timespec&) override { return kRefused; }
  int CopyAccessFrom(FileHandle&) override { return kRefused; }

 private:
  static constexpr int kRefused = oscode::kAccessDenied;  // it is for reading only
  std::string bytes_;
  std::size_t at_ = 0;
  FileInfo opened_;
  int readCode_;
};

// Gathers what a saver writes, for the new file to take in one piece later.
class GatheredFile final : public FileHandle {
 public:
  int Read(char*, std::size_t, std::size_t& got) override {
    got = 0;
    return kRefused;
  }
  int Write(const char* data, std::size_t size) override {
    bytes_.append(data, size);
    return 0;
  }
  int Sync() override { return 0; }
  int Close() override { return 0; }
  int Stat(FileInfo& info) override {
    info = FileInfo{};
    info.IsRegular = true;
    info.Size = static_cast<std::int64_t>(bytes_.size());
    return 0;
  }
  int SetOwner(std::uint32_t, std::uint32_t) override { return kRefused; }
  int SetMode(std::uint32_t) override { return kRefused; }
  int SetTimes(const timespec&, const timespec&) override { return kRefused; }
  int CopyAccessFrom(FileHandle&) override { return kRefused; }

  std::string Take() { return std::move(bytes_); }

 private:
  static constexpr int kRefused = oscode::kAccessDenied;
  std::string bytes_;
};

// Reads the whole file, `size` bytes as it was opened, into `bytes`; the code of a failed read.
int ReadWhole(FileHandle& file, std::int64_t size, std::string& bytes);

}  // namespace tvx
