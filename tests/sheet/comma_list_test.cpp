/*
 * Checks the comma list format from both sides. Decode drains a CommaListReader into strings,
 * Encode passes an ItemList through EncodeCommaList, and the tables fix the items or text
 * expected. Decoding accepts more spellings than encoding writes, so the tables are not mirror
 * images; the random test ties the two directions together.
 */
#include "sheet/comma_list.h"

#include <gtest/gtest.h>

#include <random>

namespace tvx {
namespace {

using Items = std::vector<std::string>;

Items Decode(std::string_view text) {
  Items items;
  CommaListReader reader(text);
  std::string_view item;
  while (reader.Next(item))
    items.emplace_back(item);
  return items;
}

std::string Encode(const Items& items) {
  ItemList list;
  for (const auto& i : items)
    list.Append(i);
  return EncodeCommaList(list);
}

TEST(CommaListTest, DecodesSeparatorsQuotesAndEnds) {
  // Blanks and control characters separate items as commas do, and a NUL ends the text. "a," has
  // an empty last item but "a, " has not. An unclosed quote costs the item its last byte: "abc
  // gives ab.
  const std::pair<std::string, Items> cases[] = {
      {"a,,b", {"a", "", "b"}},
      {"a b", {"a", "b"}},
      {"a , b", {"a", "b"}},
      {"a,", {"a", ""}},
      {"a, ", {"a"}},
      {",", {"", ""}},
      {",,", {"", "", ""}},
      {",a", {"", "a"}},
      {"\"\"", {""}},
      {"", {}},
      {"   ", {}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"a\"\"b\",c", {"a\"b", "c"}},
      {"\"x\"y", {"x", "y"}},
      {"ab\"cd,e", {"ab\"cd", "e"}},
      {"\"abc", {"ab"}},
      {"\"a", {""}},
      {std::string("a,b\0c,d", 7), {"a", "b"}},
      {"\t a\x01"
       "b\r\n",
       {"a", "b"}},
      {"\xCF\xF0\xE8\xEC\xE8\xF2\xE8\xE2,x", {"\xCF\xF0\xE8\xEC\xE8\xF2\xE8\xE2", "x"}},
  };
  for (const auto& [text, items] : cases) {
    EXPECT_EQ(Decode(text), items) << "text: " << text;
  }
}

TEST(CommaListTest, EncodesToTheCanonicalForm) {
  // A lone empty item needs quotes because the empty text already stands for no items; two empty
  // items are told apart by their comma.
  const std::pair<Items, std::string> cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"", ""}, ","},
      {{"a", ""}, "a,"},
      {{"a b"}, "\"a b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"x,y"}, "\"x,y\""},
      {{"\xD1\xEB\xEE\xE2\xEE"}, "\xD1\xEB\xEE\xE2\xEE"},
      {{"a\tb"}, "\"a\tb\""},
      {{"Times New Roman", "204", "10", "1", "0"}, "\"Times New Roman\",204,10,1,0"},
      {{"", "", "", "", "01.09.2010", "\"Times New Roman\",204,10,1,0"},
       ",,,,01.09.2010,\"\"\"Times New Roman\"\",204,10,1,0\""},
  };
  for (const auto& [items, text] : cases) {
    EXPECT_EQ(Encode(items), text);
  }
}

TEST(CommaListTest, AnAppendingWriterWritesTheSameTextBehindWhatIsThere) {
  const std::pair<Items, std::string> cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a b", "", "7"}, "\"a b\",,7"},
  };
  for (const auto& [items, text] : cases) {
    // The line holds text from the start, so a lone empty item must still be written as a pair of
    // quotes here.
    std::string line = "12 ";
    CommaListWriter writer(line);
    for (const std::string& item : items)
      writer.Add(item);
    EXPECT_EQ(writer.Finish(), "");
    EXPECT_EQ(line, "12 " + text);
  }
}

TEST(CommaListTest, RandomItemListsSurviveARoundTrip) {
  std::mt19937 rng(20100901);
  // NUL is left out because decoding stops at it, so an item holding one would not come back
  // whole.
  const std::string alphabet = "ab ,\"\t\r\n\x01\x1f\x7f\x80\xC0\xFF\xA8\xB8xyz09";
  for (int round = 0; round < 2000; ++round) {
    Items items(rng() % 6);
    for (auto& item : items) {
      const std::size_t length = rng() % 8;
      for (std::size_t i = 0; i < length; ++i)
        item += alphabet[rng() % alphabet.size()];
    }
    EXPECT_EQ(Decode(Encode(items)), items) << "encoded: " << Encode(items);
  }
}

TEST(ItemListTest, RaisesListIndexErrorWithThePositionAskedFor) {
  ItemList list{"a", "b", "c", "d", "e"};
  EXPECT_EQ(list.Get(4), "e");
  try {
    list.Get(5);
    FAIL();
  } catch (const ListIndexError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (5)");
  }
  EXPECT_THROW(list.Get(-1), ListIndexError);
  ItemList one{"x"};
  one.Delete(0);
  try {
    one.Delete(0);
    FAIL();
  } catch (const ListIndexError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (0)");
  }
}

}  // namespace
}  // namespace tvx
