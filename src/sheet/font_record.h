#pragma once
// The font as one item of the sheet record: a comma list of name, character set, size in points,
// style bits and pitch.

#include <string>
#include <string_view>

#include "base/font.h"

namespace tvx {

std::string FontToRec(const Font& font);
// Sets the fields item by item; a failing item leaves the earlier ones set, as the stored files
// expect of a record that breaks off.
void RecToFont(std::string_view record, Font& font);

}  // namespace tvx
