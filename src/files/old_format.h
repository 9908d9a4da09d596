#pragma once
// The old layout: numbers of each diagram and element as plain integers at the start of its line.

#include <string>

#include "files/load_status.h"
#include "sheet/context.h"
#include "sheet/sheet.h"

namespace tvx {

// Reads an old-layout file into the empty sheet and runs the data adjustment; never raises.
// ctx.ReadA must be false.
LoadStatus LoadOld(const std::string& path, tLt& sheet, Context& ctx);
// Creates or empties the file and writes the sheet; raises on any failure. ctx.WriteA must be
// false.
void SaveOld(const std::string& path, const tLt& sheet, Context& ctx);

}  // namespace tvx
