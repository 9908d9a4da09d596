#include "sheet/sheet.h"

#include <gtest/gtest.h>

#include "sheet/errors.h"
#include "sheet/text_measurer.h"

namespace tvx {
namespace {

class SheetRecordTest : public ::testing::Test {
 protected:
  Context Old() {
    Context ctx;
    ctx.Measurer = &measurer_;
    return ctx;
  }
  Context A() {
    Context ctx = Old();
    ctx.ReadA = ctx.WriteA = true;
    return ctx;
  }

  FixedTextMeasurer measurer_{13};
};

TEST_F(SheetRecordTest, OldSheetRecordCarriesStringsAndFontAndMeasuresTheLine) {
  tLt sheet;
  Context ctx = Old();
  sheet.ParseRec("one,\"two words\",,four,anything,\"\"\"Times New Roman\"\",204,10,1,0\"", ctx);
  EXPECT_EQ(sheet.S1, "one");
  EXPECT_EQ(sheet.S2, "two words");
  EXPECT_EQ(sheet.S3, "");
  EXPECT_EQ(sheet.S4, "four");
  EXPECT_EQ(sheet.S5, "anything");
  EXPECT_EQ(sheet.Font.Name, "Times New Roman");
  EXPECT_EQ(sheet.Font.Height, -13);
  EXPECT_EQ(ctx.TextLineHeight, 19);
  EXPECT_EQ(sheet.DiagramCount(), 0);
  // The fifth string is always written as the date of format A.
  EXPECT_EQ(sheet.MakeRec(ctx),
            "one,\"two words\",,four,01.09.2010,\"\"\"Times New Roman\"\",204,10,1,0\"");
  ctx.WriteA = true;
  EXPECT_EQ(sheet.MakeRec(ctx),
            "0,one,\"two words\",,four,01.09.2010,\"\"\"Times New Roman\"\",204,10,1,0\"");
}

TEST_F(SheetRecordTest, NestedFontRecordExample) {
  tLt sheet;
  Context ctx = Old();
  RecToFont("\"Times New Roman\",204,10,1,0", sheet.Font);
  EXPECT_EQ(sheet.MakeRec(ctx), ",,,,01.09.2010,\"\"\"Times New Roman\"\",204,10,1,0\"");
}

TEST_F(SheetRecordTest, FormatASheetRecordCreatesItsDiagramsFirst) {
  const std::pair<const char*, std::ptrdiff_t> cases[] = {{"0", 0}, {"-3", 0}, {"2", 2}};
  for (const auto& [count, diagrams] : cases) {
    tLt sheet;
    Context ctx = A();
    sheet.ParseRec(std::string(count) + ",a,b,c,d,e,\"Arial,204,10,0,0\"", ctx);
    ASSERT_EQ(sheet.DiagramCount(), diagrams) << count;
    for (const auto& d : sheet.Diagrams()) {
      EXPECT_EQ(d->Kind, 0);
      EXPECT_EQ(d->Num, 0);
      EXPECT_EQ(d->S1 + d->S2 + d->S3 + d->S4 + d->S5, "");
      EXPECT_EQ(d->Sheet, &sheet);
    }
  }
  // The diagrams stay when a later item fails.
  tLt sheet;
  Context ctx = A();
  EXPECT_THROW(sheet.ParseRec("3,a,b", ctx), ListIndexError);
  EXPECT_EQ(sheet.DiagramCount(), 3);
}

TEST_F(SheetRecordTest, ACountBeyondTheObjectBudgetCreatesNothing) {
  tLt sheet;
  Context ctx = A();
  ctx.ObjectBudget = 10;
  EXPECT_THROW(sheet.ParseRec("2000000000,a,b,c,d,e,\"Arial,204,10,0,0\"", ctx),
               CountBeyondFileError);
  EXPECT_EQ(sheet.DiagramCount(), 0);
  tTv* d = tTv::Create(0, sheet);
  EXPECT_THROW(d->ParseRec("1,1,11,,,,,,", ctx), CountBeyondFileError);
  EXPECT_EQ(d->ElementCount(), 0);
}

TEST_F(SheetRecordTest, MeasuredHeightPlusSixIsChecked) {
  FixedTextMeasurer huge(INT32_MAX - 5);
  tLt sheet;
  Context ctx = Old();
  ctx.Measurer = &huge;
  EXPECT_THROW(sheet.ParseRec(",,,,,\"Arial,204,10,0,0\"", ctx), IntegerOverflowError);
  FixedTextMeasurer largest(INT32_MAX - 6);
  ctx.Measurer = &largest;
  sheet.ParseRec(",,,,,\"Arial,204,10,0,0\"", ctx);
  EXPECT_EQ(ctx.TextLineHeight, INT32_MAX);
}

TEST_F(SheetRecordTest, OldDiagramRecordMayLackItsLastTwoItems) {
  struct Case {
    const char* record;
    const char* s1;
    const char* s5;
  };
  const Case cases[] = {{"b,c,d,F", "", ""}, {"b,c,d,F,a", "a", ""}, {"b,c,d,F,a,e", "a", "e"}};
  for (const auto& c : cases) {
    tLt sheet;
    tTv* d = tTv::Create(0, sheet);
    d->ParseRec(c.record, Old());
    EXPECT_EQ(d->S1, c.s1);
    EXPECT_EQ(d->S5, c.s5);
    EXPECT_EQ(d->S2 + d->S3 + d->S4, "bcd");
    EXPECT_TRUE(d->FlagF);
  }
  tLt sheet;
  tTv* d = tTv::Create(0, sheet);
  EXPECT_THROW(d->ParseRec("b,c,d", Old()), ListIndexError);
}

TEST_F(SheetRecordTest, FormatADiagramRecordCreatesItsElements) {
  tLt sheet;
  tTv* d = tTv::Create(0, sheet);
  d->ParseRec("300,-7,3,b,c,d,xFx,a,e", A());
  EXPECT_EQ(d->Kind, 44);
  EXPECT_EQ(d->Num, -7);
  ASSERT_EQ(d->ElementCount(), 3);
  EXPECT_EQ(sheet.ElementCount(), 0);  // the loader lists them in the sheet
  for (const auto& e : d->Elements())
    EXPECT_EQ(e->Diagram, d);
  EXPECT_EQ(d->MakeRec(A()), "44,-7,3,b,c,d,F,a,e");
  EXPECT_EQ(d->MakeRec(Old()), "b,c,d,F,a,e");
  d->FlagF = false;
  d->Kind = 255;
  EXPECT_EQ(d->MakeRec(A()), "255,-7,3,b,c,d,,a,e");
}

TEST_F(SheetRecordTest, ElementKindKeepsTheLowEightBits) {
  const std::pair<const char*, const char*> cases[] = {{"300", "44"}, {"-1", "255"}, {"35", "35"}};
  for (const auto& [in, out] : cases) {
    tLt sheet;
    tTv* d = tTv::Create(0, sheet);
    tEl* e = tEl::Create(0, nullptr, d);
    e->ParseRec(std::string(in) + ",1,2,3,,,,,,,,s1,s2,s3,s4,s5,s6,s7,", d, A());
    EXPECT_EQ(e->MakeRec(A()), std::string(out) + ",1,2,3,,,,,,,,s1,s2,s3,s4,s5,s6,s7,");
  }
}

TEST_F(SheetRecordTest, FlagLettersAreCaseSensitiveAndWrittenInOrder) {
  const std::pair<const char*, const char*> cases[] = {{"FZ", "ZF"},  {"f", ""}, {"MDCZF", "ZCDMF"},
                                                       {"xZxZ", "Z"}, {"", ""},  {"zcdmf", ""}};
  for (const auto& [in, out] : cases) {
    tLt sheet;
    tEl* e = tEl::Create(3, &sheet, nullptr);
    e->ParseRec(std::string("1,2,3,4,5,6,7,") + in, nullptr, Old());
    EXPECT_EQ(e->MakeRec(Old()), std::string("1,2,3,4,5,6,7,") + out) << in;
  }
}

TEST_F(SheetRecordTest, FormatAExtentsAreEmptyWhenZero) {
  tLt sheet;
  tTv* d = tTv::Create(0, sheet);
  tEl* e = tEl::Create(0, nullptr, d);
  e->ExtTop = 5;  // an empty item leaves the field as it was
  e->ParseRec("6,10,20,30,,,,,,,,,,,,,,,", d, A());
  EXPECT_EQ(e->ExtTop, 5);
  EXPECT_EQ(e->ExtLeft + e->ExtBottom + e->ExtRight, 0);
  e->ExtTop = -12;
  e->ExtLeft = 0;
  e->ExtBottom = 7;
  e->ExtRight = -1;
  EXPECT_EQ(e->MakeRec(A()), "6,10,20,30,-12,,7,-1,,,,,,,,,,,");
  e->ParseRec("6,10,20,30,1,2,3,4,,,,,,,,,,,", d, A());
  EXPECT_EQ(e->ExtTop, 1);
  EXPECT_EQ(e->ExtLeft, 2);
  EXPECT_EQ(e->ExtBottom, 3);
  EXPECT_EQ(e->ExtRight, 4);
}

TEST_F(SheetRecordTest, FormatALinksNamePositionsInTheDiagram) {
  tLt sheet;
  tTv* d = tTv::Create(0, sheet);
  d->ParseRec("0,0,3,,,,,,", A());
  tEl* a = d->ElementAt(0);
  tEl* b = d->ElementAt(1);
  tEl* c = d->ElementAt(2);
  a->ParseRec("0,0,0,0,,,,,2,1,2,,,,,,,,", d, A());  // an earlier element may name a later one
  EXPECT_EQ(a->LinkDown, c);
  EXPECT_EQ(c->LinkUp, a);
  EXPECT_EQ(a->LinkRight, b);
  EXPECT_EQ(b->LinkLeft, a);
  EXPECT_EQ(a->Ref, c);
  EXPECT_EQ(a->Diagram, d);
  b->ParseRec("0,0,0,0,,,,,2,,,,,,,,,,", d, A());  // a second link down to c
  EXPECT_EQ(c->LinkUp, b);
  c->ParseRec("0,0,0,0,,,,,2,,,,,,,,,,", d, A());  // linked to itself
  EXPECT_EQ(c->LinkDown, c);
  EXPECT_EQ(c->LinkUp, c);
  EXPECT_EQ(a->MakeRec(A()), "0,0,0,0,,,,,2,1,2,,,,,,,,");
  EXPECT_EQ(c->MakeRec(A()), "0,0,0,0,,,,,2,,,,,,,,,,");

  const char* bad[] = {"0,0,0,0,,,,,-1,,,,,,,,,,", "0,0,0,0,,,,,,3,,,,,,,,,",
                       "0,0,0,0,,,,,,,9,,,,,,,,", "0,0,0,0,,,,,x,,,,,,,,,,"};
  for (const char* record : bad) {
    EXPECT_ANY_THROW(a->ParseRec(record, d, A())) << record;
  }
  EXPECT_THROW(a->ParseRec("0,0,0,0,,,,,-1,,,,,,,,,,", d, A()), ListIndexError);
  EXPECT_THROW(a->ParseRec("0,0,0,0,,,,,,,,,,,,,,", d, A()), ListIndexError);  // 18 items
}

TEST_F(SheetRecordTest, FormatARecordCannotNameAnotherDiagram) {
  tLt sheet;
  tTv* d0 = tTv::Create(0, sheet);
  tTv* d1 = tTv::Create(0, sheet);
  tEl* a = tEl::Create(0, nullptr, d0);
  tEl* b = tEl::Create(0, nullptr, d1);
  a->Ref = b;
  EXPECT_THROW(a->MakeRec(A()), CrossDiagramLinkError);
  a->Ref = nullptr;
  a->Link(tEl::Direction::Down, b);
  EXPECT_THROW(a->MakeRec(A()), CrossDiagramLinkError);
  EXPECT_NO_THROW(a->MakeRec(Old()));  // the old layout names positions in the whole sheet
}

TEST_F(SheetRecordTest, OldElementRecordHoldsStringsAndFlagsOnly) {
  tLt sheet;
  tEl* e = tEl::Create(3, &sheet, nullptr);
  e->ParseRec("\"a b\",\xC0\xC1,,,,,\"x,y\",CZ", nullptr, Old());
  EXPECT_EQ(e->S1, "a b");
  EXPECT_EQ(e->S2, "\xC0\xC1");
  EXPECT_EQ(e->S7, "x,y");
  EXPECT_TRUE(e->FlagZ && e->FlagC);
  EXPECT_EQ(e->MakeRec(Old()), "\"a b\",\xC0\xC1,,,,,\"x,y\",ZC");
  EXPECT_THROW(e->ParseRec("1,2,3,4,5,6,7", nullptr, Old()), ListIndexError);
  EXPECT_THROW(e->ParseRec("", nullptr, Old()), ListIndexError);
}

TEST(SheetObjectsTest, CreationAppendsToTheListsAndKeepsPositions) {
  tLt sheet;
  tTv* d0 = tTv::Create(0, sheet);
  tTv* d1 = tTv::Create(7, sheet);
  EXPECT_EQ(d1->Kind, 7);
  EXPECT_EQ(d1->SheetPos(), 1);
  tEl* e0 = tEl::Create(3, &sheet, nullptr);
  tEl* e1 = tEl::Create(3, &sheet, nullptr);
  tEl* e2 = tEl::Create(3, &sheet, nullptr);
  EXPECT_EQ(sheet.ElementCount(), 3);
  EXPECT_EQ(e2->SheetPos(), 2);
  EXPECT_EQ(e0->DiagramPos(), -1);
  // Joined in file order: diagram 1 gets the first and the third, diagram 0 the second.
  for (auto [e, d] : {std::pair{e0, d1}, {e1, d0}, {e2, d1}}) {
    e->Diagram = d;
    d->JoinElement(e);
  }
  EXPECT_EQ(d1->ElementAt(0), e0);
  EXPECT_EQ(d1->ElementAt(1), e2);
  EXPECT_EQ(d0->ElementAt(0), e1);
  EXPECT_EQ(e2->DiagramPos(), 1);
  EXPECT_THROW(d1->JoinElement(e0), std::logic_error);  // already owned
  EXPECT_THROW(sheet.ElementAt(3), ListIndexError);
  EXPECT_THROW(sheet.DiagramAt(-1), ListIndexError);
}

TEST(SheetObjectsTest, ASheetReleasesElementsThatNeverJoinedADiagram) {
  // Run under the address sanitizer: a leak fails the test.
  tLt sheet;
  tTv* d = tTv::Create(0, sheet);
  for (int i = 0; i < 1000; ++i)
    tEl::Create(3, &sheet, nullptr);
  tEl* joined = sheet.ElementAt(500);
  joined->Diagram = d;
  d->JoinElement(joined);
  EXPECT_EQ(d->ElementCount(), 1);
}

TEST(SheetObjectsTest, LinkSetsOneFieldOnEachSideInEveryDirection) {
  using D = tEl::Direction;
  struct Case {
    D direction;
    tEl* tEl::*mine;
    tEl* tEl::*theirs;
  };
  const Case cases[] = {{D::Up, &tEl::LinkUp, &tEl::LinkDown},
                        {D::Left, &tEl::LinkLeft, &tEl::LinkRight},
                        {D::Down, &tEl::LinkDown, &tEl::LinkUp},
                        {D::Right, &tEl::LinkRight, &tEl::LinkLeft}};
  for (const Case& c : cases) {
    tLt sheet;
    tEl* a = tEl::Create(3, &sheet, nullptr);
    tEl* b = tEl::Create(3, &sheet, nullptr);
    tEl* former = tEl::Create(3, &sheet, nullptr);
    a->Link(c.direction, former);
    a->Link(c.direction, b);
    EXPECT_EQ(a->*c.mine, b);
    EXPECT_EQ(b->*c.theirs, a);
    EXPECT_EQ(former->*c.theirs, a);  // the former partner is not undone
    for (tEl* tEl::*other : {&tEl::LinkUp, &tEl::LinkLeft, &tEl::LinkDown, &tEl::LinkRight}) {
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
  EXPECT_STREQ(KindNames[29], KindNames[11]);
  EXPECT_STREQ(KindNames[34], KindNames[7]);
  EXPECT_STREQ(KindNames[35], "УзелПаралДействие");
}

}  // namespace
}  // namespace tvx
