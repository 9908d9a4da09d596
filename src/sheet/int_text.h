#pragma once
// Integer text: the decimal form of a 32-bit integer, and the forms accepted when reading one.

#include <cstdint>
#include <string>
#include <string_view>

namespace tvx {

std::string IntToText(std::int32_t value);
// Raises IntegerTextError for anything but: blanks, one optional sign, then decimal digits or a
// hexadecimal prefix ($, x, X, 0x, 0X) with up to 8 significant hex digits, and nothing after.
std::int32_t TextToInt(std::string_view text);
// The same without raising: false for a malformed text.
bool TryTextToInt(std::string_view text, std::int32_t& value);

}  // namespace tvx
