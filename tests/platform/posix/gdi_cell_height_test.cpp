#include "platform/posix/gdi_cell_height.h"

#include <gtest/gtest.h>

#include <limits>

namespace tvx {
namespace {

// Units per em and Windows ascent and descent as the font files carry them.
constexpr OutlineMetrics kArial{2048, 1854, 434};
constexpr OutlineMetrics kDejaVuSans{2048, 1901, 483};
constexpr OutlineMetrics kTahoma{2048, 2049, 423};

struct OutlineCase {
  const char* face;
  OutlineMetrics metrics;
  std::int32_t height;
  std::int64_t ppem;
  std::int32_t cell;
};

TEST(GdiCellHeightTest, OutlineFacesScaleAscentAndDescentEachRounded) {
  const OutlineCase cases[] = {
      // Character heights: the em is the height asked for.
      {"Arial", kArial, -11, 11, 12},  // 9.96 -> 10, 2.33 -> 2; rounding outwards would give 13
      {"Arial", kArial, -13, 13, 15},  // 11.77 -> 12, 2.75 -> 3
      {"Arial", kArial, -16, 16, 17},
      {"DejaVu Sans", kDejaVuSans, -16, 16, 19},
      {"Tahoma", kTahoma, -11, 11, 13},
      {"Arial", kArial, -1, 1, 1},
      // Cell heights: the nearest em, one less when its cell would come out taller.
      {"Arial", kArial, 13, 12, 14},  // 2048*13/2288 = 11.6 -> 12; its cell 13.4 -> 13 fits
      {"Arial", kArial, 33, 29, 32},  // 29.5 -> 30, but 30 gives a cell of 33.5 -> 34: step down
      {"Arial", kArial, 16, 14, 16},
      {"Arial", kArial, 1, 1, 1},
      {"DejaVu Sans", kDejaVuSans, 19, 16, 19},
      // Height 0 asks for the default cell of 16.
      {"Arial", kArial, 0, 14, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.face << " height " << c.height);
    EXPECT_EQ(PixelsPerEm(c.metrics, c.height), c.ppem);
    EXPECT_EQ(OutlineCellHeight(c.metrics, c.height), c.cell);
  }
}

TEST(GdiCellHeightTest, PositiveHeightsGiveACellWithinOnePixel) {
  for (const OutlineMetrics& m : {kArial, kDejaVuSans, kTahoma}) {
    for (std::int32_t h = 2; h <= 400; ++h) {
      const std::int32_t cell = OutlineCellHeight(m, h);
      EXPECT_LE(std::abs(cell - h), 1) << "height " << h << " ascent " << m.WinAscent;
    }
  }
}

TEST(GdiCellHeightTest, ExtremeHeightsStayInRange) {
  const std::int32_t max = std::numeric_limits<std::int32_t>::max();
  const std::int32_t min = std::numeric_limits<std::int32_t>::min();
  // 2^31 pixels per em make a cell beyond 32 bits: it saturates, and adding 6 then overflows.
  EXPECT_EQ(PixelsPerEm(kArial, min), std::int64_t{1} << 31);
  EXPECT_EQ(OutlineCellHeight(kArial, min), max);
  const std::int32_t huge = OutlineCellHeight(kArial, max);
  EXPECT_GE(huge, max - 1);
  // A face with more ascent and descent than units asks for less than one pixel; it gets one.
  EXPECT_EQ(PixelsPerEm(OutlineMetrics{1000, 2000, 600}, 1), 1);
}

TEST(GdiCellHeightTest, RasterFacesAreFoundByNameInAnyLetterCase) {
  ASSERT_NE(FindRasterFace("MS Sans Serif"), nullptr);
  EXPECT_EQ(FindRasterFace("ms sans serif"), FindRasterFace("MS Sans Serif"));
  EXPECT_EQ(FindRasterFace("COURIER")->Strikes.size(), 3u);
  EXPECT_EQ(FindRasterFace("System")->Strikes.size(), 1u);
  EXPECT_EQ(FindRasterFace("MS Sans Serif")->Strikes.size(), 6u);
  EXPECT_EQ(FindRasterFace("MS Sans Serif "), nullptr);
  EXPECT_EQ(FindRasterFace("Courier New"), nullptr);
  EXPECT_EQ(FindRasterFace("Arial"), nullptr);
  EXPECT_EQ(FindRasterFace(""), nullptr);
}

struct RasterCase {
  const char* face;
  std::int32_t height;
  std::int32_t strikeCell;
  std::int32_t cell;
};

TEST(GdiCellHeightTest, RasterStrikeChoiceAndScaling) {
  const RasterCase cases[] = {
      // MS Sans Serif, character heights: the largest strike whose cell less leading fits.
      {"MS Sans Serif", -11, 13, 13},  // 8 points, the default sheet font
      {"MS Sans Serif", -13, 16, 16},  // 10 points
      {"MS Sans Serif", -12, 13, 13},
      {"MS Sans Serif", -16, 20, 20},
      {"MS Sans Serif", -32, 37, 37},
      {"MS Sans Serif", -8, 13, 13},     // every strike too big: the smallest, not scaled down
      {"MS Sans Serif", -64, 37, 74},    // 64 + 5 = 69; twice 37 overshoots by 5 <= 8
      {"MS Sans Serif", -60, 37, 37},    // 65: twice 37 overshoots by 9 > 8
      {"MS Sans Serif", -100, 37, 111},  // 105: three times overshoots by 6 <= 9
      {"MS Sans Serif", -120, 37, 111},  // 125: four times overshoots by 23 > 9: three
      // Cell heights.
      {"MS Sans Serif", 13, 13, 13},
      {"MS Sans Serif", 15, 13, 13},  // twice 13 overshoots 15 by 11 > 2
      {"MS Sans Serif", 24, 24, 24},
      {"MS Sans Serif", 28, 24, 24},
      {"MS Sans Serif", 80, 37, 74},  // three times overshoots by 31 > 9: twice
      {"MS Sans Serif", 1, 13, 13},
      {"MS Sans Serif", 0, 16, 16},  // the default cell height
      {"Courier", -13, 13, 13},      // no leading: the cell is the character height
      {"Courier", -14, 13, 13},
      {"Courier", -16, 16, 16},
      {"Courier", -20, 20, 20},
      {"Courier", -40, 20, 40},
      {"System", -11, 16, 16},
      {"System", -13, 16, 16},
      {"System", -30, 16, 32},  // 33: three times overshoots by 15 > 4: twice
      {"System", 32, 16, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.face << " height " << c.height);
    const RasterFace* face = FindRasterFace(c.face);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->Strikes[ChooseRasterStrike(face->Strikes, c.height)].CellHeight, c.strikeCell);
    EXPECT_EQ(RasterCellHeight(face->Strikes, c.height), c.cell);
  }
}

TEST(GdiCellHeightTest, RasterExtremeHeightsStayInRange) {
  const RasterFace* face = FindRasterFace("MS Sans Serif");
  // 2^31 + 5 wants 58040099 times 37, 10 too many (> 9): one time less.
  EXPECT_EQ(RasterCellHeight(face->Strikes, std::numeric_limits<std::int32_t>::min()),
            58040098 * 37);
  EXPECT_EQ(RasterCellHeight(face->Strikes, std::numeric_limits<std::int32_t>::max()),
            58040098 * 37);
}

}  // namespace
}  // namespace tvx
