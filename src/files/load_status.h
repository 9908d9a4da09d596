#pragma once
// The header line that begins every sheet file, and how a load ends.

#include <cstdint>
#include <string_view>

#include "base/file_system.h"

namespace tvx {

enum LoadStatus : int {
  kLoaded = 0,        // the sheet is complete
  kNotSheetFile = 1,  // the first line lacks the signature: some other file with the extension
  kOtherLayout = 2,   // a sheet file already in the layout the run converts to
  kBroken = 3,        // the file breaks the layout's rules
  kTooBig = 4,        // larger than the load may take: not read at all
  kUnreadable = 5,    // the file could not be opened or read whole: LoadDetails::ReadCode says why
};

// No bound on the size of a file a load takes.
inline constexpr std::int64_t kAnySize = INT64_MAX;

// What a load learnt about the file besides its status.
struct LoadDetails {
  int OpenCode = 0;  // why the file could not be opened (os_codes.h), 0 when it was
  FileInfo Source;   // the file as it was opened, from its descriptor
  int ReadCode = 0;  // kUnreadable: why the file could not be opened or read (os_codes.h)
};

// "TALVIR * СХЕМА-ФАЙЛ 2007-2010" in code page 1251, 29 bytes. The editor recognises its files by
// the first 19 bytes, so the year range may differ.
inline constexpr std::string_view kHeaderLiteral =
    "TALVIR * \xD1\xD5\xC5\xCC\xC0-\xD4\xC0\xC9\xCB 2007-2010";
inline constexpr std::string_view kSignature = kHeaderLiteral.substr(0, 19);
// A header line ending in Latin " A" marks format A; anything else is the old layout.
inline constexpr std::string_view kFormatAMarker = " A";

}  // namespace tvx
