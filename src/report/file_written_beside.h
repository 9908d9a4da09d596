#pragma once
// A file for the user (a picture, a report) written under a hidden name beside its place, in
// pieces as they come, and renamed into its place only once whole: the name the user opens never
// holds half a file, and a run that fails or is stopped leaves the old file, if any, as it was.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tvx {

class FileSystem;
class FolderHandle;
class FileHandle;

class FileWrittenBeside {
 public:
  // Creates the hidden file beside `path`; raises IoError when its folder cannot be opened or the
  // file cannot be made.
  FileWrittenBeside(FileSystem& files, const std::string& path);
  // Removes the hidden file unless Commit succeeded.
  ~FileWrittenBeside();
  FileWrittenBeside(const FileWrittenBeside&) = delete;
  FileWrittenBeside& operator=(const FileWrittenBeside&) = delete;

  // Buffered; raises IoError when the file cannot be written.
  void Write(std::string_view text);
  // Flushes, forces the file to the disk, closes it and renames it into its place; raises IoError.
  void Commit();
  const std::string& Path() const { return path_; }

 private:
  void Flush();

  std::string path_;
  std::string name_;
  std::string hidden_;
  std::unique_ptr<FolderHandle> folder_;
  std::unique_ptr<FileHandle> file_;
  std::string buffer_;
  bool committed_ = false;
};

}  // namespace tvx
