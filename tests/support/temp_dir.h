#pragma once
// A temporary folder for one test, removed with everything in it when the test ends, and helpers
// that write and read whole files as bytes.

#include <string>

namespace tvx::test {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  // The folder's path, without a trailing "/".
  const std::string& Path() const { return path_; }
  // Path() + "/" + relative.
  std::string Join(const std::string& relative) const;

  // Writes the bytes as the file at `relative`, creating the folders on the way; returns its path.
  std::string Write(const std::string& relative, const std::string& bytes) const;
  std::string Read(const std::string& relative) const;
  // Creates the folder at `relative` with its parents; returns its path.
  std::string MakeFolder(const std::string& relative) const;
  // Copies the tree at `source` (a fixture folder) to `relative`; returns the copy's path.
  std::string CopyTree(const std::string& source, const std::string& relative) const;

 private:
  std::string path_;
};

// Whole files as bytes; a failure throws std::runtime_error.
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);

}  // namespace tvx::test
