/*
 * Builds sheets in memory, draws them as SVG text and checks that text by finding or counting
 * exact fragments of markup. Add places the elements, and Draw joins the pieces that DrawSheet
 * hands to its sink. Where changes are to be shown, the sheet is adjusted first and the recorded
 * list is passed by pointer in the options, so the list must outlive the drawing.
 */
#include "report/sheet_picture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "adjust/adjustment.h"

namespace tvx {
namespace {

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one character after the start of a match, not after its end, so overlapping
  // matches count too: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

std::string Draw(const Sheet& sheet, const PictureOptions& options, std::size_t* drawn = nullptr) {
  std::string svg;
  const std::size_t n = DrawSheet(sheet, options, [&svg](std::string_view t) { svg += t; });
  if (drawn != nullptr)
    *drawn = n;
  return svg;
}

Element* Add(Sheet& sheet, Diagram* d, std::uint8_t kind, std::int32_t x, std::int32_t y) {
  Element* e = Element::Create(kind, &sheet, nullptr);
  e->X = x;
  e->Y = y;
  e->ExtLeft = e->ExtRight = 20;
  e->ExtTop = -5;
  e->ExtBottom = 5;
  e->Parent = d;
  d->JoinElement(e);
  return e;
}

TEST(SheetPictureTest, AHugeDiagramIsDrawnUpToItsCapAndSaysSo) {
  Sheet sheet;
  Diagram* big = Diagram::Create(0, sheet);
  for (int i = 0; i < 5000; ++i)
    Add(sheet, big, 6, i * 50, 0);
  Diagram* small = Diagram::Create(0, sheet);
  Add(sheet, small, 6, 0, 0);
  PictureOptions options;
  options.MaxPerDiagram = 3000;
  std::size_t drawn = 0;
  const std::string svg = Draw(sheet, options, &drawn);
  // The cap applies to each diagram by itself: 3000 of the first one's 5000 elements and the
  // second one's single element make 3001.
  EXPECT_EQ(drawn, 3001u);
  EXPECT_EQ(Count(svg, "<g class=\"el"), 3001u);
  EXPECT_NE(svg.find("элементов: 5000; нарисованы первые 3000"), std::string::npos);

  // A cap on the whole sheet leaves later diagrams out, and says so.
  options.MaxElements = 3000;
  // The cap per diagram still holds, but the first diagram now uses up all 3000 elements allowed
  // for the sheet, so the second is reported as the 1 left out.
  const std::string capped = Draw(sheet, options, &drawn);
  EXPECT_EQ(drawn, 3000u);
  EXPECT_NE(capped.find("Ещё диаграмм не нарисовано: 1"), std::string::npos);
}

TEST(SheetPictureTest, BeforeAndAfterDrawsOldGeometryDashedOnlyForChangedElements) {
  Sheet sheet;
  sheet.TextLineHeight = 22;
  Diagram* d = Diagram::Create(0, sheet);
  Element* changed = Add(sheet, d, 8, 0, 0);
  changed->ExtTop = 0;
  changed->ExtBottom = 30;
  Element* same = Add(sheet, d, 6, 100, 0);
  changed->Link(Element::LinkSide::Right, same);
  AdjustmentRecorder recorder;
  ASSERT_EQ(AdjustForFormatA(sheet, &recorder), "C");
  PictureOptions options;
  options.Changes = &recorder.Changes();
  options.IdPrefix = "s1-";
  const std::string svg = Draw(sheet, options);
  EXPECT_EQ(svg.find("<?xml"), std::string::npos);
  // The closing quote is part of the fragment, so this count and the next cannot take in each
  // other's groups: one changed element, one unchanged.
  EXPECT_EQ(Count(svg, "<g class=\"el changed\""), 1u);
  EXPECT_EQ(Count(svg, "<g class=\"el\""), 1u);
  EXPECT_EQ(Count(svg, "<rect class=\"o\""), 1u);  // the old box of the changed one
  EXPECT_EQ(Count(svg, "<rect class=\"c\""), 1u);
  EXPECT_EQ(Count(svg, "<rect class=\"u\""), 1u);
  EXPECT_NE(svg.find("id=\"s1-d0\""), std::string::npos);
  // The link to the right, with its arrowhead.
  EXPECT_EQ(Count(svg, "<line class=\"lr\""), 1u);
  EXPECT_EQ(Count(svg, "<path class=\"ar\""), 1u);
}

TEST(SheetPictureTest, TextsAreEscapedAndReadAsCodePage1251) {
  Sheet sheet;
  Diagram* d = Diagram::Create(0, sheet);
  d->S2 = "\xCD\xE0\xF1\xEE\xF1 <&>";  // "Насос <&>"
  Element* e = Add(sheet, d, 6, 0, 0);
  e->SetTexts({"a\"b'c\x01", {}, {}, {}, {}, {}, {}});
  const std::string svg = Draw(sheet, PictureOptions{});
  EXPECT_NE(svg.find("Насос &lt;&amp;&gt;"), std::string::npos);
  // XML 1.0 does not allow the control character 1 even when escaped, so it is expected as a
  // question mark.
  EXPECT_NE(svg.find("a&quot;b&#39;c?"), std::string::npos);
}

TEST(SheetPictureTest, ASketchDrawsWhatItsSheetDrewAfterTheSheetHasGone) {
  PictureOptions options;
  std::string fromSheet;
  std::optional<SheetSketch> sketch;
  // Declared outside the block because the options keep a pointer to it, and the sketch is drawn
  // after the sheet and the recorder are gone.
  std::vector<ElementChange> changes;
  {
    Sheet sheet;
    sheet.TextLineHeight = 22;
    Diagram* first = Diagram::Create(0, sheet);
    first->S2 = "\xCD\xE0\xF1\xEE\xF1";
    Diagram* second = Diagram::Create(2, sheet);
    Element* a = Add(sheet, first, 8, 0, 0);
    a->ExtTop = 0;
    a->ExtBottom = 30;
    a->SetTexts({"a text 1 longer than any label shows, cut", {}, {}, {}, {}, {}, "s7"});
    Element* b = Add(sheet, second, 6, 100, 0);
    Element* c = Add(sheet, first, 20, 0, 80);
    a->Link(Element::LinkSide::Down, c);
    a->Ref = c;
    b->Ref = a;  // across diagrams: not drawn
    AdjustmentRecorder recorder;
    ASSERT_EQ(AdjustForFormatA(sheet, &recorder), "AC");
    changes = recorder.Take();
    options.Changes = &changes;
    options.Title = "/r/a.TVX";
    fromSheet = Draw(sheet, options);
    // Taken after the adjustment, so the sketch holds the same geometry as the drawing just made.
    // The sheet has three elements: a limit of 3 gives a sketch, a limit of 2 gives none rather
    // than a partial one.
    sketch = SketchOf(sheet, 3);
    ASSERT_TRUE(sketch.has_value());
    EXPECT_FALSE(SketchOf(sheet, 2).has_value());
  }
  std::string fromSketch;
  DrawSketch(*sketch, options, [&fromSketch](std::string_view t) { fromSketch += t; });
  EXPECT_EQ(fromSketch, fromSheet);
  EXPECT_EQ(Count(fromSketch, "<line class=\"ld\""), 1u);
  EXPECT_NE(fromSketch.find("…"), std::string::npos);
}

}  // namespace
}  // namespace tvx
