#include "convert/convert_data.h"

namespace tvx {

// Placeholder until the adjustment passes land: a sheet passes unchanged.
void tLt::ConvertData(const std::string&, Context&) {}

void SetRowY(tEl& element, std::int32_t y) {
  element.Y = y;
}

}  // namespace tvx
