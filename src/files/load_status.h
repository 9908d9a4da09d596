#pragma once
// The header line that begins every sheet file, and the status a load ends with.

#include <string_view>

namespace tvx {

enum LoadStatus : int {
  kLoaded = 0,        // the sheet is complete
  kNotSheetFile = 1,  // the first line does not begin with the signature
  kOtherLayout = 2,   // a sheet file of the layout this loader does not read
  kBroken = 3,        // any failure while loading, including a file that cannot be opened
};

// "TALVIR * СХЕМА-ФАЙЛ 2007-2010" in code page 1251, 29 bytes; its first 19 are the signature.
inline constexpr std::string_view kHeaderLiteral =
    "TALVIR * \xD1\xD5\xC5\xCC\xC0-\xD4\xC0\xC9\xCB 2007-2010";
inline constexpr std::string_view kSignature = kHeaderLiteral.substr(0, 19);
// Latin " A" after the header literal marks format A.
inline constexpr std::string_view kFormatAMarker = " A";

}  // namespace tvx
