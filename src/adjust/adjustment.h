#pragma once
// Format A lays out some element geometry and some element texts by other rules than the old
// layout, so a sheet read in the old layout is adjusted before it is written as format A. The
// way back does not undo it.

#include <cstdint>
#include <string>

#include "adjust/adjustment_changes.h"
#include "sheet/sheet.h"

namespace tvx {

// Runs the four passes over a freshly loaded old-layout sheet, whose TextLineHeight is measured.
// Returns the letters of the passes that changed something, in order ("ABCD" at most; "" when
// the sheet needed nothing). Raises on a sheet it cannot adjust (a looped row, an overflow, a
// text assembly without its items), which then counts as broken. A recorder, when given, gets
// every change as it is made; without one nothing is recorded.
std::string AdjustForFormatA(Sheet& sheet, AdjustmentRecorder* recorder = nullptr);

// Sets Y along the element's whole row: itself and rightwards, then leftwards from its left
// neighbour. A row that closes into a loop raises LoopedRowError and changes nothing.
void SetRowY(Element& element, std::int32_t y, AdjustmentRecorder* recorder = nullptr);

}  // namespace tvx
