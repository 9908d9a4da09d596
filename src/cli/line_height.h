#pragma once
// What a sheet whose record carries a given font record gets as its text line height, and which
// face gave it: the core of the command-line query.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/font.h"
#include "platform/font_measurer.h"

namespace tvx {

struct LineHeightReport {
  std::int32_t TextLineHeight = 0;  // the cell height plus 6
  tvx::Font Font;                   // the new font after the record was applied
  std::string Face;
  std::string File;
};

// Applies the font record (as it stands in a sheet record, e.g. `"Times New Roman",204,10,1,0`)
// to a new font and measures it. Raises what RecToFont raises for a malformed record, and
// IntegerOverflowError when the height plus 6 leaves the 32-bit range.
LineHeightReport MeasureLineHeight(std::string_view fontRecord, FontMeasurer& measurer);

}  // namespace tvx
