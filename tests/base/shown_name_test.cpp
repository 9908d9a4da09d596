/*
 * Checks how ShownName makes a file name fit to print on one line: a control character or a
 * Unicode line end becomes one question mark, however many bytes it takes, and other bytes pass
 * through, even where they are not valid UTF-8. One loop compares a table of names with the
 * expected text and prints the row's reason when they differ.
 */
#include "base/shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace tvx {
namespace {

TEST(ShownNameTest, ControlCharactersBecomeQuestionMarksAndTextStays) {
  struct Case {
    std::string name;
    std::string shown;
    const char* why;
  };
  // Literals are split after a hex escape when a hex digit follows, as "\x7fc" would be read as
  // one escape. The NUL row gives a length, without which the string would end after its first
  // letter.
  const Case cases[] = {
      {"/a/plain.tvx", "/a/plain.tvx", "plain ASCII"},
      {"/a/Схема №1.tvx", "/a/Схема №1.tvx", "Cyrillic and other UTF-8 kept"},
      {"x\r\x1b[2K\x1b[8m.tvx", "x??[2K?[8m.tvx", "CR and ESC sequences that hide a line"},
      {"x\n1. forged.tvx", "x?1. forged.tvx", "a line end that would forge a line"},
      {"\x1b]0;owned\x07.tvx", "?]0;owned?.tvx", "an OSC title sequence ended by BEL"},
      {"\x1b[2J\x1b[H", "?[2J?[H", "a screen clear"},
      {"a\tb\x7f"
       "c",
       "a?b?c", "tab and DEL"},
      {"x\xc2\x9b"
       "2J.tvx",
       "x?2J.tvx", "U+009B, a CSI, in UTF-8: one character, one ?"},
      {"\xc2\x80\xc2\x9f\xc2\xa0\xc2\xa9", "??\xc2\xa0\xc2\xa9",
       "U+0080 and U+009F replaced, U+00A0 and U+00A9 kept"},
      {"\xd1\xf5\xe5\xec\xe0 \x9b\x98\x80.tvx", "\xd1\xf5\xe5\xec\xe0 \x9b\x98\x80.tvx",
       "not UTF-8: code page 1251 letters kept as they are"},
      {"\xe0\xc2\x9b", "\xe0?", "a C1 pair after a broken sequence is still one"},
      {"end\xc2", "end\xc2", "a lone lead byte at the end"},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9"
       "c\xe2\x80\xa7",
       "a?b?c\xe2\x80\xa7", "U+2028 and U+2029, which end a line for some viewers; U+2027 kept"},
      {std::string("a\0b", 3), "a?b", "NUL"},
      {"", "", "empty"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShownName(c.name), c.shown) << c.why;
}

}  // namespace
}  // namespace tvx
