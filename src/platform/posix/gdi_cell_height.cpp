#include "platform/posix/gdi_cell_height.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace tvx {
namespace {

// FT_DivFix and FT_MulFix do the 16.16 scaling exactly as the Windows rasteriser rounds it.
// FT_DivFix works on the 64-bit long of this platform; FT_MulFix takes 32-bit operands, so
// beyond them (ems of some 67 million pixels) its formula is carried on in 64 bits.
static_assert(sizeof(FT_Long) == 8, "FT_Long must hold 64 bits");

bool FitsInt32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

std::int64_t MulFix(std::int64_t a, std::int64_t b) {
  if (FitsInt32(a) && FitsInt32(b))
    return FT_MulFix(a, b);
  const std::int64_t ab = a * b;  // both non-negative here, and far below 2^63
  return (ab + 0x8000 - (ab < 0 ? 1 : 0)) >> 16;
}

// A height of 0 means the mapper's default cell height.
std::int64_t EffectiveHeight(std::int32_t height) {
  return height == 0 ? kDefaultCellHeight : static_cast<std::int64_t>(height);
}

// round(numerator / denominator), half up, for a positive denominator and numerator >= 0.
std::int64_t RoundedRatio(std::int64_t numerator, std::int64_t denominator) {
  return (2 * numerator + denominator) / (2 * denominator);
}

std::int32_t Saturate(std::int64_t value) {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

constexpr std::array<RasterStrike, 6> kMsSansSerifStrikes{{
    {13, 11, 2},
    {16, 13, 3},
    {20, 16, 4},
    {24, 19, 6},
    {29, 23, 5},
    {37, 29, 5},
}};
constexpr std::array<RasterStrike, 3> kCourierStrikes{{
    {13, 11, 0},
    {16, 13, 0},
    {20, 16, 0},
}};
constexpr std::array<RasterStrike, 1> kSystemStrikes{{
    {16, 13, 3},
}};
constexpr std::array<RasterFace, 3> kRasterFaces{{
    {"MS Sans Serif", kMsSansSerifStrikes},
    {"Courier", kCourierStrikes},
    {"System", kSystemStrikes},
}};

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

}  // namespace

std::int64_t PixelsPerEm(const OutlineMetrics& metrics, std::int32_t height) {
  const std::int64_t h = EffectiveHeight(height);
  if (h < 0)
    return -h;
  const std::int64_t units = metrics.UnitsPerEm;
  const std::int64_t cell = static_cast<std::int64_t>(metrics.WinAscent) + metrics.WinDescent;
  std::int64_t ppem = RoundedRatio(units * h, cell);
  // The rounded em may give a cell taller than asked for; then the mapper takes one pixel less.
  if (ppem > 1 && RoundedRatio(ppem * cell, units) > h)
    --ppem;
  return std::max<std::int64_t>(ppem, 1);
}

std::int32_t OutlineCellHeight(const OutlineMetrics& metrics, std::int32_t height) {
  const FT_Long ppem = PixelsPerEm(metrics, height);
  const FT_Fixed scale = FT_DivFix(ppem, metrics.UnitsPerEm);
  return Saturate(MulFix(metrics.WinAscent, scale) + MulFix(metrics.WinDescent, scale));
}

const RasterFace* FindRasterFace(std::string_view name) {
  for (const RasterFace& face : kRasterFaces) {
    if (EqualIgnoringAsciiCase(face.Name, name))
      return &face;
  }
  return nullptr;
}

std::size_t ChooseRasterStrike(std::span<const RasterStrike> strikes, std::int32_t height) {
  const std::int64_t h = EffectiveHeight(height);
  std::size_t best = 0;
  std::int64_t bestDiff = 0;
  for (std::size_t i = 0; i < strikes.size(); ++i) {
    const RasterStrike& s = strikes[i];
    // A cell height compares with the cell, a character height with the cell less its leading.
    const std::int64_t diff = h > 0 ? h - s.CellHeight : -h - (s.CellHeight - s.InternalLeading);
    const bool better = i == 0 || (diff >= 0 && (bestDiff < 0 || diff < bestDiff)) ||
                        (diff < 0 && bestDiff < 0 && diff > bestDiff);
    if (better) {
      best = i;
      bestDiff = diff;
    }
  }
  return best;
}

std::int32_t RasterCellHeight(std::span<const RasterStrike> strikes, std::int32_t height) {
  const RasterStrike& strike = strikes[ChooseRasterStrike(strikes, height)];
  const std::int64_t h = EffectiveHeight(height);
  const std::int64_t want = h > 0 ? h : -h + strike.InternalLeading;
  const std::int64_t cell = strike.CellHeight;
  std::int64_t scale = (want + cell - 1) / cell;
  // Scaling up overshoots by at most a quarter of the strike, a little less when doubling.
  if ((scale > 2 && scale * cell - want > cell / 4) ||
      (scale == 2 && 2 * cell - want > cell / 4 - 1)) {
    --scale;
  }
  return Saturate(std::max<std::int64_t>(scale, 1) * cell);
}

}  // namespace tvx
