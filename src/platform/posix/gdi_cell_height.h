#pragma once
// How the Windows font mapper turns a font height into a cell height (ascent plus descent), for
// outline faces from three numbers of the face and for the bitmap faces from their strikes. Pure
// arithmetic: no font file is read here.

#include <cstdint>
#include <span>
#include <string_view>

namespace tvx {

// The vertical numbers of an outline face: units per em and the OS/2 Windows ascent and descent
// (the hhea values where those two add up to 0).
struct OutlineMetrics {
  std::int32_t UnitsPerEm = 0;
  std::int32_t WinAscent = 0;
  std::int32_t WinDescent = 0;

  bool IsUsable() const {
    return UnitsPerEm > 0 && WinAscent >= 0 && WinDescent >= 0 && WinAscent + WinDescent > 0;
  }
  bool operator==(const OutlineMetrics&) const = default;
};

// A font height of 0 asks the mapper for its default, a cell of this many pixels.
inline constexpr std::int32_t kDefaultCellHeight = 16;

// The em size in pixels that a height asks for: -height for a negative height (a character
// height); for a positive height (a cell height) the nearest em whose cell is not taller, give or
// take the rounding of the cell itself. Never below 1.
std::int64_t PixelsPerEm(const OutlineMetrics& metrics, std::int32_t height);

// Ascent and descent scaled to the em size and rounded each on its own, added. Saturates at the
// largest 32-bit value for heights no screen font reaches.
std::int32_t OutlineCellHeight(const OutlineMetrics& metrics, std::int32_t height);

// One bitmap size of a raster face.
struct RasterStrike {
  std::int32_t CellHeight;
  std::int32_t Ascent;
  std::int32_t InternalLeading;
};

struct RasterFace {
  std::string_view Name;
  std::span<const RasterStrike> Strikes;
};

// The raster faces of a Windows system with their strikes; null for any other name. Names compare
// without regard to ASCII letter case.
const RasterFace* FindRasterFace(std::string_view name);

// The index of the strike the mapper picks for a height: the largest one that fits, or the
// smallest one when none fits.
std::size_t ChooseRasterStrike(std::span<const RasterStrike> strikes, std::int32_t height);

// The cell height of the chosen strike after whole-number scaling towards the height asked for.
std::int32_t RasterCellHeight(std::span<const RasterStrike> strikes, std::int32_t height);

}  // namespace tvx
