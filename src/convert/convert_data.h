#pragma once
// The old-to-A data adjustment: tLt::ConvertData (declared with the sheet) and its row helper.

#include <cstdint>

#include "sheet/sheet.h"

namespace tvx {

// Sets Y along the element's whole row: itself and rightwards, then leftwards from its left
// neighbour. A row that closes into a loop raises LoopedRowError.
void SetRowY(tEl& element, std::int32_t y);

}  // namespace tvx
