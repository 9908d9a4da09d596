/*
 * Checks the five-item font record (name, character set, size, style, pitch) and the MulDiv
 * arithmetic under it. RecToFont fills a Font item by item and turns the size into a pixel height;
 * FontToRec works the size out again from Height. A record can therefore come back changed where a
 * number is narrowed or the pixel conversion overflows.
 */
#include "sheet/font_record.h"

#include <gtest/gtest.h>

#include <utility>

#include "base/errors.h"

namespace tvx {
namespace {

TEST(MulDivTest, RoundsHalfAwayFromZeroAndGivesMinusOneOnOverflow) {
  EXPECT_EQ(MulDiv(10, 96, 72), 13);    // 13.33
  EXPECT_EQ(MulDiv(8, 96, 72), 11);     // 10.67
  EXPECT_EQ(MulDiv(-13, 72, 96), -10);  // -9.75
  EXPECT_EQ(MulDiv(3, 1, 2), 2);        // 1.5 away from zero
  EXPECT_EQ(MulDiv(-3, 1, 2), -2);
  EXPECT_EQ(MulDiv(5, 1, -2), -3);
  // The exact result is about 2863311529, beyond 32 bits. A zero divisor gives the same -1, so a
  // caller cannot tell either case from a true result of -1.
  EXPECT_EQ(MulDiv(INT32_MAX, 96, 72), -1);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST(FontTest, ANewFontIsMsSansSerifOfEightPoints) {
  Font font;
  EXPECT_EQ(font.Height, -11);
  EXPECT_EQ(font.Size(), 8);
  EXPECT_EQ(FontToRec(font), "\"MS Sans Serif\",1,8,0,0");
}

TEST(FontTest, SizeAndHeightConvertAtNinetySixPixelsPerInch) {
  Font font;
  font.SetSize(10);
  EXPECT_EQ(font.Height, -13);
  EXPECT_EQ(font.Size(), 10);
  // Rounding to a whole pixel shifts the size by at most 0.375 points, so it rounds back to where
  // it began: 10 points is 13.33 pixels, kept as 13, which is 9.75 points and reads as 10.
  for (std::int32_t size = -500; size <= 500; ++size) {
    font.SetSize(size);
    EXPECT_EQ(font.Size(), size);
  }
}

TEST(FontTest, RecordSetsEachFieldInTurn) {
  struct Case {
    const char* record;
    const char* written_back;
  };
  // Character set, style and pitch keep their low eight bits: 300 becomes 44, -1 becomes 255, 460
  // becomes 204 and 258 becomes 2. An empty name leaves the default one in the record, and a sixth
  // item is ignored. A negative size gives a positive height, -9 points being 12 pixels.
  const Case cases[] = {
      {"\"Times New Roman\",204,10,1,0", "\"Times New Roman\",204,10,1,0"},
      {"Arial,204,10,300,0", "Arial,204,10,44,0"},
      {"Arial,204,10,-1,0", "Arial,204,10,255,0"},
      {",204,12,2,1", "\"MS Sans Serif\",204,12,2,1"},
      {"Arial,460,10,0,258,extra", "Arial,204,10,0,2"},
      {"\"Courier New\",0,-9,0,2", "\"Courier New\",0,-9,0,2"},
  };
  for (const auto& c : cases) {
    Font font;
    RecToFont(c.record, font);
    EXPECT_EQ(FontToRec(font), c.written_back) << c.record;
  }
}

TEST(FontTest, ASizeBeyondThirtyTwoBitsRaisesNothing) {
  for (const char* record :
       {"Arial,1,-1610612736,0,0", "Arial,1,2147483647,0,0", "Arial,1,-2147483648,0,0"}) {
    Font font;
    EXPECT_NO_THROW(RecToFont(record, font)) << record;
    EXPECT_NO_THROW(FontToRec(font));
  }
}

// The pixel conversion as the platform does it: a height that wraps, and a size that overflows to
// -1. Every size but one reads back after one save; -1610612736 points wraps to the height
// INT32_MIN, saved as 1610612736 points, which the next load can only make height 1 (size -1).
TEST(FontTest, ASizeThePixelConversionCannotHoldReachesItsRecordOneSaveLater) {
  struct Case {
    const char* record;
    const char* saved;
    const char* savedAgain;
  };
  // For 2147483647 the conversion overflows to -1, which is negated to height 1; that is 0.75
  // points, rounded and negated to size -1. For -1610612735 the height is 2147483647, the largest
  // that fits, so the size survives.
  const Case cases[] = {
      {"Arial,1,2147483647,0,0", "Arial,1,-1,0,0", "Arial,1,-1,0,0"},
      {"Arial,1,-2147483648,0,0", "Arial,1,-1,0,0", "Arial,1,-1,0,0"},
      {"Arial,1,1610612736,0,0", "Arial,1,-1,0,0", "Arial,1,-1,0,0"},
      {"Arial,1,-1610612735,0,0", "Arial,1,-1610612735,0,0", "Arial,1,-1610612735,0,0"},
      {"Arial,1,-1610612736,0,0", "Arial,1,1610612736,0,0", "Arial,1,-1,0,0"},
  };
  for (const auto& c : cases) {
    Font font;
    RecToFont(c.record, font);
    const std::string saved = FontToRec(font);
    EXPECT_EQ(saved, c.saved) << c.record;
    Font again;
    RecToFont(saved, again);
    EXPECT_EQ(FontToRec(again), c.savedAgain) << c.record;
  }
}

TEST(FontTest, ANameIsCutToThirtyOneBytes) {
  Font font;
  RecToFont("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn,1,8,0,0", font);
  EXPECT_EQ(font.Name, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");
  EXPECT_EQ(FontToRec(font), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde,1,8,0,0");
}

TEST(FontTest, AFailingItemKeepsTheItemsBeforeIt) {
  Font font;
  try {
    RecToFont("Arial,204,10,0", font);
    FAIL();
  } catch (const FontRecordError& e) {
    EXPECT_STREQ(e.what(), "the font record has 4 items; the 5th (pitch) is missing");
  }
  EXPECT_EQ(font.Name, "Arial");
  EXPECT_EQ(font.Charset, 204);
  EXPECT_EQ(font.Height, -13);
  EXPECT_EQ(font.Style, 0);

  Font other;
  // The empty character set fails after the name is stored, so the character set is still the 1 of
  // a new font.
  EXPECT_THROW(RecToFont("Arial,,10,0,0", other), FontRecordError);
  EXPECT_EQ(other.Name, "Arial");
  EXPECT_EQ(other.Charset, 1);
}

TEST(FontTest, AMalformedRecordSaysWhichItemIsWrong) {
  // An item that is present but empty counts as a bad number, not as a missing item. In the last
  // case the blank after the closing quote separates items, so the record has two.
  const std::pair<const char*, const char*> cases[] = {
      {"", "the font record has no items; the 1st (name) is missing"},
      {"Arial", "the font record has 1 item; the 2nd (character set) is missing"},
      {"Arial,204", "the font record has 2 items; the 3rd (size) is missing"},
      {"Arial,204,10", "the font record has 3 items; the 4th (style) is missing"},
      {"Arial,x,10,0,0", "'x' is not a valid integer value (item 2, character set)"},
      {"Arial,204,ten,0,0", "'ten' is not a valid integer value (item 3, size)"},
      {"Arial,204,10,,0", "'' is not a valid integer value (item 4, style)"},
      {"Arial,204,10,0,1.5", "'1.5' is not a valid integer value (item 5, pitch)"},
      {"Arial,204,99999999999,0,0",
       "'99999999999' is not a valid integer value (item 3, size)"},  // beyond 32 bits
      {"\"Times New Roman\" 204", "the font record has 2 items; the 3rd (size) is missing"},
  };
  for (const auto& [record, message] : cases) {
    Font font;
    try {
      RecToFont(record, font);
      // Unlike FAIL, this records the failure and lets the loop go on to the remaining records.
      ADD_FAILURE() << record;
    } catch (const FontRecordError& e) {
      EXPECT_STREQ(e.what(), message) << record;
    }
  }
}

}  // namespace
}  // namespace tvx
