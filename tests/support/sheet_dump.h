#pragma once
// A sheet as text, field by field, for comparing two sheets in tests: every string, number,
// flag and font setting, and each link as "diagram:position" of its target.

#include <string>
#include <vector>

#include "sheet/sheet.h"

namespace tvx::test {

// The sheet's own fields, then each diagram followed by its elements in its Elements order.
// The fifth sheet string is left out when `withS5` is false.
std::string DumpSheet(const Sheet& sheet, bool withS5 = true);
// The sheet's Elements list as "diagram:position" entries.
std::vector<std::string> SheetOrder(const Sheet& sheet);
// "diagram:position" of an element, "-" for none.
std::string Where(const Element* element);

// Joins lines with CR LF after each.
std::string CrLfLines(const std::vector<std::string>& lines);

}  // namespace tvx::test
