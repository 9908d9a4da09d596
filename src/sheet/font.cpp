/*
 * Scales integers with rounding, and turns a font into a five-item comma list and back. FontToRec
 * and RecToFont must keep the same item order, since fields are found by position alone.
 */
#include "sheet/font.h"

#include <cstdlib>

#include "sheet/comma_list.h"
#include "sheet/int_text.h"

namespace tvx {

std::int32_t MulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator) {
  if (denominator == 0)
    return -1;
  // Widened before multiplying, as two 32-bit factors can overflow 32 bits.
  const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  std::int64_t quotient = product / denominator;
  const std::int64_t remainder = product % denominator;
  // Round half away from zero: compare twice the remainder with the divisor.
  if (std::llabs(remainder) * 2 >= std::llabs(static_cast<std::int64_t>(denominator))) {
    // 5 * 1 / 2 has quotient 2 and remainder 1, so it becomes 3; -5 gives -3. The truncated
    // quotient may be 0, so the sign comes from the operands.
    quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
  }
  if (quotient > INT32_MAX || quotient < INT32_MIN)
    return -1;
  return static_cast<std::int32_t>(quotient);
}

void Font::SetName(std::string_view name) {
  Name.assign(name.substr(0, kMaxFontNameBytes));
}

std::string FontToRec(const Font& font) {
  ItemList items;
  items.Append(font.Name);
  items.Append(IntToText(font.Charset));
  items.Append(IntToText(font.Size()));
  items.Append(IntToText(font.Style));
  items.Append(IntToText(font.Pitch));
  return EncodeCommaList(items);
}

// A missing or malformed item throws with the earlier fields already changed.
void RecToFont(std::string_view record, Font& font) {
  ItemList items;
  DecodeCommaList(record, items);
  if (!items.Get(0).empty())
    font.SetName(items.Get(0));
  font.Charset = static_cast<std::uint8_t>(TextToInt(items.Get(1)));
  font.SetSize(TextToInt(items.Get(2)));
  font.Style = static_cast<std::uint8_t>(TextToInt(items.Get(3)));
  font.Pitch = static_cast<std::uint8_t>(TextToInt(items.Get(4)));
}

}  // namespace tvx
