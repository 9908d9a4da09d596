/*
 * Checks how the old sheet layout is loaded and saved. After the header come a line with the
 * number of diagrams, the number of elements and the sheet's record, then the diagram lines, then
 * the element lines. Tests write such lines to a temporary file and compare the load status, the
 * dumped sheet or single links. An element names its diagram and its linked elements by position,
 * counted from 0 in file order over the whole sheet. The last test loads format A and saves it in
 * the old layout.
 */
#include "files/old_format.h"

#include "files/format_a.h"
#include "support/sheet_files_by_path.h"
#include "support/sheet_files_fixture.h"

namespace tvx {
namespace {

using test::CrLfLines;
using test::DumpSheet;
using test::FsOp;
using test::SheetOrder;
using test::Where;

constexpr const char* kSheetRec = "s1,s2,s3,s4,s5,\"Arial,204,10,0,0\"";

class OldFormatTest : public test::SheetFilesTest {
 protected:
  LoadStatus Load(const std::vector<std::string>& body, Sheet& sheet) {
    std::vector<std::string> lines = {OldHeader()};
    lines.insert(lines.end(), body.begin(), body.end());
    return LoadOld(faulty_, dir_.Write("old.tvx", CrLfLines(lines)), measurer_, sheet);
  }
  LoadStatus Load(const std::vector<std::string>& body) {
    Sheet sheet;
    return Load(body, sheet);
  }
};

// Two diagrams; three elements of diagrams 1, 0 and 1, in this file order.
const std::vector<std::string> kThreeElements = {
    std::string("2 3 ") + kSheetRec,
    "5 7 d0s2,d0s3,d0s4,F,d0s1,d0s5",
    "300 -4 d1s2,d1s3,d1s4,",
    "3 10 20 1 0 0 4 0 2 -1 0 1 a1,a2,a3,a4,a5,a6,a7,FZ",
    "30 -5 -6 0 -12 3 7 9 -1 -7 -1 0 \"b 1\",b2,,,,,b7,",
    "0 1 2 3 0 0 0 0 -1 0 -1 1 c1,c2,c3,c4,c5,c6,c7,CDMf",
};

// The line "3 10 20 1 0 0 4 0 2 -1 0 1" gives kind 3 at 10,20, aux 1, four ext numbers, the links
// down 2, right none and reference 0, and diagram 1. Positions 0 and 2 both lie in diagram 1 and
// become 1:0 and 1:1. Up and left are not in the file: 1:0 has left 1:1 because 1:1 links right to
// it.
TEST_F(OldFormatTest, LoadsDiagramsElementsAndLinks) {
  Sheet sheet;
  ASSERT_EQ(Load(kThreeElements, sheet), kLoaded);
  EXPECT_EQ(sheet.TextLineHeight, 19);
  EXPECT_EQ(sheet.S5, "s5");
  EXPECT_EQ(sheet.Font.Name, "Arial");
  // Diagram kind 300 comes out as 44, which is 300 - 256. A diagram's record holds its second to
  // fourth texts, the flag, then the first and fifth, which stay empty when the record stops
  // early, as in diagram 1. The small f in CDMf sets no flag.
  EXPECT_EQ(DumpSheet(sheet),
            "sheet [s1|s2|s3|s4|s5] font Arial,204,10,0,0\n"
            "diagram 0 kind 5 num 7 F [d0s1|d0s2|d0s3|d0s4|d0s5]\n"
            "  0:0 kind 30 at -5,-6 aux 0 ext -12,3,7,9 down - right - ref - up - left - flags "
            " [b 1|b2|||||b7]\n"
            "diagram 1 kind 44 num -4 - [|d1s2|d1s3|d1s4|]\n"
            "  1:0 kind 3 at 10,20 aux 1 ext 0,0,4,0 down 1:1 right - ref 1:0 up - left 1:1 flags "
            "ZF [a1|a2|a3|a4|a5|a6|a7]\n"
            "  1:1 kind 0 at 1,2 aux 3 ext 0,0,0,0 down - right 1:0 ref - up 1:0 left - flags "
            "CDM [c1|c2|c3|c4|c5|c6|c7]\n");
  // The sheet keeps file order: diagrams 1, 0 and 1.
  EXPECT_EQ(SheetOrder(sheet), (std::vector<std::string>{"1:0", "0:0", "1:1"}));
}

TEST_F(OldFormatTest, ReadsLoneLfFilesAsCrLfFiles) {
  Sheet crlf;
  ASSERT_EQ(Load(kThreeElements, crlf), kLoaded);
  std::string lf = OldHeader() + "\n";
  for (const std::string& line : kThreeElements)
    lf += line + "\n";
  Sheet sheet;
  ASSERT_EQ(LoadOld(faulty_, dir_.Write("lf.tvx", lf), measurer_, sheet), kLoaded);
  EXPECT_EQ(DumpSheet(sheet), DumpSheet(crlf));

  // Lone CRs end no line: the whole file is its first line, and line 2 is missing.
  std::string cr = OldHeader() + "\r";
  for (const std::string& line : kThreeElements)
    cr += line + "\r";
  // The joined line still starts with the signature and does not end in " A", so it passes as an
  // old header. That is why the status is kBroken and not kNotSheetFile.
  Sheet one;
  EXPECT_EQ(LoadOld(faulty_, dir_.Write("cr.tvx", cr), measurer_, one), kBroken);
}

TEST_F(OldFormatTest, ElementLineCases) {
  // One diagram, two elements; the second element's line varies.
  struct Case {
    std::vector<std::string> tail;  // the lines after the first element line
    LoadStatus status;
    const char* why;
  };
  // Also the first element line of each case, so a link may be 0 or 1, and 2 is the first position
  // past the end. The record needs eight items; the closing comma supplies the empty eighth.
  const std::string ok = "3 0 0 0 0 0 0 0 -1 -1 -1 0 a,b,c,d,e,f,g,";
  const Case cases[] = {
      {{ok}, kLoaded, "plain"},
      {{ok, "", "  ", ""}, kLoaded, "blank lines at the end"},
      // Lines the counts do not cover would be lost by a save.
      {{ok, "junk", "more junk"}, kBroken, "lines after the last element"},
      {{ok, ok}, kBroken, "an element more than counted"},
      {{ok, "", ok}, kBroken, "an element after a blank line"},
      {{"3 0 0 0 0 0 0 0 -7 -1 -2 0 a,b,c,d,e,f,g,"}, kLoaded, "any negative is no link"},
      {{"3 0 0 0 0 0 0 0 -1 -1 -1 -1 a,b,c,d,e,f,g,"}, kBroken, "diagram -1"},
      {{"3 0 0 0 0 0 0 0 -1 -1 -1 1 a,b,c,d,e,f,g,"}, kBroken, "diagram past the end"},
      {{"3 0 0 0 0 0 0 0 2 -1 -1 0 a,b,c,d,e,f,g,"}, kBroken, "link down past the end"},
      {{"3 0 0 0 0 0 0 0 -1 2 -1 0 a,b,c,d,e,f,g,"}, kBroken, "link right past the end"},
      {{"3 0 0 0 0 0 0 0 -1 -1 2 0 a,b,c,d,e,f,g,"}, kBroken, "reference past the end"},
      {{"3 0 0 0 0 0 0 0 -1 -1 -1 0"}, kBroken, "ends after the twelfth integer"},
      {{"3 0 0 0 0 0 0 0 -1 -1 -1 0 a,b,c,d,e,f,g"}, kBroken, "a record item missing"},
      {{"3 0 0 0 0 0 0 0 -1 -1 -1 0x a,b,c,d,e,f,g,"}, kBroken, "malformed integer"},
      {{}, kBroken, "the file ends before the last element line"},
      {{"3 0 0 0\r\n0 0 0 0\n-1 -1 -1 0 a,b,c,d,e,f,g,"}, kLoaded, "integers on several lines"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> body = {std::string("1 2 ") + kSheetRec, "0 0 a,b,c,", ok};
    body.insert(body.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(Load(body), c.status) << c.why;
  }
}

// Only the counts tell a diagram line from an element line. With "0 1" the diagram line stands
// where an element is due and lacks its twelve integers; with "1 0" the element line is left over.
TEST_F(OldFormatTest, CountsThatDoNotCoverTheLinesBreakTheSheet) {
  const std::string diagram = "0 0 a,b,c,";
  const std::string element = "3 0 0 0 0 0 0 0 -1 -1 -1 0 a,b,c,d,e,f,g,";
  struct Case {
    std::vector<std::string> body;
    LoadStatus status;
    const char* why;
  };
  const Case cases[] = {
      {{std::string("0 0 ") + kSheetRec}, kLoaded, "an empty sheet"},
      {{std::string("0 0 ") + kSheetRec, "", ""}, kLoaded, "an empty sheet, blank lines after"},
      {{std::string("0 0 ") + kSheetRec, diagram, element}, kBroken, "0 0 before a diagram"},
      {{std::string("1 0 ") + kSheetRec, diagram, element}, kBroken, "fewer elements counted"},
      {{std::string("0 1 ") + kSheetRec, diagram, element}, kBroken, "fewer diagrams counted"},
      {{std::string("1 2 ") + kSheetRec, diagram, element}, kBroken, "more elements counted"},
      {{std::string("-1 -1 ") + kSheetRec}, kBroken, "negative counts"},
      {{std::string("0 -1 ") + kSheetRec}, kBroken, "a negative number of elements"},
  };
  for (const Case& c : cases) {
    Sheet sheet;
    EXPECT_EQ(Load(c.body, sheet), c.status) << c.why;
  }
}

// Elements 0 and 1 both link down to element 2, which holds one link up, so element 1 replaces
// element 0 there. A link to the element itself is accepted.
TEST_F(OldFormatTest, LinksSetBackLinksAndTheLastLinkWins) {
  Sheet sheet;
  ASSERT_EQ(
      Load({std::string("1 3 ") + kSheetRec, "0 0 a,b,c,",
            "3 0 0 0 0 0 0 0 2 -1 -1 0 a,b,c,d,e,f,g,", "3 0 0 0 0 0 0 0 2 1 -1 0 a,b,c,d,e,f,g,",
            "3 0 0 0 0 0 0 0 -1 -1 -1 0 a,b,c,d,e,f,g,"},
           sheet),
      kLoaded);
  const Element* second = sheet.ElementAt(1);
  EXPECT_EQ(Where(sheet.ElementAt(2)->LinkUp), "0:1");  // the later of the two
  EXPECT_EQ(second->LinkRight, second);                 // linked to itself
  EXPECT_EQ(second->LinkLeft, second);
}

// The status alone would not show when the load gives up. In the third case the first diagram line
// is valid, so a loader that created diagrams while reading would leave one behind.
TEST_F(OldFormatTest, CountsBeyondTheFileEndTheLoadBeforeCreatingAnything) {
  struct Case {
    std::string line2;
    std::vector<std::string> rest;
    LoadStatus status;
  };
  const std::string element = "3 0 0 0 0 0 0 0 -1 -1 -1 0 a,b,c,d,e,f,g,";
  const Case cases[] = {
      {std::string("2000000000 0 ") + kSheetRec, {}, kBroken},
      {std::string("0 2000000000 ") + kSheetRec, {}, kBroken},
      {std::string("2000000000 2000000000 ") + kSheetRec, {"0 0 a,b,c,"}, kBroken},
      {std::string("1 1 ") + kSheetRec, {"0 0 a,b,c,", element}, kLoaded},

  };
  for (const Case& c : cases) {
    std::vector<std::string> body = {c.line2};
    body.insert(body.end(), c.rest.begin(), c.rest.end());
    Sheet sheet;
    EXPECT_EQ(Load(body, sheet), c.status) << c.line2;
    if (c.status == kBroken) {
      EXPECT_EQ(sheet.DiagramCount(), 0) << c.line2;
      EXPECT_EQ(sheet.ElementCount(), 0) << c.line2;
    }
  }
}

// Element 0 is in diagram 0 and element 1 in diagram 1. Position 1 is in range, so only the change
// of diagram can break the load.
TEST_F(OldFormatTest, LinksIntoAnotherDiagramAreBrokenBeforeTheAdjustment) {
  // Text assembly elements whose texts the adjustment would rewrite, had it run.
  const std::string head = std::string("2 2 ") + kSheetRec;
  const std::string tail = "32 0 0 0 0 0 0 0 -1 -1 -1 1 a,b,c,d,e,f,\"x,y,z\",";
  for (const char* links : {"1 -1 -1", "-1 1 -1", "-1 -1 1"}) {
    const std::string first =
        std::string("32 0 0 0 0 0 0 0 ") + links + " 0 a,b,c,d,e,f,\"x,y,z\",";
    EXPECT_EQ(Load({head, "0 0 a,b,c,", "0 0 a,b,c,", first, tail}), kBroken) << links;
  }
}

// A format A link counts from the start of its own diagram. The last element links to 0 three
// times, meaning itself; two elements precede it in the sheet, so the links are saved as 2. Blank
// links become -1 and blank ext numbers 0.
TEST_F(OldFormatTest, SavesPositionsOverTheWholeSheet) {
  // Format A keeps the elements diagram by diagram; the old layout counts over the sheet.
  const std::string a = CrLfLines({
      AHeader(),
      "2,s1,s2,s3,s4,any,\"Arial,204,10,0,0\"",
      "1,2,2,a,b,c,F,d,e",
      "3,1,2,3,,,,,1,,1,e1,,,,,,,Z",
      "4,0,0,0,-1,2,3,4,,0,,e2,,,,,,,",
      "6,0,1,a,b,c,,,",
      "7,5,6,7,,,,,0,0,0,\"x y\",,,,,,s7,CM",
  });
  Sheet sheet;
  ASSERT_EQ(LoadA(faulty_, dir_.Write("a.tvx", a), measurer_, sheet), kLoaded);
  const std::string path = dir_.Join("old.tvx");
  SaveOld(faulty_, path, sheet);
  EXPECT_EQ(test::ReadFileBytes(path), CrLfLines({
                                           OldHeader(),
                                           "2 3 s1,s2,s3,s4,01.09.2010,\"Arial,204,10,0,0\"",
                                           "1 2 a,b,c,F,d,e",
                                           "6 0 a,b,c,,,",
                                           "3 1 2 3 0 0 0 0 1 -1 1 0 e1,,,,,,,Z",
                                           "4 0 0 0 -1 2 3 4 -1 0 -1 0 e2,,,,,,,",
                                           "7 5 6 7 0 0 0 0 2 2 2 1 \"x y\",,,,,,s7,CM",
                                       }));
}

}  // namespace
}  // namespace tvx
