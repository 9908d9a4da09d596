#pragma once
// Loading and saving a sheet by its path, for tests, benchmarks and fuzz targets that set up
// their files by name; the run itself opens every file through a folder handle.

#include <cstdint>
#include <string>

#include "base/file_system.h"
#include "base/text_measurer.h"
#include "files/load_status.h"
#include "sheet/sheet.h"

namespace tvx {

LoadStatus LoadA(FileSystem& files, const std::string& path, TextMeasurer& measurer, Sheet& sheet,
                 LoadDetails* details = nullptr, std::int64_t maxBytes = kAnySize);
LoadStatus LoadOld(FileSystem& files, const std::string& path, TextMeasurer& measurer, Sheet& sheet,
                   LoadDetails* details = nullptr, std::int64_t maxBytes = kAnySize);

// Creates or empties the file and writes the sheet; raises IoError on any failure. Nothing is
// forced to the disk.
void SaveA(FileSystem& files, const std::string& path, const Sheet& sheet);
void SaveOld(FileSystem& files, const std::string& path, const Sheet& sheet);

}  // namespace tvx
