#pragma once
// Reads the vertical numbers that the cell-height rule needs from an outline font file.

#include <optional>
#include <string>

#include "platform/posix/gdi_cell_height.h"

namespace tvx {

// Units per em and the OS/2 Windows ascent and descent of the face at faceIndex in the file (the
// hhea ascender and descender where the Windows values add up to 0). Nothing when the file cannot
// be read, is not an outline face, or gives numbers the rule cannot use.
std::optional<OutlineMetrics> ReadOutlineMetrics(const std::string& path, int faceIndex = 0);

}  // namespace tvx
