#include "cli/line_height.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "sheet/font_record.h"

namespace tvx {
namespace {

class LineHeightTest : public testing::Test {
 protected:
  FontMeasurer measurer_;
};

TEST_F(LineHeightTest, AddsSixToTheCellHeightOfTheRecordFont) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"\"MS Sans Serif\",1,8,0,0", 19},  // the font of a new sheet: the 13-pixel strike
      {",1,8,0,0", 19},                   // an empty name keeps the new font's
      {"\"MS Sans Serif\",204,10,0,0", 22},
      {"\"Times New Roman\",204,10,1,0", 21},
      {"Arial,204,12,2,0", 23},
      {"Arial,204,-13,0,0", 23},  // a negative size asks for a cell of 17: em 15, 14+3
      {"Tahoma,204,8,0,0", 19},
      {"\"Courier New\",204,12,0,0", 24},
      {"Nowhere,204,12,0,2", 24},  // fixed pitch: Courier New's
      {"Nowhere,204,12,0,1", 23},  // Arial's
      {"Arial,204,10,0,0,extra,items", 21},
  };
  for (const auto& [record, expected] : cases) {
    EXPECT_EQ(MeasureLineHeight(record, measurer_).TextLineHeight, expected) << record;
  }
}

TEST_F(LineHeightTest, ReportsTheFontAndTheFaceUsed) {
  const LineHeightReport report = MeasureLineHeight("\"Times New Roman\",204,10,1,0", measurer_);
  EXPECT_EQ(report.Font.Name, "Times New Roman");
  EXPECT_EQ(report.Font.Height, -13);
  EXPECT_EQ(report.Font.Style, Font::kBold);
  EXPECT_EQ(report.Face, "Liberation Serif");
  EXPECT_TRUE(report.File.ends_with("/LiberationSerif-Bold.ttf")) << report.File;
}

TEST_F(LineHeightTest, MeasuresTheNameCutTo31Bytes) {
  const std::string name40 = "Courier New Courier New Courier New Cour";
  ASSERT_EQ(name40.size(), 40u);
  const LineHeightReport report = MeasureLineHeight("\"" + name40 + "\",204,12,0,2", measurer_);
  EXPECT_EQ(report.Font.Name, name40.substr(0, 31));
  EXPECT_EQ(report.Face, "Liberation Mono");  // an unknown face of fixed pitch
  EXPECT_EQ(report.TextLineHeight, 24);
}

TEST_F(LineHeightTest, RaisesForABrokenRecordOrAnUnmeasurableHeight) {
  EXPECT_THROW(MeasureLineHeight("Arial,204,10,0", measurer_), FontRecordError);
  EXPECT_THROW(MeasureLineHeight("Arial,204,ten,0,0", measurer_), FontRecordError);
  EXPECT_THROW(MeasureLineHeight("", measurer_), FontRecordError);
  // 1610612735 points ask for an em of 2147483647 pixels: the cell leaves 32 bits.
  EXPECT_THROW(MeasureLineHeight("Arial,204,1610612735,0,0", measurer_), IntegerOverflowError);
  EXPECT_NO_THROW(MeasureLineHeight("Arial,204,100000,0,0", measurer_));
}

}  // namespace
}  // namespace tvx
