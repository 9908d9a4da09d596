/*
 * Opens a path through the given file system and moves the handle into the TextFile.
 */
#include "support/text_file_by_path.h"

#include <memory>
#include <utility>

namespace tvx {

void OpenRead(TextFile& file, FileSystem& files, const std::string& path) {
  int code = 0;
  std::unique_ptr<FileHandle> handle = files.OpenRead(path, code);
  // A null handle is passed on unchecked, with the code beside it.
  file.OpenRead(std::move(handle), code);
}

void OpenWrite(TextFile& file, FileSystem& files, const std::string& path) {
  int code = 0;
  std::unique_ptr<FileHandle> handle = files.OpenWrite(path, code);
  file.OpenWrite(std::move(handle), code);
}

}  // namespace tvx
