/*
 * Checks that sheets survive loading and saving in format A, and that damaged files are refused
 * with the right status. The tests write files into a temporary folder, load them through a file
 * system that can be told to fail, and compare a text dump of the sheet or the saved bytes with
 * what is expected. Some also pass through the old layout, which numbers links across the whole
 * sheet where format A numbers them within a diagram. Saving in format A replaces the sheet's S5
 * with a fixed date, which comparisons after a save have to allow for.
 */
#include "files/format_a.h"

#include "files/old_format.h"
#include "support/sheet_files_by_path.h"
#include "support/sheet_files_fixture.h"

namespace tvx {
namespace {

using test::CrLfLines;
using test::DumpSheet;
using test::FsOp;
using test::SheetOrder;

// Starts with the comma that follows the diagram count, so that SheetRec(2) gives "2,s1,s2" and so
// on. The font item is quoted because it holds commas of its own.
constexpr const char* kSheetRec = ",s1,s2,s3,s4,01.09.2010,\"Arial,204,10,0,0\"";

class FormatATest : public test::SheetFilesTest {
 protected:
  // The header goes in front, so a body begins with the sheet record and a refused case is about
  // the records, not the header.
  LoadStatus Load(const std::vector<std::string>& body, Sheet& sheet) {
    std::vector<std::string> lines = {AHeader()};
    lines.insert(lines.end(), body.begin(), body.end());
    return LoadA(faulty_, dir_.Write("a.tvx", CrLfLines(lines)), measurer_, sheet);
  }
  LoadStatus Load(const std::vector<std::string>& body) {
    Sheet sheet;
    return Load(body, sheet);
  }
  static std::string SheetRec(int diagrams) { return std::to_string(diagrams) + kSheetRec; }
};

// Two diagrams of three and of no elements: 2 + 2 + 3 lines.
const std::vector<std::string> kTwoDiagrams = {
    "2,s1,s2,s3,s4,01.09.2010,\"Arial,204,10,0,0\"", "5,7,3,d0s2,d0s3,d0s4,F,d0s1,d0s5",
    "3,10,20,1,,,4,,2,,0,a1,a2,a3,a4,a5,a6,a7,ZF",   "30,-5,-6,0,-12,3,7,9,,,,\"b 1\",b2,,,,,b7,",
    "0,1,2,3,,,,,,0,,c1,c2,c3,c4,c5,c6,c7,CDM",      "44,-4,0,d1s2,d1s3,d1s4,,,",
};

// An element record holds kind, X, Y, aux, four extents, the links down, right and ref, seven
// texts and the flags. So "3,10,20,1,,,4,,2,,0," is kind 3 at 10,20 with aux 1, third extent 4,
// down to element 2, nothing to the right and a reference to element 0. An empty extent reads as
// 0, an empty link as none.
TEST_F(FormatATest, LoadsDiagramByDiagramAndSavesTheSameLines) {
  Sheet sheet;
  ASSERT_EQ(Load(kTwoDiagrams, sheet), kLoaded);
  EXPECT_EQ(sheet.TextLineHeight, 19);
  // Up and left are not in the file but follow from the other end of a link: element 0 names 2 as
  // down, so 2 shows up 0:0, and 2 names 0 as right, so 0 shows left 0:2. The diagram record keeps
  // its first text behind the flag, hence d0s1 after F.
  EXPECT_EQ(DumpSheet(sheet),
            "sheet [s1|s2|s3|s4|01.09.2010] font Arial,204,10,0,0\n"
            "diagram 0 kind 5 num 7 F [d0s1|d0s2|d0s3|d0s4|d0s5]\n"
            "  0:0 kind 3 at 10,20 aux 1 ext 0,0,4,0 down 0:2 right - ref 0:0 up - left 0:2 flags "
            "ZF [a1|a2|a3|a4|a5|a6|a7]\n"
            "  0:1 kind 30 at -5,-6 aux 0 ext -12,3,7,9 down - right - ref - up - left - flags  "
            "[b 1|b2|||||b7]\n"
            "  0:2 kind 0 at 1,2 aux 3 ext 0,0,0,0 down - right 0:0 ref - up 0:0 left - flags "
            "CDM [c1|c2|c3|c4|c5|c6|c7]\n"
            "diagram 1 kind 44 num -4 - [|d1s2|d1s3|d1s4|]\n");
  EXPECT_EQ(SheetOrder(sheet), (std::vector<std::string>{"0:0", "0:1", "0:2"}));

  const std::string path = dir_.Join("saved.tvx");
  SaveA(faulty_, path, sheet);
  std::vector<std::string> expected = {AHeader()};
  expected.insert(expected.end(), kTwoDiagrams.begin(), kTwoDiagrams.end());
  // Equal bytes require zero extents and missing links to be saved as empty items, while a link to
  // element 0 is still written as 0.
  EXPECT_EQ(test::ReadFileBytes(path), CrLfLines(expected));
}

TEST_F(FormatATest, LineCases) {
  struct Case {
    std::vector<std::string> body;
    LoadStatus status;
    const char* why;
  };
  // These are 19 items: four numbers, seven empty ones for extents and links, seven texts, and the
  // empty flags after the last comma. Without that comma 18 remain, which is the short record
  // below.
  const std::string el = "0,0,0,0,,,,,,,,a,b,c,d,e,f,g,";
  // Counts are exact: the stated diagrams, each with its stated element lines, and after them
  // nothing but blank lines. With two elements the valid links are 0 and 1, so 2 is past the last.
  // A missing link is an empty item here; the -1 of the old layout is refused.
  const Case cases[] = {
      {{SheetRec(1), "0,0,2,a,b,c,,,", el, el, "", " \t", ""}, kLoaded, "blank lines at the end"},
      // Lines the counts do not cover would be lost by a save.
      {{SheetRec(0), "junk", "junk"}, kBroken, "lines after a sheet of no diagrams"},
      {{SheetRec(1), "0,0,2,a,b,c,,,", el, el, "junk"}, kBroken, "a line after the last element"},
      {{SheetRec(1), "0,0,1,a,b,c,,,", el, el}, kBroken, "an element more than counted"},
      {{SheetRec(1), "0,0,0,a,b,c,,,", "0,0,0,a,b,c,,,"}, kBroken, "a diagram more than counted"},
      {{SheetRec(1), "0,0,1,a,b,c,,,", el, "", el}, kBroken, "a line after a blank one"},
      {{SheetRec(-1)}, kBroken, "a negative number of diagrams"},
      {{SheetRec(1), "0,0,-1,a,b,c,,,"}, kBroken, "a negative number of elements"},
      {{SheetRec(1), "0,0,3,a,b,c,,,", el, el}, kBroken, "an element line missing"},
      {{SheetRec(2), "0,0,0,a,b,c,,,"}, kBroken, "a diagram line missing"},
      {{SheetRec(1), "0,0,2,a,b,c,,,", el, "0,0,0,0,,,,,-1,,,a,b,c,d,e,f,g,"}, kBroken, "link -1"},
      {{SheetRec(1), "0,0,2,a,b,c,,,", el, "0,0,0,0,,,,,,2,,a,b,c,d,e,f,g,"},
       kBroken,
       "link past the last element"},
      {{SheetRec(1), "0,0,2,a,b,c,,,", el, "0,0,0,0,,,,,,,2,a,b,c,d,e,f,g,"},
       kBroken,
       "reference past the last element"},
      {{SheetRec(1), "0,0,1,a,b,c,,,", "0,0,0,0,,,,,,,,a,b,c,d,e,f,g"},
       kBroken,
       "element record one item short"},
      {{SheetRec(1), "0,0,1,a,b,c,,"}, kBroken, "diagram record one item short"},
      {{SheetRec(1), "0,0,x,a,b,c,,,"}, kBroken, "malformed count"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Load(c.body), c.status) << c.why;
}

// A count is weighed against what the rest of the file can hold before objects are made for it, so
// a tiny file claiming two billion diagrams creates none.
TEST_F(FormatATest, CountsBeyondTheFileEndTheLoadBeforeCreatingAnything) {
  Sheet sheet;
  EXPECT_EQ(Load({SheetRec(2000000000)}, sheet), kBroken);
  EXPECT_EQ(sheet.DiagramCount(), 0);

  Sheet second;
  // The sheet's own count is fine here, so its one diagram exists by the time the element count is
  // refused.
  EXPECT_EQ(Load({SheetRec(1), "0,0,2000000000,a,b,c,,,"}, second), kBroken);
  ASSERT_EQ(second.DiagramCount(), 1);
  EXPECT_EQ(second.DiagramAt(0)->ElementCount(), 0);

  // The diagrams still to come need their lines as well.
  Sheet third;
  // Nine elements are claimed with two short lines left, and those belong to the other diagrams.
  // All three diagrams are expected to exist although the first one's count is refused.
  EXPECT_EQ(Load({SheetRec(3), "0,0,9,a,b,c,,,", "0,0,0,,,,,,", "0,0,0,,,,,,"}, third), kBroken);
  ASSERT_EQ(third.DiagramCount(), 3);
  EXPECT_EQ(third.DiagramAt(0)->ElementCount(), 0);
}

// Without its size a file could claim any count; it is not read at all.
TEST_F(FormatATest, AFileWhoseSizeCannotBeHadIsNotRead) {
  faulty_.FailAlways(FsOp::FileStat, 5);
  Sheet sheet;
  // The file has no diagram lines, so reading it would give kBroken; kUnreadable says that its
  // contents were not judged.
  EXPECT_EQ(Load({SheetRec(100000)}, sheet), kUnreadable);
  EXPECT_EQ(sheet.DiagramCount(), 0);
}

// The old layout lists the elements of all diagrams in one run and gives the diagram's number last
// before the texts. Format A puts elements under their diagram, so "second", which belongs to
// diagram 0, moves to the front.
TEST_F(FormatATest, OldSheetIsWrittenDiagramByDiagram) {
  const std::string old = CrLfLines({
      OldHeader(),
      "2 3 s1,s2,s3,s4,s5,\"Arial,204,10,0,0\"",
      "0 0 a,b,c,",
      "1 0 a,b,c,",
      "3 0 0 0 0 0 0 0 2 -1 -1 1 first,,,,,,,",
      "3 0 0 0 0 0 0 0 -1 -1 -1 0 second,,,,,,,",
      "3 0 0 0 0 0 0 0 -1 0 0 1 third,,,,,,,",
  });
  Sheet sheet;
  ASSERT_EQ(LoadOld(faulty_, dir_.Write("old.tvx", old), measurer_, sheet), kLoaded);
  const std::string path = dir_.Join("a.tvx");
  SaveA(faulty_, path, sheet);
  // Links are renumbered within the diagram: "third" is element 2 of the sheet but element 1 of
  // diagram 1, so the down link of "first" turns from 2 into 1. "first" is 0 in both numberings,
  // so the links to it stay 0.
  EXPECT_EQ(test::ReadFileBytes(path), CrLfLines({
                                           AHeader(),
                                           "2,s1,s2,s3,s4,01.09.2010,\"Arial,204,10,0,0\"",
                                           "0,0,1,a,b,c,,,",
                                           "3,0,0,0,,,,,,,,second,,,,,,,",
                                           "1,0,2,a,b,c,,,",
                                           "3,0,0,0,,,,,1,,,first,,,,,,,",
                                           "3,0,0,0,,,,,,0,0,third,,,,,,,",
                                       }));
}

TEST_F(FormatATest, SaveThenLoadGivesTheSameSheet) {
  Sheet sheet;
  sheet.S1 = "\xCB\xE8\xF1\xF2 1";
  sheet.S3 = "with \"quotes\", commas";
  sheet.Font.SetName("Courier New");
  sheet.Font.Style = Font::kBold | Font::kItalic;
  for (int d = 0; d < 3; ++d) {
    Diagram* diagram = Diagram::Create(static_cast<std::uint8_t>(d * 100), sheet);
    diagram->Num = -d;
    diagram->FlagF = d == 1;
    diagram->S5 = "d" + std::to_string(d);
    for (int i = 0; i < d * 2; ++i) {
      Element* e = Element::Create(static_cast<std::uint8_t>(i + 250), nullptr, diagram);
      sheet.AppendElement(e);
      e->X = INT32_MIN + i;
      e->Y = INT32_MAX - i;
      e->ExtTop = -i;
      e->ExtRight = i;
      e->FlagD = i % 2 == 0;
      e->SetText(7, std::string(" lead, and trail ") + "\x7F\xFF");
      // Each element points down to the one before it, so these links lead back to lines already
      // read.
      if (i > 0)
        e->Link(Element::LinkSide::Down, diagram->ElementAt(i - 1));
      if (i > 1)
        e->Ref = diagram->ElementAt(0);
    }
    // This link leads ahead, from the first element to the last, whose line comes later in the
    // file.
    if (d == 2)
      diagram->ElementAt(0)->Link(Element::LinkSide::Right, diagram->ElementAt(3));
  }
  const std::string path = dir_.Join("round.tvx");
  SaveA(faulty_, path, sheet);
  Sheet loaded;
  ASSERT_EQ(LoadA(faulty_, path, measurer_, loaded), kLoaded);
  // The file holds the date stamp instead of the original S5, so the original takes the stamp
  // before the dumps are compared.
  sheet.S5 = kSheetDateStamp;
  EXPECT_EQ(DumpSheet(loaded), DumpSheet(sheet));
  EXPECT_EQ(SheetOrder(loaded), SheetOrder(sheet));
}

// A record longer than the file's write buffer goes through a buffer of its own, between lines
// encoded in place; both layouts read back what they wrote.
TEST_F(FormatATest, RecordLongerThanTheWriteBufferRoundTripsInBothLayouts) {
  Sheet sheet;
  Diagram* diagram = Diagram::Create(1, sheet);
  std::string longText;
  // The text ends up at least as long as the buffer, and longer still in the file, where quotes
  // inside an item are doubled.
  for (int i = 0; longText.size() < TextFile::kDefaultBufferSize; ++i)
    longText += "\"q\", " + std::to_string(i);
  for (int i = 0; i < 3; ++i) {
    Element* e = Element::Create(static_cast<std::uint8_t>(i), nullptr, diagram);
    sheet.AppendElement(e);
    e->X = i;
    // The long text sits in the middle element, so the short records around it show that writing
    // and reading find their place again.
    e->SetText(i + 1, i == 1 ? longText : "short");
  }
  // Set before saving, because format A stores the stamp whatever S5 holds; this way one dump
  // serves both layouts.
  sheet.S5 = kSheetDateStamp;
  for (const bool formatA : {true, false}) {
    SCOPED_TRACE(formatA ? "format A" : "old");
    const std::string path = dir_.Join(formatA ? "long-a.tvx" : "long-old.tvx");
    Sheet loaded;
    if (formatA) {
      SaveA(faulty_, path, sheet);
      ASSERT_EQ(LoadA(faulty_, path, measurer_, loaded), kLoaded);
    } else {
      SaveOld(faulty_, path, sheet);
      ASSERT_EQ(LoadOld(faulty_, path, measurer_, loaded), kLoaded);
    }
    EXPECT_EQ(DumpSheet(loaded), DumpSheet(sheet));
  }
}

// The bytes can match because the elements already stand grouped by diagram and S5 already is the
// date that format A puts in. Change either in the text below and the last comparison fails.
TEST_F(FormatATest, OldToAToOldKeepsEveryStringNumberAndLink) {
  // Kinds and extents that the data adjustment leaves as they are, so that only the files speak.
  const std::string old = CrLfLines({
      OldHeader(),
      "2 4 \"\xD1\xF5\xE5\xEC\xE0 1\",,s3,s4,01.09.2010,\"Arial,204,10,1,2\"",
      "1 -3 a,\"b c\",\"\"\"q\"\"\",F,e,f",
      "44 9 ,,,,,",
      "3 -2147483648 2147483647 5 0 -1 0 -1 1 2 0 0 x,y,z,,,,\"1,2\",ZCDMF",
      "0 1 2 3 4 5 6 7 -1 -1 1 0 ,,,,,,,",
      "30 0 0 0 0 0 0 0 -1 -1 -1 0 t,,,,,,,",
      "27 8 8 8 0 0 0 0 3 3 3 1 \"self linked\",,,,,,,M",
  });
  // The self-linked element is number 3 in the sheet but 0 in its diagram, so its links become 0
  // in two.tvx and must be 3 again in three.tvx.
  Sheet first;
  ASSERT_EQ(LoadOld(faulty_, dir_.Write("one.tvx", old), measurer_, first), kLoaded);
  SaveA(faulty_, dir_.Join("two.tvx"), first);
  Sheet second;
  ASSERT_EQ(LoadA(faulty_, dir_.Join("two.tvx"), measurer_, second), kLoaded);
  EXPECT_EQ(DumpSheet(second), DumpSheet(first));
  SaveOld(faulty_, dir_.Join("three.tvx"), second);
  EXPECT_EQ(dir_.Read("three.tvx"), old);
}

TEST_F(FormatATest, SaversRaiseTheFailureOfTheirStep) {
  Sheet sheet;
  ASSERT_EQ(Load(kTwoDiagrams, sheet), kLoaded);
  struct Case {
    FsOp op;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {FsOp::OpenWrite, 5, "File access denied"},  {FsOp::OpenWrite, 3, "Path not found"},
      {FsOp::OpenWrite, 4, "Too many open files"}, {FsOp::Write, 112, "Disk full"},
      {FsOp::Close, 5, "File access denied"},
  };
  for (const bool a : {true, false}) {
    for (const Case& c : cases) {
      // Only the first call of the operation fails, and the faults are cleared after the save so
      // that they do not reach the next case.
      faulty_.FailNth(c.op, 1, c.code);
      const std::string message = SaveError([&] {
        if (a) {
          SaveA(faulty_, dir_.Join("s.tvx"), sheet);
        } else {
          SaveOld(faulty_, dir_.Join("s.tvx"), sheet);
        }
      });
      faulty_.ClearFaults();
      EXPECT_EQ(message, c.message) << test::FsOpName(c.op) << (a ? " A" : " old");
    }
  }
  faulty_.FailWriteAfter(40, 112);
  EXPECT_EQ(SaveError([&] { SaveA(faulty_, dir_.Join("s.tvx"), sheet); }), "Disk full");
}

TEST_F(FormatATest, SaverStopsAtTheLineWhoseBlockFailed) {
  Sheet sheet;
  Diagram* diagram = Diagram::Create(0, sheet);
  // A record has 18 commas and a line end, so 5000 of them take at least 100,000 bytes. They must
  // fill more than one block, or a single write would prove nothing.
  for (int i = 0; i < 5000; ++i)
    sheet.AppendElement(Element::Create(0, nullptr, diagram));
  faulty_.FailNth(FsOp::Write, 1, 112);
  EXPECT_EQ(SaveError([&] { SaveA(faulty_, dir_.Join("big.tvx"), sheet); }), "Disk full");
  // TextFile itself carries on after a failed block, so the saver has to check between lines. One
  // write and no sync show that it gave up early.
  EXPECT_EQ(faulty_.Calls(FsOp::Write), 1);
  EXPECT_EQ(faulty_.Calls(FsOp::Sync), 0);
}

TEST_F(FormatATest, LfAndCrFiles) {
  Sheet crlf;
  ASSERT_EQ(Load(kTwoDiagrams, crlf), kLoaded);
  std::string lf = AHeader() + "\n";
  std::string cr = AHeader() + "\r";
  for (const std::string& line : kTwoDiagrams) {
    lf += line + "\n";
    cr += line + "\r";
  }
  Sheet fromLf;
  ASSERT_EQ(LoadA(faulty_, dir_.Write("lf.tvx", lf), measurer_, fromLf), kLoaded);
  EXPECT_EQ(DumpSheet(fromLf), DumpSheet(crlf));
  // Lone CRs end no line: the one line the file holds does not end in the marker.
  Sheet fromCr;
  // The header runs into the records, so the layout is not recognised at all; that is
  // kOtherLayout, not kBroken.
  EXPECT_EQ(LoadA(faulty_, dir_.Write("cr.tvx", cr), measurer_, fromCr), kOtherLayout);
}

}  // namespace
}  // namespace tvx
