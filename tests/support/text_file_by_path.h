#pragma once
// Opening a TextFile by its path, for tests that set up their files by name; the sheet files are
// read through handles the run opened beneath its folders.

#include <string>

#include "base/file_system.h"
#include "files/text_file.h"

namespace tvx {

// Opens `path` through `files` and reads it; a failed open leaves its code pending in `file`.
void OpenRead(TextFile& file, FileSystem& files, const std::string& path);
// Creates `path` through `files`, or empties it, and writes it; a failed open leaves its code
// pending in `file`.
void OpenWrite(TextFile& file, FileSystem& files, const std::string& path);

}  // namespace tvx
