/*
 * Settles which texts count as a 32-bit integer and how one is written. Reading allows leading
 * blanks, then a sign, then decimal or hexadecimal digits; other text raises an error that quotes
 * it whole.
 */
#include "sheet/int_text.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace tvx {
namespace {

TEST(IntTextTest, WritesDecimalWithoutPlusOrLeadingZeros) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"}, {-5, "-5"}, {12, "12"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"},
  };
  for (const auto& [value, text] : cases)
    EXPECT_EQ(IntToText(value), text);
}

TEST(IntTextTest, ReadsEveryAcceptedForm) {
  // Hexadecimal digits give a 32-bit pattern, so $FFFFFFFF is -1. Leading zeros do not count
  // towards the width.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"12", 12},
      {" 12", 12},
      {"   +12", 12},
      {"0012", 12},
      {"-12", -12},
      {"$1F", 31},
      {"0x1f", 31},
      {"0X1F", 31},
      {"x1F", 31},
      {"X1f", 31},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"$0000000000FF", 255},
      {"-$80000000", INT32_MIN},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"0", 0},
      {"-0", 0},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(TextToInt(text), value) << text;
}

TEST(IntTextTest, RejectsEveryOtherTextWithTheWholeTextInTheMessage) {
  // Decimal text is held to the signed range, so 2147483648 fails. Blanks are accepted in front
  // only, and a tab is not a blank.
  const char* cases[] = {
      "",           " ",           "12 ", "\t12", "1e3",  "+-5",
      "$",          "0x",          "-",   "+",    "12a",  "$100000000",
      "2147483648", "-2147483649", "$G1", "1 2",  "0x-1", "99999999999999999999"};
  for (const char* text : cases) {
    try {
      TextToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const IntegerTextError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

}  // namespace
}  // namespace tvx
