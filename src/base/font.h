#pragma once
// A font description as Windows keeps it: face name, character set, height in pixels (negative
// for a character height), style bits and pitch. Sheets carry one; the measurers take one.

#include <cstdint>
#include <string>
#include <string_view>

namespace tvx {

// Pixels per inch of every font: fixed, so that a file converts the same on every machine.
inline constexpr std::int32_t kPixelsPerInch = 96;
inline constexpr std::size_t kMaxFontNameBytes = 31;

// 32x32/32 with the product in 64 bits, rounded half away from zero; -1 on overflow or for a
// zero divisor.
std::int32_t MulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator);

// Negation that wraps at the ends of the range, as the platform's own does: INT32_MIN stays.
constexpr std::int32_t WrappingNegate(std::int32_t value) {
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
}

struct Font {
  enum StyleBits : std::uint8_t { kBold = 1, kItalic = 2, kUnderline = 4, kStrikeOut = 8 };
  enum PitchValue : std::uint8_t { kDefaultPitch = 0, kVariablePitch = 1, kFixedPitch = 2 };

  std::string Name = "MS Sans Serif";
  std::uint8_t Charset = 1;
  std::int32_t Height = -11;  // 8 points at 96 pixels per inch
  std::uint8_t Style = 0;
  std::uint8_t Pitch = 0;
  std::int32_t PixelsPerInch = kPixelsPerInch;

  std::int32_t Size() const { return WrappingNegate(MulDiv(Height, 72, PixelsPerInch)); }
  void SetSize(std::int32_t points) { Height = WrappingNegate(MulDiv(points, PixelsPerInch, 72)); }
  // Keeps the first 31 bytes.
  void SetName(std::string_view name);

  bool operator==(const Font&) const = default;
};

}  // namespace tvx
