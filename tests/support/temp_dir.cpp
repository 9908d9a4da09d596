#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace tvx::test {

namespace fs = std::filesystem;

namespace {

// Paths are UTF-8 in the tests as in the program; a narrow path means the ANSI code page to the
// Windows library, so it is handed over as UTF-8 explicitly.
fs::path Native(const std::string& path) {
  return fs::path(std::u8string(path.begin(), path.end()));
}

}  // namespace

#ifdef _WIN32
// No mkdtemp on Windows: a random name, created exclusively, tried until one is free.
TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path = fs::temp_directory_path() / ("tvx-test-" + std::to_string(random()));
    if (fs::create_directory(path)) {
      const std::u8string utf8 = path.u8string();
      path_.assign(utf8.begin(), utf8.end());
      return;
    }
  }
  throw std::runtime_error("no free name for a temporary folder");
}
#else
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tvx-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  // Folders a test made unreadable must not keep their contents from removal.
  for (auto it = fs::recursive_directory_iterator(Native(path_), ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(Native(path_), ec);
}

std::string TempDir::Join(const std::string& relative) const {
  return path_ + "/" + relative;
}

std::string TempDir::Write(const std::string& relative, const std::string& bytes) const {
  const std::string path = Join(relative);
  fs::create_directories(Native(path).parent_path());
  WriteFileBytes(path, bytes);
  return path;
}

std::string TempDir::Read(const std::string& relative) const {
  return ReadFileBytes(Join(relative));
}

std::string TempDir::MakeFolder(const std::string& relative) const {
  const std::string path = Join(relative);
  fs::create_directories(Native(path));
  return path;
}

std::string TempDir::CopyTree(const std::string& source, const std::string& relative) const {
  const std::string path = Join(relative);
  fs::create_directories(Native(path));
  fs::copy(Native(source), Native(path),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  return path;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(Native(path), std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tvx::test
