/*
 * Checks AdjustForFormatA, which reworks a sheet in four passes, and SetRowY, which gives one Y to
 * a whole linked row. SheetBuilder makes a sheet of diagrams and elements, and its Convert sets
 * the text line height, runs the passes and returns a letter for each pass that counted a change.
 * Passes build on each other: A leaves extents of 0 and twice the height, which C may then split
 * again, so expected values are those after the last pass. The tests go from pass A and its rows
 * through B, C and D to their combination and to the errors that stop the adjustment.
 */
#include "adjust/adjustment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"

namespace tvx {
namespace {

// A sheet built the way the old-layout loader builds one: each element created with the sheet,
// given its diagram, then joined to it.
class SheetBuilder {
 public:
  Diagram* AddDiagram(std::uint8_t kind) { return Diagram::Create(kind, sheet); }

  // Held and Join in one step, so the sheet's order and the diagram's order agree unless a test
  // calls the two separately.
  Element* AddElement(Diagram* diagram, std::uint8_t kind, std::int32_t y = 0,
                      std::int32_t extTop = 0, std::int32_t extBottom = 0) {
    Element* e = Held(kind, y, extTop, extBottom);
    Join(diagram, e);
    return e;
  }
  // Created and listed in the sheet, not yet joined; lets a test join in another order.
  Element* Held(std::uint8_t kind, std::int32_t y = 0, std::int32_t extTop = 0,
                std::int32_t extBottom = 0) {
    Element* e = Element::Create(kind, &sheet, nullptr);
    e->Y = y;
    e->ExtTop = extTop;
    e->ExtBottom = extBottom;
    return e;
  }
  static void Join(Diagram* diagram, Element* e) {
    // The element has to know its diagram before it is joined, the same order as in the loader.
    e->Parent = diagram;
    diagram->JoinElement(e);
  }

  // Runs the adjustment; returns the report letters.
  std::string Convert(std::int32_t textLineHeight = 22) {
    // Pass C works from this value, so it is stored before the passes start. The default of 22 is
    // what the expected -22 extents in the tests below rest on.
    sheet.TextLineHeight = textLineHeight;
    return AdjustForFormatA(sheet);
  }

