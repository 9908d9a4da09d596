#pragma once
// Format A: every count and reference stands inside the records.

#include <string>

#include "files/load_status.h"
#include "sheet/context.h"
#include "sheet/sheet.h"

namespace tvx {

// Reads a format A file into the empty sheet; never raises. ctx.ReadA must be true.
LoadStatus LoadA(const std::string& path, tLt& sheet, Context& ctx);
// Creates or empties the file and writes the sheet; raises on any failure. ctx.WriteA must be
// true.
void SaveA(const std::string& path, const tLt& sheet, Context& ctx);

}  // namespace tvx
