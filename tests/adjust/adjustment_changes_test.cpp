/*
 * Checks the record of changes that an AdjustmentRecorder gathers while AdjustForFormatA runs over
 * a sheet. A case builds its sheet through Builder, sets the text line height, adjusts with a
 * recorder attached, and compares the recorded changes, flattened by Line into strings, with the
 * expected ones. The letters AdjustForFormatA returns are checked apart from the records, since a
 * pass may count an element it leaves unchanged. Two further tests compare a recorded run with an
 * unrecorded one, and capped recorders with one that has no cap.
 */
#include "adjust/adjustment_changes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "adjust/adjustment.h"
#include "sheet/sheet.h"

namespace tvx {
namespace {

// Builds a sheet as the old-layout loader does: elements listed in the sheet, then joined.
struct Builder {
  Diagram* AddDiagram(std::uint8_t kind) { return Diagram::Create(kind, sheet); }
  Element* Add(Diagram* d, std::uint8_t kind, std::int32_t y, std::int32_t top, std::int32_t bottom,
               std::string_view text1 = {}, std::string_view text7 = {}) {
    Element* e = Element::Create(kind, &sheet, nullptr);
    e->Y = y;
    e->ExtTop = top;
    e->ExtBottom = bottom;
    // The texts go in by position: text1 is the first of the seven, and text7, the item list that
    // pass B shortens, is the last.
    e->SetTexts({text1, {}, {}, {}, {}, {}, text7});
    e->Parent = d;
    d->JoinElement(e);
    return e;
  }
  Sheet sheet;
};

// One change as a line: pass, diagram:position, kind, first text, fields and removed items.
std::string Line(const ElementChange& c) {
  // Pass is a single character, so it becomes a string first; a bare char plus a literal would be
  // pointer arithmetic, not joining.
  std::string line = std::string(1, c.Pass) + " " + std::to_string(c.Diagram) + ":" +
                     std::to_string(c.Position) + " " + KindName(c.Kind) + " '" + c.FirstText + "'";
  for (const FieldChange& f : c.Fields) {
    line += std::string(" ") + FieldName(f.Field) + " ";
    // Text 7 carries its values in OldText and NewText, the numeric fields in Old and New.
    if (f.Field == ChangedField::Text7)
      line += "[" + f.OldText + "]>[" + f.NewText + "]";
    else
      line += std::to_string(f.Old) + ">" + std::to_string(f.New);
  }
  for (const std::string& item : c.RemovedItems)
    line += " -[" + item + "]";
  return line;
}

// The letters are what AdjustForFormatA returns, the changes are Line strings in recording order.
// The two can differ: a kind 6 element with both extents 0 counts towards the letter C yet leaves
// no change.
struct Case {
  const char* name;
  std::function<void(Builder&)> build;
  const char* letters;
  std::vector<std::string> changes;
};

TEST(AdjustmentChangesTest, EachPassRecordsWhatItChanged) {
  const std::vector<Case> cases = {
      {"a gnome row: lifted, doubled, brought to the anchor's Y, then split by C",
       [](Builder& b) {
         // Pass A lifts each element by its own ExtBottom, to 100 - 10 = 90 and 100 - 5 = 95, then
         // gives the row the last one's Y. The left element's change reads 100>95: it holds the
         // values before and after the whole pass, not the step through 90.
         Diagram* d = b.AddDiagram(kind::kGnome);
         Element* left = b.Add(d, 6, 100, -10, 10, "Открыть");
         Element* right = b.Add(d, 6, 100, -5, 5, "Включить");
         left->Link(Element::LinkSide::Right, right);
       },
       "AC",
       {"A 0:0 Действие 'Открыть' Y 100>95 ExtTop -10>0 ExtBottom 10>20",
        "A 0:1 Действие 'Включить' Y 100>95 ExtTop -5>0 ExtBottom 5>10",
        "C 0:0 Действие 'Открыть' ExtTop 0>-10 ExtBottom 20>10",
        "C 0:1 Действие 'Включить' ExtTop 0>-5 ExtBottom 10>5"}},
      {"a node on the anchor's row gets its Y only; a lone mnemonic block is adjusted",
       [](Builder& b) {
         // This empty diagram takes index 0, so the changes below read 1:0 to 1:2. The action is
         // lifted to 100 - 4 = 96 and hands that to the node; the block goes to 10 - 3 = 7 by
         // itself.
         b.AddDiagram(0);
         Diagram* d = b.AddDiagram(kind::kGnome);
         Element* node = b.Add(d, kind::kNode, 40, -7, 7, "узел");
         Element* action = b.Add(d, 0, 100, -4, 4);
         b.Add(d, kind::kMnemoBlock, 10, -1, 3, "блок");
         node->Link(Element::LinkSide::Right, action);
       },
       "A",
       {"A 1:0 Узел 'узел' Y 40>96", "A 1:1 Примитив '' Y 100>96 ExtTop -4>0 ExtBottom 4>8",
        "A 1:2 МнемоБлок 'блок' Y 10>7 ExtTop -1>0 ExtBottom 3>6"}},
      {"a text assembly loses its first two items",
       [](Builder& b) {
         Diagram* d = b.AddDiagram(0);
         b.Add(d, kind::kTextAssembly, 0, 0, 0, "Сборка", "x,y,\"Сумма = \",A1");
         // Two leading digits in the first item keep the whole text, so position 1 has no change
         // below.
         b.Add(d, kind::kTextAssembly, 0, 0, 0, "цифры", "12,a,b");
       },
       "B",
       {"B 0:0 СборкаТекста 'Сборка' text 7 [x,y,\"Сумма = \",A1]>[\"Сумма = \",A1] -[x] -[y]"}},
      {"extents: symmetric split, text line one line up, a zero symmetric counted unchanged",
       [](Builder& b) {
         Diagram* d = b.AddDiagram(0);
         // The -7 is halved toward zero to -3, and ExtTop takes the opposite, 3.
         b.Add(d, 8, 0, 0, -7, "Вопрос?");
         // With the line height of 22 set in the loop below, ExtTop becomes -22 and ExtBottom 40 -
         // 0 - 22 = 18.
         b.Add(d, 24, 0, 0, 40, "Параметры");
         b.Add(d, 24, 0, -22, 9, "уже");
         b.Add(d, 6, 0, 0, 0, "нуль");
       },
       "C",
       {"C 0:0 Вопрос 'Вопрос?' ExtTop 0>3 ExtBottom -7>-3",
        "C 0:1 Параметры 'Параметры' ExtTop 0>-22 ExtBottom 40>18"}},
      {"a parallel action node loses its vertical extent",
       [](Builder& b) {
         Diagram* d = b.AddDiagram(0);
         b.Add(d, kind::kParallelActionNode, 5, -4, 8, "пар");
         // ExtBottom decides in pass D: at 0 the node is left alone, although its ExtTop is -4.
         b.Add(d, kind::kParallelActionNode, 5, -4, 0, "уже");
       },
       "D",
       {"D 0:0 УзелПаралДействие 'пар' ExtTop -4>0 ExtBottom 8>0"}},
      {"a sheet that needs nothing records nothing",
       [](Builder& b) {
         Diagram* d = b.AddDiagram(0);
         b.Add(d, 6, 5, -3, 3, "ровно");
         b.Add(d, 33, 5, 0, 0, "модуль");
       },
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    c.build(b);
    // Pass C reads the line height from the sheet, so it has to be set before the adjustment runs.
    b.sheet.TextLineHeight = 22;
    AdjustmentRecorder recorder;
    EXPECT_EQ(AdjustForFormatA(b.sheet, &recorder), c.letters);
    std::vector<std::string> got;
    for (const ElementChange& change : recorder.Changes())
      got.push_back(Line(change));
    EXPECT_EQ(got, c.changes);
  }
}

TEST(AdjustmentChangesTest, RecordingChangesNothingInTheResult) {
  // The same sheet adjusted with and without a recorder ends alike.
  const auto build = [](Builder& b) {
    // Passes A, B and C all have work here. The text "a,b,c" shrinks to "c", and with the line
    // height of 19 the kind 24 element goes from 0 and 10 after pass A to -19 and 10 - 0 - 19 =
    // -9.
    Diagram* d = b.AddDiagram(kind::kGnome);
    Element* left = b.Add(d, 6, 100, -10, 10);
    Element* right = b.Add(d, 24, 100, -5, 5);
    b.Add(d, kind::kTextAssembly, 0, 0, 0, {}, "a,b,c");
    left->Link(Element::LinkSide::Right, right);
  };
  Builder plain, recorded;
  build(plain);
  build(recorded);
  plain.sheet.TextLineHeight = recorded.sheet.TextLineHeight = 19;
  AdjustmentRecorder recorder;
  EXPECT_EQ(AdjustForFormatA(plain.sheet), AdjustForFormatA(recorded.sheet, &recorder));
  for (std::ptrdiff_t i = 0; i < plain.sheet.ElementCount(); ++i) {
    const Element* p = plain.sheet.ElementAt(i);
    const Element* r = recorded.sheet.ElementAt(i);
    EXPECT_EQ(p->MakeRec(Layout::FormatA), r->MakeRec(Layout::FormatA));
  }
}

TEST(AdjustmentChangesTest, ARecorderWithACapKeepsTheFirstChangesAndCountsThemAll) {
  // A gnome row: four changes of two elements, moving 70 pixels in all.
  const auto build = [](Builder& b) {
    Diagram* d = b.AddDiagram(kind::kGnome);
    Element* left = b.Add(d, 6, 100, -10, 10, "Открыть");
    Element* right = b.Add(d, 6, 100, -5, 5, "Включить");
    left->Link(Element::LinkSide::Right, right);
  };
  Builder whole;
  build(whole);
  AdjustmentRecorder all;
  AdjustForFormatA(whole.sheet, &all);
  ASSERT_EQ(all.Changes().size(), 4u);
  EXPECT_EQ(all.Tally().Changes, 4u);
  EXPECT_EQ(all.Tally().Elements, 2);
  // The sum of absolute differences in Y and both extents: pass A moves the left element by 5 + 10
  // + 10 and the right by 5 + 5 + 5, pass C by 10 + 10 and 5 + 5, so 25 + 15 + 20 + 10 = 70.
  EXPECT_EQ(all.Tally().Moved, 70);
  EXPECT_TRUE(all.Geometry().empty());

  // A cap of 0 keeps no change, 3 cuts between the two changes of pass C, and 4 is exactly the
  // full count. The tally has to come out the same for each.
  for (const std::size_t most : {std::size_t{0}, std::size_t{3}, std::size_t{4}}) {
    SCOPED_TRACE(most);
    Builder b;
    build(b);
    // Only the second element's old geometry is asked for.
    AdjustmentRecorder capped(
        RecordingLimits{most, [](const Element& e) { return e.DiagramPos() == 1; }});
    AdjustForFormatA(b.sheet, &capped);
    std::vector<std::string> got, first;
    for (const ElementChange& c : capped.Changes())
      got.push_back(Line(c));
    for (std::size_t i = 0; i < most; ++i)
      first.push_back(Line(all.Changes()[i]));
    EXPECT_EQ(got, first);
    EXPECT_EQ(capped.Tally().Changes, 4u);
    EXPECT_EQ(capped.Tally().Elements, 2);
    EXPECT_EQ(capped.Tally().Moved, 70);
    // Its values before pass A, although pass C changed its extents again.
    ASSERT_EQ(capped.Geometry().size(), 1u);
    // The old geometry does not fall under the cap: it is expected even where most is 0 and no
    // change is kept.
    const OldGeometry& g = capped.Geometry()[0];
    EXPECT_EQ(g.SheetPosition, 1);
    EXPECT_TRUE(g.HasY && g.HasTop && g.HasBottom);
    EXPECT_EQ(g.Y, 100);
    EXPECT_EQ(g.ExtTop, -5);
    EXPECT_EQ(g.ExtBottom, 5);
  }
}

}  // namespace
}  // namespace tvx