  Sheet sheet;
};

// The three numbers the passes move, gathered so that one comparison covers them and a failure
// shows them together.
struct Extents {
  std::int32_t y, top, bottom;
  bool operator==(const Extents&) const = default;
};
// Found by GoogleTest through the namespace of Extents; without it a failed comparison would print
// raw bytes.
std::ostream& operator<<(std::ostream& os, const Extents& e) {
  return os << "{Y " << e.y << ", top " << e.top << ", bottom " << e.bottom << "}";
}
Extents Of(const Element* e) {
  return {e->Y, e->ExtTop, e->ExtBottom};
}

// ---- pass A and its rows ----

TEST(AdjustmentTest, TwoElementRowOfAGnomeDiagramEndsOnTheRightOnesY) {
  SheetBuilder b;
  Diagram* d = b.AddDiagram(kind::kGnome);
  Element* left = b.AddElement(d, 6, 100, -10, 10);
  Element* right = b.AddElement(d, 6, 100, -5, 5);
  left->Link(Element::LinkSide::Right, right);

  // Pass A lifts the elements to 90 and 95 and sets their extents to 0 and 20, 0 and 10. The right
  // one comes last in the sheet, so its 95 goes to the row, and pass C halves the extents back to
  // where they began.
  EXPECT_EQ(b.Convert(22), "AC");
  EXPECT_EQ(Of(left), (Extents{95, -10, 10}));
  EXPECT_EQ(Of(right), (Extents{95, -5, 5}));
}

TEST(AdjustmentTest, LoneMnemoBlockIsAdjustedButAnchorsNoRow) {
  SheetBuilder b;
  Diagram* d = b.AddDiagram(kind::kGnome);
  Element* block = b.AddElement(d, kind::kMnemoBlock, 100, -3, 4);
  Element* neighbour = b.AddElement(d, kind::kNode, 50);
  block->Link(Element::LinkSide::Right, neighbour);

  // The block itself is lifted to 100 - 4 = 96 with its ExtBottom doubled to 8, but that alone
  // does not earn the letter A, and the neighbour linked to it keeps its 50.
  EXPECT_EQ(b.Convert(), "");
  EXPECT_EQ(Of(block), (Extents{96, 0, 8}));
  EXPECT_EQ(Of(neighbour), (Extents{50, 0, 0}));
}

TEST(AdjustmentTest, SkippedKindsOnTheAnchorRowTakeTheAnchorValueOnly) {
  SheetBuilder b;
  Diagram* d = b.AddDiagram(kind::kGnome);
  Element* node = b.AddElement(d, kind::kNode, 10, -7, 7);
  Element* leftComment = b.AddElement(d, kind::kLeftComment, 20, -22, 9);
  Element* anchor = b.AddElement(d, 6, 100, -4, 4);
  Element* rightComment = b.AddElement(d, kind::kRightComment, 30, -22, 5);
  Element* far = b.AddElement(d, kind::kNode, 40, -1, 1);
  node->Link(Element::LinkSide::Right, leftComment);
  leftComment->Link(Element::LinkSide::Right, anchor);
  anchor->Link(Element::LinkSide::Right, rightComment);
  rightComment->Link(Element::LinkSide::Right, far);

  // The anchor goes to 100 - 4 = 96 and the row takes that Y on both sides, out to the far node.
  // The skipped kinds keep extents that pass A would otherwise have changed, such as -22 and 9;
  // those of the anchor come back to -4 and 4 through pass C.
  EXPECT_EQ(b.Convert(), "AC");
  EXPECT_EQ(Of(node), (Extents{96, -7, 7}));
  EXPECT_EQ(Of(leftComment), (Extents{96, -22, 9}));
  EXPECT_EQ(Of(anchor), (Extents{96, -4, 4}));
  EXPECT_EQ(Of(rightComment), (Extents{96, -22, 5}));
  EXPECT_EQ(Of(far), (Extents{96, -1, 1}));
}

TEST(AdjustmentTest, OnlyTheLastAdjustedElementInSheetOrderAnchorsItsRow) {
  SheetBuilder b;
  Diagram* d = b.AddDiagram(kind::kGnome);
  Diagram* other = b.AddDiagram(0);
  // Listed in the sheet as first, firstMate, last, lastMate, but joined to the diagram in the
  // opposite order: the sheet's order decides the anchor.
  Element* first = b.Held(6, 100, -2, 2);
  Element* firstMate = b.Held(kind::kNode, 7);
  Element* last = b.Held(6, 200, -3, 3);
  Element* lastMate = b.Held(kind::kNode, 8);
  Element* notGnome = b.AddElement(other, 6, 300, -6, 6);
  SheetBuilder::Join(d, lastMate);
  SheetBuilder::Join(d, last);
  SheetBuilder::Join(d, firstMate);
  SheetBuilder::Join(d, first);
  first->Link(Element::LinkSide::Right, firstMate);
  lastMate->Link(Element::LinkSide::Right, last);
  Element* untouchedTop = b.AddElement(d, 6, 400, 0, 6);  // ExtTop 0: pass A leaves it

  // Pass A lifts first to 98 and last to 197, but just the row of last is levelled: lastMate takes
  // 197 while firstMate stays at 7. The element made after them cannot take over as anchor, since
  // pass A passes over an ExtTop of 0; pass C still splits its 6 into -3 and 3.
  EXPECT_EQ(b.Convert(), "AC");
  EXPECT_EQ(Of(first), (Extents{98, -2, 2}));
  EXPECT_EQ(Of(firstMate), (Extents{7, 0, 0}));
  EXPECT_EQ(Of(last), (Extents{197, -3, 3}));
  EXPECT_EQ(Of(lastMate), (Extents{197, 0, 0}));
  EXPECT_EQ(Of(notGnome), (Extents{300, -6, 6}));
  EXPECT_EQ(Of(untouchedTop), (Extents{400, -3, 3}));
}

TEST(AdjustmentTest, GnomeDiagramsAreTakenInDiagramOrderAcrossSharedRows) {
  SheetBuilder b;
  Diagram* first = b.AddDiagram(kind::kGnome);
  Diagram* second = b.AddDiagram(kind::kGnome);
  Element* ofSecond = b.AddElement(second, 6, 0, -4, 4);  // listed first in the sheet
  Element* ofFirst = b.AddElement(first, 6, 100, -10, 10);
  ofFirst->Link(Element::LinkSide::Right, ofSecond);

  // The first diagram brings the row to 90, then the second lifts its element from there.
  EXPECT_EQ(b.Convert(), "AC");
  // The steps are 100 - 10 = 90 for the row, then 90 - 4 = 86. Taking the second diagram first
  // would give 0 - 4 = -4 and then -14, so the result shows the order. It also shows that a row's
  // links are followed from one diagram into another.
  EXPECT_EQ(ofFirst->Y, 86);
  EXPECT_EQ(ofSecond->Y, 86);
}

// ---- SetRowY ----

TEST(SetRowYTest, SetsTheWholeRowOnBothSides) {
  SheetBuilder b;
  Diagram* d = b.AddDiagram(0);
  std::vector<Element*> row;
  for (int i = 0; i < 5; ++i)
    row.push_back(b.AddElement(d, 6, i));
  for (int i = 0; i + 1 < 5; ++i)
    row[i]->Link(Element::LinkSide::Right, row[i + 1]);
  Element* below = b.AddElement(d, 6, 77);
  // A downward link is not part of the row, so this element has to keep its 77.
  row[2]->Link(Element::LinkSide::Down, below);

  // Starting from the middle makes the walk go both ways; from an end, one of the directions would
  // go untested.
  SetRowY(*row[2], -12);
  for (const Element* e : row)
    EXPECT_EQ(e->Y, -12);
  EXPECT_EQ(below->Y, 77);
}

TEST(SetRowYTest, ALongRowHasNoLengthBound) {
  SheetBuilder b;
  Diagram* d = b.AddDiagram(0);
  constexpr int kLength = 50000;
  std::vector<Element*> row;
  row.reserve(kLength);
  for (int i = 0; i < kLength; ++i)
    row.push_back(b.AddElement(d, 6, 1));
  for (int i = 0; i + 1 < kLength; ++i)
    row[i]->Link(Element::LinkSide::Right, row[i + 1]);

  // The start is element 16666, which leaves a long walk on either side. A limit on the number of
  // steps, used as a guard against loops, would fail here.
  SetRowY(*row[kLength / 3], 5);
  EXPECT_EQ(row.front()->Y, 5);
  EXPECT_EQ(row.back()->Y, 5);
}

TEST(SetRowYTest, WalksThatMeetWithoutLoopingEnd) {
  SheetBuilder b;
  Diagram* d = b.AddDiagram(0);
  Element* start = b.AddElement(d, 6, 1);
  Element* other = b.AddElement(d, 6, 2);
  // Both neighbours of start are the same element, which has none of its own.
  start->LinkRight = other;
  // The links are set directly because Link also sets the way back, which would give other a
  // neighbour. Meeting the same element once in each direction is not a loop; only a repeat within
  // one walk is.
  start->LinkLeft = other;

  SetRowY(*start, 9);
  EXPECT_EQ(start->Y, 9);
  EXPECT_EQ(other->Y, 9);
}

// Each builds a row around `start` that closes into a loop.
struct LoopCase {
  const char* name;
  std::function<void(Element* start, Element* b, Element* c)> link;
};

// Some loops come back to the start and others close behind it, as in a, b, c, b. Comparing each
// step with the start alone would never end the second sort, so both are needed in both
// directions.
const LoopCase kLoops[] = {
    {"to itself rightwards",
     [](Element* a, Element*, Element*) { a->Link(Element::LinkSide::Right, a); }},
    {"back to the start rightwards",
     [](Element* a, Element* b, Element* c) {
       a->Link(Element::LinkSide::Right, b);
       b->Link(Element::LinkSide::Right, c);
       c->LinkRight = a;
     }},
    {"behind the start rightwards",
     [](Element* a, Element* b, Element* c) {
       a->Link(Element::LinkSide::Right, b);
       b->Link(Element::LinkSide::Right, c);
       c->Link(Element::LinkSide::Right, b);
     }},
    {"behind the start leftwards",
     [](Element* a, Element* b, Element* c) {
       a->Link(Element::LinkSide::Left, b);
       b->Link(Element::LinkSide::Left, c);
       c->Link(Element::LinkSide::Left, b);
     }},
    {"back to the start leftwards",
     [](Element* a, Element* b, Element*) {
       a->LinkLeft = b;
       b->LinkLeft = a;
     }},
};

TEST(SetRowYTest, ALoopedRowRaisesBeforeSettingAnything) {
  for (const LoopCase& c : kLoops) {
    SCOPED_TRACE(c.name);
    SheetBuilder b;
    Diagram* d = b.AddDiagram(0);
    Element* e[] = {b.AddElement(d, 6, 1), b.AddElement(d, 6, 2), b.AddElement(d, 6, 3)};
    c.link(e[0], e[1], e[2]);
    EXPECT_THROW(SetRowY(*e[0], 50), LoopedRowError);
    // The old values 1, 2 and 3 show that the row is walked to its end before the first Y is
    // written. Setting while walking would leave part of the row at 50.
    EXPECT_EQ(e[0]->Y, 1);
    EXPECT_EQ(e[1]->Y, 2);
    EXPECT_EQ(e[2]->Y, 3);
  }
}

TEST(AdjustmentTest, ALoopedAnchorRowEndsTheAdjustment) {
  for (const LoopCase& c : kLoops) {
    SCOPED_TRACE(c.name);
    SheetBuilder b;
    Diagram* d = b.AddDiagram(kind::kGnome);
    // Just the first element has an ExtTop other than 0, so it is the one adjusted and becomes the
    // anchor from which the looped row is walked.
    Element* e[] = {b.AddElement(d, 6, 1, -1, 1), b.AddElement(d, 6, 2), b.AddElement(d, 6, 3)};
    c.link(e[0], e[1], e[2]);
    EXPECT_THROW(b.Convert(), LoopedRowError);
  }
}

// ---- pass B ----

TEST(AdjustmentTest, TextAssemblyDropsItsFirstTwoItemsUnlessTheyStartWithTwoDigits) {
  struct Case {
    std::string s7, expected;
    bool counted;
  };
  // The first item decides. Two leading digits keep the text as it is, while one digit, as in "1a"
  // or "5", does not. Otherwise two items go and the rest is written anew: spaces separate items
  // as commas do, and quotes stay just where an item needs them, so "c d" keeps its quotes and "z"
  // loses them.
  const Case cases[] = {
      {"12,a,b", "12,a,b", false},
      {"12", "12", false},
      {"1a,a,b", "b", true},
      {"5,a,b", "b", true},
      {"x,y", "", true},
      {"x,y,", "\"\"", true},  // one empty item remains: two double quotes
      {"", "", false},
      {"   ", "   ", false},  // no items: left as it stands
      {"a1,b,\"c d\",  e", "\"c d\",e", true},
      {"x y \"z\"", "z", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("S7: " + c.s7);
    SheetBuilder b;
    Diagram* d = b.AddDiagram(0);
    Element* e = b.AddElement(d, kind::kTextAssembly);
    e->SetText(7, c.s7);
    // Carries the same text under another kind, to show that pass B goes by the kind and not by
    // what the text looks like.
    Element* notAssembly = b.AddElement(d, 30);
    notAssembly->SetText(7, c.s7);
    EXPECT_EQ(b.Convert(), c.counted ? "B" : "");
    EXPECT_EQ(e->S7(), c.expected);
    EXPECT_EQ(notAssembly->S7(), c.s7);
  }
}

// ---- pass C ----

TEST(AdjustmentTest, VerticalExtentsFollowTheKindGroup) {
  struct Case {
    std::uint8_t kind;
    std::int32_t top, bottom, newTop, newBottom;
    bool counted;
  };
  // In the symmetric group the new ExtBottom is half the old, toward zero, and ExtTop its
  // opposite, so 7 gives -3 and 3. INT_MIN works because it is halved before the sign is turned.
  // In the text-line group ExtTop becomes -22 and ExtBottom is the old height less 22: from -10
  // and 30 comes 40 - 22 = 18, from 5 and -5 comes -10 - 22 = -32. An ExtTop already at -22 is
  // left alone.
  const Case cases[] = {
      // symmetric group: halved toward zero when ExtTop is 0
      {6, 0, 7, -3, 3, true},
      {6, 0, -7, 3, -3, true},
      {4, 0, 1, 0, 0, true},
      {22, 0, -1, 0, 0, true},
      {11, 0, 0, 0, 0, true},  // unchanged, yet counted
      {8, -5, 9, -5, 9, false},
      {6, 0, INT_MIN, 1 << 30, -(1 << 30), true},
      // text-line group with a text line of 22
      {20, 0, 40, -22, 18, true},
      {23, -22, 40, -22, 40, false},
      {25, -10, 30, -22, 18, true},
      {26, 5, -5, -22, -32, true},
      {24, 22, 22, -22, -22, true},
      // untouched group
      {3, 0, 7, 0, 7, false},
      {5, 0, 7, 0, 7, false},
      {28, 0, 7, 0, 7, false},
      {255, -1, 7, -1, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + ", top " + std::to_string(c.top) + ", bottom " +
                 std::to_string(c.bottom));
    SheetBuilder b;
    Element* e = b.AddElement(b.AddDiagram(0), c.kind, 3, c.top, c.bottom);
    // The letter goes by whether the element qualified, not by whether its numbers moved: kind 11
    // with 0 and 0 stays the same and still reports C.
    EXPECT_EQ(b.Convert(22), c.counted ? "C" : "");
    EXPECT_EQ(Of(e), (Extents{3, c.newTop, c.newBottom}));
  }
}

TEST(AdjustmentTest, EveryKindFallsIntoItsGroup) {
  // These lists repeat the grouping by hand, so a kind moved from one group to another in the
  // adjustment has to be moved here as well.
  const std::vector<int> symmetric = {4,  6,  7,  8,  9,  10, 11, 12, 13,
                                      14, 15, 16, 17, 18, 19, 21, 22};
  const std::vector<int> textLine = {20, 23, 24, 25, 26};
  auto in = [](const std::vector<int>& v, int k) {
    return std::find(v.begin(), v.end(), k) != v.end();
  };
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
  // end.
  for (int k = 0; k < 256; ++k) {
    if (k == kind::kParallelActionNode)
      continue;  // pass D clears its extents
    SCOPED_TRACE("kind " + std::to_string(k));
    SheetBuilder b;
    Element* e = b.AddElement(b.AddDiagram(0), static_cast<std::uint8_t>(k), 0, 0, 8);
    const std::string letters = b.Convert(22);
    if (in(symmetric, k)) {
      EXPECT_EQ(letters, "C");
      EXPECT_EQ(Of(e), (Extents{0, -4, 4}));
    } else if (in(textLine, k)) {
      EXPECT_EQ(letters, "C");
      // The height of 8 less the text line of 22 gives -14.
      EXPECT_EQ(Of(e), (Extents{0, -22, -14}));
    } else {
      EXPECT_EQ(letters, "");
      EXPECT_EQ(Of(e), (Extents{0, 0, 8}));
    }
  }
}

// ---- pass D ----

TEST(AdjustmentTest, ParallelActionNodeLosesItsVerticalExtent) {
  struct Case {
    std::int32_t top, bottom, newTop;
    bool counted;
  };
  // ExtBottom alone decides. If it is not 0, whatever its sign, both extents become 0; if it is 0,
  // even an ExtTop of -4 stays.
  const Case cases[] = {
      {-4, 6, 0, true},
      {0, -6, 0, true},
      {-4, 0, -4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("top " + std::to_string(c.top) + ", bottom " + std::to_string(c.bottom));
    SheetBuilder b;
    Element* e = b.AddElement(b.AddDiagram(0), kind::kParallelActionNode, 1, c.top, c.bottom);
    EXPECT_EQ(b.Convert(), c.counted ? "D" : "");
    EXPECT_EQ(Of(e), (Extents{1, c.newTop, 0}));
  }
}

// ---- all passes ----

TEST(AdjustmentTest, ReportLettersStandInPassOrder) {
  SheetBuilder b;
  Diagram* other = b.AddDiagram(0);
  // The elements are added in the order D, C, B, so letters put out in sheet order would read
  // differently from the expected "BCD".
  b.AddElement(other, kind::kParallelActionNode, 0, 0, 3);
  b.AddElement(other, 6, 0, 0, 4);
  b.AddElement(other, kind::kTextAssembly)->SetText(7, "x,y,z");
  b.AddElement(b.AddDiagram(kind::kGnome), kind::kNode, 0, -1, 1);  // pass A skips it
  EXPECT_EQ(b.Convert(), "BCD");

  SheetBuilder all;
  Diagram* gnome = all.AddDiagram(kind::kGnome);
  // Being in a gnome diagram is not enough for pass A: this node and the assembly have an ExtTop
  // of 0, so the letter A comes from the kind 30 element. No C appears because none of the three
  // kinds belongs to a group of pass C.
  all.AddElement(gnome, kind::kParallelActionNode, 0, 0, 3);
  all.AddElement(gnome, kind::kTextAssembly)->SetText(7, "x,y,z");
  all.AddElement(gnome, 30, 0, -1, 1);
  EXPECT_EQ(all.Convert(), "ABD");
}

TEST(AdjustmentTest, ASheetThatNeedsNothingIsLeftAsItIs) {
  SheetBuilder b;
  Diagram* plain = b.AddDiagram(0);
  Diagram* gnome = b.AddDiagram(kind::kGnome);
  // Each element just misses its pass: kind 6 with ExtTop not 0, kind 20 already at -22, the
  // parallel node with ExtBottom 0, the gnome kind 30 with ExtTop 0, and two kinds that pass A
  // skips despite their ExtTop.
  std::vector<Element*> all = {
      b.AddElement(plain, kind::kNode, 5, 0, 9),
      b.AddElement(plain, 6, 5, -4, 9),
      b.AddElement(plain, 20, 5, -22, 9),
      b.AddElement(plain, kind::kTextAssembly, 5),
      b.AddElement(plain, kind::kParallelActionNode, 5, -3, 0),
      b.AddElement(gnome, 30, 5, 0, 9),
      b.AddElement(gnome, kind::kLeftComment, 5, -22, 9),
      b.AddElement(gnome, kind::kNode, 5, -1, 1),
  };
  // Index 3 is the text assembly in the list above; its two leading digits keep pass B from
  // shortening it.
  all[3]->SetText(7, "34,a");
  all[0]->Link(Element::LinkSide::Right, all[1]);

  std::vector<Extents> before;
  for (const Element* e : all)
    before.push_back(Of(e));
  EXPECT_EQ(b.Convert(), "");
  for (std::size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(Of(all[i]), before[i]) << i;
  EXPECT_EQ(all[3]->S7(), "34,a");
}

// ---- failures that end the load ----

enum class Raises { Overflow, RangeCheck, ListIndex0 };

// The line height is kept per case because one failure, turning the sign of INT_MIN, depends on it
// alone.
struct FailureCase {
  std::string name;
  std::int32_t textLineHeight;
  std::function<void(SheetBuilder&)> build;
  Raises raises;
};

// A parallel action node first, so that pass D would report had the adjustment gone on.
void WithNode(SheetBuilder& b) {
  b.AddElement(b.AddDiagram(0), kind::kParallelActionNode, 0, 0, 1);
}
std::function<void(SheetBuilder&)> GnomeElement(std::int32_t y, std::int32_t top,
                                                std::int32_t bottom) {
  // Captures by value, since the function runs after the parameters here are gone; the other two
  // builders below do the same.
  return [=](SheetBuilder& b) {
    WithNode(b);
    b.AddElement(b.AddDiagram(kind::kGnome), 6, y, top, bottom);
  };
}
std::function<void(SheetBuilder&)> TextLineElement(std::int32_t top, std::int32_t bottom) {
  return [=](SheetBuilder& b) {
    WithNode(b);
    b.AddElement(b.AddDiagram(0), 20, 0, top, bottom);
  };
}
std::function<void(SheetBuilder&)> Assembly(std::string s7) {
  return [=](SheetBuilder& b) {
    WithNode(b);
    b.AddElement(b.AddDiagram(0), kind::kTextAssembly)->SetText(7, s7);
  };
}

TEST(AdjustmentTest, FailuresStopTheAdjustmentWithoutAProtocolLine) {
  // The numbers are chosen so that the named step is the first to overflow. With ExtBottom 1 << 30
  // the subtraction from Y 0 still fits and the doubling to 2^31 does not; with INT_MIN + 10 the
  // difference fits and taking off 22 more does not. In pass B an empty first item has no
  // character to test for a digit, while a single item passes that test and then runs out when a
  // second one is to be dropped.
  const FailureCase cases[] = {
      {"pass A: Y - ExtBottom", 22, GnomeElement(INT_MIN, -1, 1), Raises::Overflow},
      {"pass A: ExtBottom x 2", 22, GnomeElement(0, -1, 1 << 30), Raises::Overflow},
      {"pass A: negative ExtBottom x 2", 22, GnomeElement(0, -1, INT_MIN / 2 - 1),
       Raises::Overflow},
      {"pass C: -TextLineHeight", INT_MIN, TextLineElement(0, 0), Raises::Overflow},
      {"pass C: ExtBottom - ExtTop", 22, TextLineElement(-1, INT_MAX), Raises::Overflow},
      {"pass C: difference - TextLineHeight", 22, TextLineElement(0, INT_MIN + 10),
       Raises::Overflow},
      {"pass B: empty first item before others", 22, Assembly(",a"), Raises::RangeCheck},
      {"pass B: one empty item", 22, Assembly("\"\""), Raises::RangeCheck},
      {"pass B: empty item before digits", 22, Assembly("\"\",12"), Raises::RangeCheck},
      {"pass B: single item x", 22, Assembly("x"), Raises::ListIndex0},
      {"pass B: single digit", 22, Assembly("1"), Raises::ListIndex0},
      {"pass B: single quoted item", 22, Assembly("\"ab\""), Raises::ListIndex0},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    SheetBuilder b;
    c.build(b);
    switch (c.raises) {
      case Raises::Overflow:
        EXPECT_THROW(b.Convert(c.textLineHeight), IntegerOverflowError);
        break;
      case Raises::RangeCheck:
        EXPECT_THROW(b.Convert(c.textLineHeight), RangeCheckError);
        break;
      case Raises::ListIndex0:
        // Caught by hand because the message matters too: index 0 means that the second removal
        // also takes the front of the list, which the first has left empty. If nothing is thrown,
        // ADD_FAILURE marks the case as failed.
        try {
          b.Convert(c.textLineHeight);
          ADD_FAILURE() << "no error";
        } catch (const ListIndexError& error) {
          EXPECT_STREQ(error.what(), "List index out of bounds (0)");
        }
        break;
    }
  }
}

}  // namespace
}  // namespace tvx
