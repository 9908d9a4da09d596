/*
 * Checks the pixel cell height FontMeasurer gives for a font, along with the face and file it
 * reports. Heights come from fixed raster strikes or from outline metrics scaled to the requested
 * size, and the tests cover both as well as the fallback for unknown names. Further tests show
 * that style and charset leave the height alone and that one measurer can serve several threads at
 * once.
 */
#include "platform/font_measurer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tvx {
namespace {

// Charset comes last and defaults to 204, so a caller that wants another one has to spell out
// style and pitch too.
Font MakeFont(std::string name, std::int32_t height, std::uint8_t style = 0, std::uint8_t pitch = 0,
              std::uint8_t charset = 204) {
  Font font;
  font.Name = std::move(name);
  font.Height = height;
  font.Style = style;
  font.Pitch = pitch;
  font.Charset = charset;
  return font;
}

class FontMeasurerTest : public testing::Test {
 protected:
  FontMeasurer measurer_;
};

// For outline faces a negative height asks for an em of that many pixels, while a positive one
// asks for a cell and the em is worked out from it. The expected cell is the rounded ascent plus
// the rounded descent.
struct HeightCase {
  const char* name;
  std::int32_t height;
  std::uint8_t pitch;
  std::int32_t cell;
};

TEST_F(FontMeasurerTest, MeasuresTheWindowsCellHeight) {
  // Outline cells from units per em 2048 and Windows ascent/descent: Liberation Sans 1854/434,
  // Liberation Serif 1825/443, Liberation Mono 1705/615, Tahoma 2049/423, DejaVu Sans 1901/483.
  const HeightCase cases[] = {
      {"MS Sans Serif", -11, 0, 13},  // the default sheet font: its 13-pixel strike
      {"MS Sans Serif", -13, 0, 16},
      {"Courier", -13, 0, 13},
      {"System", -16, 0, 16},
      {"Arial", -11, 0, 12},            // 9.96 -> 10, 2.33 -> 2
      {"Arial", -13, 0, 15},            // 11.77 -> 12, 2.75 -> 3
      {"Arial", -16, 0, 17},            // 14.48 -> 14, 3.39 -> 3
      {"Arial", 13, 0, 14},             // em 12: 10.86 -> 11, 2.54 -> 3
      {"Arial", 33, 0, 32},             // em 30 would give 34: em 29, 26.25 -> 26, 6.15 -> 6
      {"Times New Roman", -13, 0, 15},  // 11.58 -> 12, 2.81 -> 3
      {"Times New Roman", -16, 0, 17},  // 14.26 -> 14, 3.46 -> 3
      {"Courier New", -16, 0, 18},      // 13.32 -> 13, 4.80 -> 5
      {"Tahoma", -11, 0, 13},           // 11.0 -> 11, 2.27 -> 2
      {"DejaVu Sans", -16, 0, 19},      // 14.85 -> 15, 3.77 -> 4
      {"Verdana", -11, 0, 13},          // 11.06 -> 11, 2.31 -> 2
      {"No Such Face", -16, 0, 17},     // Arial's
      {"No Such Face", -16, 2, 18},     // Courier New's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.name << " height " << c.height << " pitch " << int{c.pitch});
    EXPECT_EQ(measurer_.TextHeight(MakeFont(c.name, c.height, 0, c.pitch)), c.cell);
  }
}

TEST_F(FontMeasurerTest, StyleAndCharsetNeverChangeTheHeight) {
  for (const char* name : {"Arial", "Times New Roman", "Courier New", "Tahoma", "DejaVu Sans",
                           "Arial Narrow", "MS Sans Serif", "No Such Face"}) {
    for (std::int32_t height : {-8, -11, -13, -16, -21, -27, -37, -48, -96, 10, 13, 33, 50}) {
      // The reference is style 0 with charset 1. The loops compare it with styles 1 to 15, the
      // non-empty mixes of the four style bits, under four charsets.
      const std::int32_t plain = measurer_.TextHeight(MakeFont(name, height, 0, 0, 1));
      for (std::uint8_t style = 1; style < 16; ++style) {
        for (const std::uint8_t charset :
             {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{204}, std::uint8_t{238}}) {
          EXPECT_EQ(measurer_.TextHeight(MakeFont(name, height, style, 0, charset)), plain)
              << name << " height " << height << " style " << int{style} << " charset "
              << int{charset};
        }
      }
    }
  }
}

TEST_F(FontMeasurerTest, DescribeNamesTheFaceAndFileUsed) {
  const FontReport tahoma = measurer_.Describe(MakeFont("Tahoma", -11, Font::kBold));
  EXPECT_EQ(tahoma.CellHeight, 13);
  EXPECT_EQ(tahoma.Face, "Tahoma");
  EXPECT_TRUE(tahoma.File.ends_with("/tahomabd.ttf")) << tahoma.File;

  const FontReport fallback = measurer_.Describe(MakeFont("No Such Face", -13, 0, 2));
  EXPECT_EQ(fallback.CellHeight, 15);  // Liberation Mono at 13: 10.82 -> 11, 3.90 -> 4
  EXPECT_EQ(fallback.Face, "Liberation Mono");

  const FontReport raster = measurer_.Describe(Font{});
  EXPECT_EQ(raster.CellHeight, 13);
  EXPECT_EQ(raster.Face, "MS Sans Serif");
  EXPECT_EQ(raster.File, kBuiltInStrikes);
}

TEST_F(FontMeasurerTest, MeasuresAlikeFromSeveralThreads) {
  std::vector<Font> fonts;
  for (const char* name : {"Arial", "Tahoma", "MS Sans Serif", "Courier New", "Unknown"}) {
    for (std::int32_t height = -40; height <= 40; height += 3)
      fonts.push_back(MakeFont(name, height));
  }
  // A separate measurer supplies the expected values, so measurer_ has measured nothing when the
  // threads start and they meet on its first calls.
  FontMeasurer reference;
  std::vector<std::int32_t> expected;
  for (const Font& f : fonts)
    expected.push_back(reference.TextHeight(f));

  // Sized before the threads start: each thread appends to a vector of its own and the outer one
  // does not grow, so the captured references stay valid and the results need no lock.
  std::vector<std::vector<std::int32_t>> got(4);
  std::vector<std::thread> threads;
  for (auto& out : got) {
    threads.emplace_back([&] {
      for (const Font& f : fonts)
        out.push_back(measurer_.TextHeight(f));
    });
  }
  // The joins come before the comparison because they make the threads' writes visible here;
  // destroying a std::thread that is still joinable would also end the program.
  for (auto& t : threads)
    t.join();
  for (const auto& out : got)
    EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace tvx
