/*
 * Scales whole numbers through a 64-bit product and cuts font names to a byte limit.
 */
#include "base/font.h"

#include <cstdlib>

namespace tvx {

std::int32_t MulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator) {
  if (denominator == 0)
    return -1;
  const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  std::int64_t quotient = product / denominator;
  const std::int64_t remainder = product % denominator;
  // Round half away from zero: compare twice the remainder with the divisor.
  if (std::llabs(remainder) * 2 >= std::llabs(static_cast<std::int64_t>(denominator))) {
    // Division cuts towards zero, so the step goes away from it: 8 * 96 / 72 is 10 remainder 48,
    // and 96 >= 72 makes it 11.
    quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
  }
  if (quotient > INT32_MAX || quotient < INT32_MIN)
    return -1;
  return static_cast<std::int32_t>(quotient);
}

void Font::SetName(std::string_view name) {
  Name.assign(name.substr(0, kMaxFontNameBytes));
}

}  // namespace tvx
