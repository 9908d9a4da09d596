/*
 * Tests how sheets, diagrams and elements are read from records, written back, listed and linked.
 * A format A sheet or diagram record carries a count, and ParseRec creates that many blank
 * children, which their own records fill later; a parent must be read before its children, and an
 * element's links are positions among the elements of its diagram. Old records carry no counts,
 * and old element records hold just texts and flags. The tests keep plain pointers from Create and
 * delete nothing, since the sheet releases its objects.
 */
#include "sheet/sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "base/errors.h"
#include "base/text_measurer.h"
#include "sheet/font_record.h"

namespace tvx {
namespace {

class SheetRecordTest : public ::testing::Test {};

TEST_F(SheetRecordTest, OldSheetRecordCarriesStringsAndFont) {
  Sheet sheet;
  // The font record is a comma list inside one item of another, so it is decoded twice: the sheet
  // record removes the outer quotes and halves the doubled ones, and the font record then sees a
  // quoted name and four numbers.
  sheet.ParseRec("one,\"two words\",,four,anything,\"\"\"Times New Roman\"\",204,10,1,0\"",
                 Layout::Old);
  EXPECT_EQ(sheet.S1, "one");
  EXPECT_EQ(sheet.S2, "two words");
  EXPECT_EQ(sheet.S3, "");
  EXPECT_EQ(sheet.S4, "four");
  EXPECT_EQ(sheet.S5, "anything");
  EXPECT_EQ(sheet.Font.Name, "Times New Roman");
  EXPECT_EQ(sheet.Font.Height, -13);
  EXPECT_EQ(sheet.DiagramCount(), 0);
  // The fifth string is always written as the date of format A.
  EXPECT_EQ(sheet.MakeRec(Layout::Old),
            "one,\"two words\",,four,01.09.2010,\"\"\"Times New Roman\"\",204,10,1,0\"");
  // Format A puts the number of diagrams, here 0, in front of the items of the old layout.
  EXPECT_EQ(sheet.MakeRec(Layout::FormatA),
            "0,one,\"two words\",,four,01.09.2010,\"\"\"Times New Roman\"\",204,10,1,0\"");
}

TEST_F(SheetRecordTest, FontRecordIsQuotedAsOneItemOfTheSheetRecord) {
  Sheet sheet;
  RecToFont("\"Times New Roman\",204,10,1,0", sheet.Font);
  EXPECT_EQ(sheet.MakeRec(Layout::Old), ",,,,01.09.2010,\"\"\"Times New Roman\"\",204,10,1,0\"");
}

TEST_F(SheetRecordTest, FormatASheetRecordCreatesItsDiagramsFirst) {
  const std::pair<const char*, std::ptrdiff_t> cases[] = {{"0", 0}, {"2", 2}};
  for (const auto& [count, diagrams] : cases) {
    Sheet sheet;
    sheet.ParseRec(std::string(count) + ",a,b,c,d,e,\"Arial,204,10,0,0\"", Layout::FormatA);
    ASSERT_EQ(sheet.DiagramCount(), diagrams) << count;
    for (const Diagram& d : sheet.Diagrams()) {
      EXPECT_EQ(d.Kind, 0);
      EXPECT_EQ(d.Num, 0);
      // The joined string is empty only if all five are, so this also shows that a to e went to
      // the sheet and not to its diagrams.
      EXPECT_EQ(d.S1 + d.S2 + d.S3 + d.S4 + d.S5, "");
      EXPECT_EQ(d.Parent, &sheet);
    }
  }
  // The diagrams stay when a later item fails.
  Sheet sheet;
  // The count is acted on before the third string is found to be missing, so a caller that catches
  // the error still has three blank diagrams in the sheet.
  EXPECT_THROW(sheet.ParseRec("3,a,b", Layout::FormatA), ListIndexError);
  EXPECT_EQ(sheet.DiagramCount(), 3);
}

TEST_F(SheetRecordTest, ACountBeyondTheObjectLimitOrNegativeCreatesNothing) {
  Sheet sheet;
  // A negative count and one above the limit raise different errors, and both are rejected before
  // the first object is created.
  EXPECT_THROW(sheet.ParseRec("-3,a,b,c,d,e,\"Arial,204,10,0,0\"", Layout::FormatA),
               CountMismatchError);
  EXPECT_THROW(sheet.ParseRec("2000000000,a,b,c,d,e,\"Arial,204,10,0,0\"", Layout::FormatA, 10),
               CountBeyondFileError);
  EXPECT_EQ(sheet.DiagramCount(), 0);
  Diagram* d = Diagram::Create(0, sheet);
  // The third item of a diagram record is its element count; 11 is one more than the limit of 10
  // passed in.
  EXPECT_THROW(d->ParseRec("1,1,11,,,,,,", Layout::FormatA, 10), CountBeyondFileError);
  EXPECT_THROW(d->ParseRec("1,1,-1,,,,,,", Layout::FormatA), CountMismatchError);
  EXPECT_EQ(d->ElementCount(), 0);
}

TEST_F(SheetRecordTest, TextLineHeightIsTheMeasuredHeightPlusSixChecked) {
  Sheet sheet;
  sheet.ParseRec(",,,,,\"Arial,204,10,0,0\"", Layout::Old);
  FixedTextMeasurer measurer(13);
  sheet.MeasureTextLineHeight(measurer);
  EXPECT_EQ(sheet.TextLineHeight, 19);
  // Adding 6 to INT32_MAX - 5 goes one past the range and must raise instead of wrapping;
  // INT32_MAX - 6 below lands exactly on the largest value.
  FixedTextMeasurer huge(INT32_MAX - 5);
  EXPECT_THROW(sheet.MeasureTextLineHeight(huge), IntegerOverflowError);
  FixedTextMeasurer largest(INT32_MAX - 6);
  sheet.MeasureTextLineHeight(largest);
  EXPECT_EQ(sheet.TextLineHeight, INT32_MAX);
}

TEST_F(SheetRecordTest, OldDiagramRecordMayLackItsLastTwoItems) {
  struct Case {
    const char* record;
    const char* s1;
    const char* s5;
  };
  // The old order is S2, S3, S4, the flag, S1, S5. S1 and S5 come last, so a shorter record leaves
  // them empty, while one that stops before the flag raises.
  const Case cases[] = {{"b,c,d,F", "", ""}, {"b,c,d,F,a", "a", ""}, {"b,c,d,F,a,e", "a", "e"}};
  for (const auto& c : cases) {
    Sheet sheet;
    Diagram* d = Diagram::Create(0, sheet);
    d->ParseRec(c.record, Layout::Old);
    EXPECT_EQ(d->S1, c.s1);
    EXPECT_EQ(d->S5, c.s5);
    EXPECT_EQ(d->S2 + d->S3 + d->S4, "bcd");
    EXPECT_TRUE(d->FlagF);
  }
  Sheet sheet;
  Diagram* d = Diagram::Create(0, sheet);
  EXPECT_THROW(d->ParseRec("b,c,d", Layout::Old), ListIndexError);
}

TEST_F(SheetRecordTest, FormatADiagramRecordCreatesItsElements) {
  Sheet sheet;
  Diagram* d = Diagram::Create(0, sheet);
  // The items are kind, number, element count, S2 to S4, flag, S1 and S5. Kind 300 keeps its low
  // eight bits, 300 - 256 = 44. An F anywhere in the flag item sets the flag, and it is written
  // back as a plain F.
  d->ParseRec("300,-7,3,b,c,d,xFx,a,e", Layout::FormatA);
  EXPECT_EQ(d->Kind, 44);
  EXPECT_EQ(d->Num, -7);
  ASSERT_EQ(d->ElementCount(), 3);
  EXPECT_EQ(sheet.ElementCount(), 0);  // the loader lists them in the sheet
  for (const auto& e : d->Elements())
    EXPECT_EQ(e->Parent, d);
  EXPECT_EQ(d->MakeRec(Layout::FormatA), "44,-7,3,b,c,d,F,a,e");
  EXPECT_EQ(d->MakeRec(Layout::Old), "b,c,d,F,a,e");
  d->FlagF = false;
  d->Kind = 255;
  // A cleared flag is written as an empty item, so the strings behind it keep their positions.
  EXPECT_EQ(d->MakeRec(Layout::FormatA), "255,-7,3,b,c,d,,a,e");
}

TEST_F(SheetRecordTest, ElementKindKeepsTheLowEightBits) {
  const std::pair<const char*, const char*> cases[] = {{"300", "44"}, {"-1", "255"}, {"35", "35"}};
  for (const auto& [in, out] : cases) {
    Sheet sheet;
    Diagram* d = Diagram::Create(0, sheet);
    Element* e = Element::Create(0, nullptr, d);
    // A format A element record has 19 items: kind, three numbers, four extents, three links,
    // seven texts and the flags. The closing comma stands for the empty flag item, which may not
    // be left out.
    e->ParseRec(std::string(in) + ",1,2,3,,,,,,,,s1,s2,s3,s4,s5,s6,s7,", Layout::FormatA, d);
    EXPECT_EQ(e->MakeRec(Layout::FormatA),
              std::string(out) + ",1,2,3,,,,,,,,s1,s2,s3,s4,s5,s6,s7,");
  }
}

TEST_F(SheetRecordTest, FlagLettersAreCaseSensitiveAndWrittenInOrder) {
  // Letters are looked up anywhere in the item; unknown ones, lower case included, are skipped
  // without an error and repeats count once. Writing uses the fixed order Z, C, D, M, F, so MDCZF
  // comes back as ZCDMF.
  const std::pair<const char*, const char*> cases[] = {{"FZ", "ZF"},  {"f", ""}, {"MDCZF", "ZCDMF"},
                                                       {"xZxZ", "Z"}, {"", ""},  {"zcdmf", ""}};
  for (const auto& [in, out] : cases) {
    Sheet sheet;
    Element* e = Element::Create(3, &sheet, nullptr);
    e->ParseRec(std::string("1,2,3,4,5,6,7,") + in, Layout::Old, nullptr);
    EXPECT_EQ(e->MakeRec(Layout::Old), std::string("1,2,3,4,5,6,7,") + out) << in;
  }
}

TEST_F(SheetRecordTest, FormatAExtentsAreEmptyWhenZero) {
  Sheet sheet;
  Diagram* d = Diagram::Create(0, sheet);
  Element* e = Element::Create(0, nullptr, d);
  e->ExtTop = 5;  // an empty item leaves the field as it was
  e->ParseRec("6,10,20,30,,,,,,,,,,,,,,,", Layout::FormatA, d);
  EXPECT_EQ(e->ExtTop, 5);
  EXPECT_EQ(e->ExtLeft + e->ExtBottom + e->ExtRight, 0);
  e->ExtTop = -12;
  e->ExtLeft = 0;
  e->ExtBottom = 7;
  e->ExtRight = -1;
  // The extents are written as top, left, bottom, right. The zero left extent becomes an empty
  // item, which still reads as 0 in a new element because reading leaves that field alone.
  EXPECT_EQ(e->MakeRec(Layout::FormatA), "6,10,20,30,-12,,7,-1,,,,,,,,,,,");
  e->ParseRec("6,10,20,30,1,2,3,4,,,,,,,,,,,", Layout::FormatA, d);
  EXPECT_EQ(e->ExtTop, 1);
  EXPECT_EQ(e->ExtLeft, 2);
  EXPECT_EQ(e->ExtBottom, 3);
  EXPECT_EQ(e->ExtRight, 4);
}

TEST_F(SheetRecordTest, FormatALinksNamePositionsInTheDiagram) {
  Sheet sheet;
  Diagram* d = Diagram::Create(0, sheet);
  // All three elements must exist before the first element record is read, as its links are looked
  // up by position at once.
  d->ParseRec("0,0,3,,,,,,", Layout::FormatA);
  Element* a = d->ElementAt(0);
  Element* b = d->ElementAt(1);
  Element* c = d->ElementAt(2);
  a->ParseRec("0,0,0,0,,,,,2,1,2,,,,,,,,", Layout::FormatA,
              d);  // an earlier element may name a later one
  // Items 9 to 11 are the down link, the right link and Ref, here 2, 1 and 2. The record has no
  // items for up and left: those fields are set on the partner when a down or right link is read.
  EXPECT_EQ(a->LinkDown, c);
  EXPECT_EQ(c->LinkUp, a);
  EXPECT_EQ(a->LinkRight, b);
  EXPECT_EQ(b->LinkLeft, a);
  EXPECT_EQ(a->Ref, c);
  EXPECT_EQ(a->Parent, d);
  // The newer link takes over c's LinkUp, but a keeps its own LinkDown, so a's record still names
  // position 2 further down.
  b->ParseRec("0,0,0,0,,,,,2,,,,,,,,,,", Layout::FormatA, d);  // a second link down to c
  EXPECT_EQ(c->LinkUp, b);
  c->ParseRec("0,0,0,0,,,,,2,,,,,,,,,,", Layout::FormatA, d);  // linked to itself
  EXPECT_EQ(c->LinkDown, c);
  EXPECT_EQ(c->LinkUp, c);
  EXPECT_EQ(a->MakeRec(Layout::FormatA), "0,0,0,0,,,,,2,1,2,,,,,,,,");
  EXPECT_EQ(c->MakeRec(Layout::FormatA), "0,0,0,0,,,,,2,,,,,,,,,,");

  // With three elements the valid positions are 0 to 2. These try one below, one just past the
  // end, one far past it, and text that is not a number.
  const char* bad[] = {"0,0,0,0,,,,,-1,,,,,,,,,,", "0,0,0,0,,,,,,3,,,,,,,,,",
                       "0,0,0,0,,,,,,,9,,,,,,,,", "0,0,0,0,,,,,x,,,,,,,,,,"};
  for (const char* record : bad) {
    EXPECT_ANY_THROW(a->ParseRec(record, Layout::FormatA, d)) << record;
  }
  EXPECT_THROW(a->ParseRec("0,0,0,0,,,,,-1,,,,,,,,,,", Layout::FormatA, d), ListIndexError);
  EXPECT_THROW(a->ParseRec("0,0,0,0,,,,,,,,,,,,,,", Layout::FormatA, d),
               ListIndexError);  // 18 items
}

TEST_F(SheetRecordTest, FormatARecordCannotNameAnotherDiagram) {
  Sheet sheet;
  Diagram* d0 = Diagram::Create(0, sheet);
  Diagram* d1 = Diagram::Create(0, sheet);
  Element* a = Element::Create(0, nullptr, d0);
  Element* b = Element::Create(0, nullptr, d1);
  // A format A link is a bare position within the element's own diagram, so a partner elsewhere
  // has no spelling there. Writing raises rather than giving a number that would name a different
  // element.
  a->Ref = b;
  EXPECT_THROW(a->MakeRec(Layout::FormatA), CrossDiagramLinkError);
  // Ref is cleared first so that the next error can come only from the down link.
  a->Ref = nullptr;
  a->Link(Element::LinkSide::Down, b);
  EXPECT_THROW(a->MakeRec(Layout::FormatA), CrossDiagramLinkError);
  EXPECT_NO_THROW(a->MakeRec(Layout::Old));  // the old layout names positions in the whole sheet
}

TEST_F(SheetRecordTest, OldElementRecordHoldsStringsAndFlagsOnly) {
  Sheet sheet;
  Element* e = Element::Create(3, &sheet, nullptr);
  // The old element record has eight items, seven texts and the flags. The flag item is required
  // even when no flag is set, which is why the seven-item record below raises.
  e->ParseRec("\"a b\",\xC0\xC1,,,,,\"x,y\",CZ", Layout::Old, nullptr);
  EXPECT_EQ(e->S1(), "a b");
  EXPECT_EQ(e->S2(), "\xC0\xC1");
  EXPECT_EQ(e->S7(), "x,y");
  EXPECT_TRUE(e->FlagZ && e->FlagC);
  EXPECT_EQ(e->MakeRec(Layout::Old), "\"a b\",\xC0\xC1,,,,,\"x,y\",ZC");
  EXPECT_THROW(e->ParseRec("1,2,3,4,5,6,7", Layout::Old, nullptr), ListIndexError);
  EXPECT_THROW(e->ParseRec("", Layout::Old, nullptr), ListIndexError);
}

TEST(SheetObjectsTest, CreationAppendsToTheListsAndKeepsPositions) {
  Sheet sheet;
  Diagram* d0 = Diagram::Create(0, sheet);
  Diagram* d1 = Diagram::Create(7, sheet);
  EXPECT_EQ(d1->Kind, 7);
  EXPECT_EQ(d1->SheetPos(), 1);
  // Without a diagram the element enters only the sheet's list, and its diagram position stays -1
  // until it is joined.
  Element* e0 = Element::Create(3, &sheet, nullptr);
  Element* e1 = Element::Create(3, &sheet, nullptr);
  Element* e2 = Element::Create(3, &sheet, nullptr);
  EXPECT_EQ(sheet.ElementCount(), 3);
  EXPECT_EQ(e2->SheetPos(), 2);
  EXPECT_EQ(e0->DiagramPos(), -1);
  // Joined in file order: diagram 1 gets the first and the third, diagram 0 the second.
  for (auto [e, d] : {std::pair{e0, d1}, {e1, d0}, {e2, d1}}) {
    e->Parent = d;
    d->JoinElement(e);
  }
  // Positions in a diagram follow the order of joining, not the sheet's: e2 is third in the sheet
  // but second in diagram 1.
  EXPECT_EQ(d1->ElementAt(0), e0);
  EXPECT_EQ(d1->ElementAt(1), e2);
  EXPECT_EQ(d0->ElementAt(0), e1);
  EXPECT_EQ(e2->DiagramPos(), 1);
  // An element can be joined once only; a second join raises even for the diagram that already
  // holds it.
  EXPECT_THROW(d1->JoinElement(e0), std::logic_error);  // already owned
  EXPECT_THROW(sheet.ElementAt(3), ListIndexError);
  EXPECT_THROW(sheet.DiagramAt(-1), ListIndexError);
}

// A sheet seen as const reaches the same objects, and none of them as mutable.
TEST(SheetObjectsTest, AConstSheetHandsOutTheSameObjectsAsConst) {
  Sheet sheet;
  Diagram* d = Diagram::Create(0, sheet);
  Element* e = Element::Create(3, &sheet, d);
  const Sheet& seen = sheet;
  const Diagram& seenDiagram = *d;
  // These checks happen at compile time, and decltype does not run the calls inside it. Walking
  // the elements yields pointers while walking the diagrams yields the objects themselves, so
  // const has to reach through the pointer in the first case.
  static_assert(std::is_same_v<decltype(seen.ElementAt(0)), const Element*>);
  static_assert(std::is_same_v<decltype(seen.DiagramAt(0)), const Diagram*>);
  static_assert(std::is_same_v<decltype(*seen.Elements().begin()), const Element* const&>);
  static_assert(std::is_same_v<decltype(*seen.Diagrams().begin()), const Diagram&>);
  static_assert(std::is_same_v<decltype(seenDiagram.ElementAt(0)), const Element*>);
  static_assert(std::is_same_v<decltype(*seenDiagram.Elements().begin()), const Element* const&>);
  EXPECT_EQ(seen.ElementAt(0), e);
  EXPECT_EQ(seen.DiagramAt(0), d);
  // Equal addresses show that the range hands out the stored diagram and not a copy.
  EXPECT_EQ(&seen.Diagrams()[0], d);
  EXPECT_EQ(seen.Diagrams().size(), 1u);
  EXPECT_EQ(&sheet.Diagrams()[0], d);
  EXPECT_EQ(seenDiagram.ElementAt(0), e);
  EXPECT_EQ(seenDiagram.Elements()[0], e);
  EXPECT_THROW(seen.ElementAt(1), ListIndexError);
  EXPECT_THROW(seen.DiagramAt(1), ListIndexError);
  EXPECT_THROW(seenDiagram.ElementAt(-1), ListIndexError);
}

TEST(SheetObjectsTest, ASheetReleasesElementsThatNeverJoinedADiagram) {
  // Run under the address sanitizer: a leak fails the test.
  Sheet sheet;
  Diagram* d = Diagram::Create(0, sheet);
  for (int i = 0; i < 1000; ++i)
    Element::Create(3, &sheet, nullptr);
  // One element joins and 999 stay only in the sheet's list, so both kinds are released when the
  // sheet goes out of scope, each exactly once.
  Element* joined = sheet.ElementAt(500);
  joined->Parent = d;
  d->JoinElement(joined);
  EXPECT_EQ(d->ElementCount(), 1);
}

TEST(SheetObjectsTest, ElementTextsAreSetOneByOneOrTogether) {
  Sheet sheet;
  Diagram* d = Diagram::Create(0, sheet);
  Element* e = Element::Create(3, &sheet, d);
  // A second element in the same sheet shows that writing one element's texts, long ones included,
  // leaves its neighbour's alone.
  Element* other = Element::Create(3, &sheet, d);
  for (int n = 1; n <= Element::kTextCount; ++n)
    EXPECT_EQ(e->Text(n), "") << n;
  // Lengths around the one-byte and two-byte length forms, and one beyond a store chunk's quarter.
  const std::string texts[] = {"",
                               "a",
                               std::string(127, 'b'),
                               std::string(128, 'c'),
                               std::string(20000, 'd'),
                               std::string("x\0y", 3),
                               "\xFF\xC0"};
  // Texts are numbered from 1 while the array starts at 0. The item with a NUL in the middle comes
  // back whole only if lengths, not terminators, mark the end of a text.
  for (int n = 1; n <= Element::kTextCount; ++n)
    e->SetText(n, texts[n - 1]);
  other->SetTexts({"1", "2", "3", "4", "5", "6", "7"});
  for (int n = 1; n <= Element::kTextCount; ++n) {
    EXPECT_EQ(e->Text(n), texts[n - 1]) << n;
    EXPECT_EQ(other->Text(n), std::to_string(n)) << n;
  }
  EXPECT_EQ(e->S3(), texts[2]);
  // A text set from a view of the element's own texts.
  e->SetText(1, e->Text(3));
  // The source view points into the texts being rewritten, and text 1 grows from empty to 127
  // bytes. Both texts must hold those bytes afterwards, so the source has to outlast any move of
  // the storage.
  EXPECT_EQ(e->S1(), texts[2]);
  EXPECT_EQ(e->S3(), texts[2]);
  // Text 5 held 20000 bytes until now, so reading it as empty shows that an empty list clears the
  // old texts.
  e->SetTexts({});
  EXPECT_EQ(e->S5(), "");
  EXPECT_THROW(e->Text(0), ListIndexError);
  EXPECT_THROW(e->SetText(8, "x"), ListIndexError);
}

TEST(SheetObjectsTest, ElementsCostASmallMultipleOfTheirShortestLine) {
  // A loaded sheet keeps its elements in blocks and their texts in one store: an element with
  // short texts must cost a few times the 22 bytes of its shortest line, not hundreds of bytes.
  Sheet sheet;
  Diagram* d = Diagram::Create(0, sheet);
  constexpr int kElements = 20000;
  for (int i = 0; i < kElements; ++i) {
    Element* e = Element::Create(3, &sheet, d);
    e->SetTexts({"Element " + std::to_string(i), "x1", "", "", "", "", "y"});
  }
  // The bound is 176 bytes an element. The division rounds down, so the test passes as long as the
  // total stays below 3520000 bytes.
  EXPECT_LT(sheet.ElementBytes() / kElements, 8 * 22u);
}

TEST(SheetObjectsTest, LinkSetsOneFieldOnEachSideInEveryDirection) {
  using D = Element::LinkSide;
  struct Case {
    D direction;
    // Pointers to members let one loop body check all four directions: mine is the field set on
    // the element that calls Link, theirs the opposite field on its partner.
    Element* Element::*mine;
    Element* Element::*theirs;
  };
  const Case cases[] = {{D::Up, &Element::LinkUp, &Element::LinkDown},
                        {D::Left, &Element::LinkLeft, &Element::LinkRight},
                        {D::Down, &Element::LinkDown, &Element::LinkUp},
                        {D::Right, &Element::LinkRight, &Element::LinkLeft}};
  for (const Case& c : cases) {
    Sheet sheet;
    Element* a = Element::Create(3, &sheet, nullptr);
    Element* b = Element::Create(3, &sheet, nullptr);
    Element* former = Element::Create(3, &sheet, nullptr);
    // Linking to former first makes the next call replace an existing link. It changes a's field
    // but leaves former pointing at a, so links need not be mutual after a relink.
    a->Link(c.direction, former);
    a->Link(c.direction, b);
    EXPECT_EQ(a->*c.mine, b);
    EXPECT_EQ(b->*c.theirs, a);
    EXPECT_EQ(former->*c.theirs, a);  // the former partner is not undone
    // The three remaining fields on each side must still be null, which catches a direction that
    // writes to the wrong pair.
    for (Element* Element::*other :
         {&Element::LinkUp, &Element::LinkLeft, &Element::LinkDown, &Element::LinkRight}) {
      if (other != c.mine) {
        EXPECT_EQ(a->*other, nullptr);
      }
      if (other != c.theirs) {
        EXPECT_EQ(b->*other, nullptr);
      }
    }
  }
}

TEST(SheetObjectsTest, KindNamesCoverEveryCode) {
  EXPECT_EQ(KindNames.size(), 36u);
  // Codes 11 and 29 share a name, as do 7 and 34, so a name does not lead back to a single code.
  // The comparison is by content, not by address.
  EXPECT_STREQ(KindNames[29], KindNames[11]);
  EXPECT_STREQ(KindNames[34], KindNames[7]);
  EXPECT_STREQ(KindNames[35], "УзелПаралДействие");
}

}  // namespace
}  // namespace tvx
