/*
 * Draws the diagrams of a sheet as one SVG picture of boxes, link lines and labels, and marks what
 * changed by laying the old boxes over the new ones. DrawSheet hands the work to a Painter, which
 * first plans the element budget, bounds and scale of its panels, because the SVG head needs the
 * total height, and then streams the text piece by piece to the caller's sink. Old positions come
 * from the options, either ready made or gathered by OldGeometryOf from the list of changes.
 * SketchOf makes a reduced copy of a sheet that DrawSketch can draw later through the same
 * painter, without the sheet itself. DrawnBy repeats the planning's count of elements, so the two
 * have to be changed together.
 */
#include "report/sheet_picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "run/protocol_file.h"

namespace tvx {

namespace {

constexpr double kPanelWidth = 1100;  // the widest a diagram is drawn, in picture units
constexpr double kMostScale = 2;      // small diagrams are drawn larger, up to this
constexpr double kPanelHead = 26;     // room for the diagram's name above its drawing
constexpr double kMargin = 14;
constexpr double kPageHead = 34;  // room for the picture's own title
constexpr std::int64_t kLeastWidth = 24;
constexpr std::int64_t kLeastHeight = 12;
constexpr std::size_t kLabelText = 28;  // characters of text 1 in an element's label

// In the diagram's own coordinates until a Mapper places it. BoxOf gives Left <= Right and Top <=
// Bottom, which the widths and heights computed later rely on.
struct Box {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// An element's box: X less its left extent to X plus its right one, Y plus its upper extent to Y
// plus its lower one. A box without width or height gets a small one, so that it can be seen.
Box BoxOf(std::int64_t x, std::int64_t y, std::int64_t left, std::int64_t right, std::int64_t top,
          std::int64_t bottom) {
  std::int64_t l = x - left, r = x + right, t = y + top, b = y + bottom;
  // Extents whose sum is negative give the edges in the wrong order; swapping them keeps width and
  // height from going negative.
  if (l > r)
    std::swap(l, r);
  if (t > b)
    std::swap(t, b);
  // The widened box is centred on X: with X 100, left 0 and right 10 the box 100 to 110 becomes 88
  // to 112.
  if (r - l < kLeastWidth) {
    l = x - kLeastWidth / 2;
    r = x + kLeastWidth / 2;
  }
  // The height grows around the middle of the box: 50 to 54 has its middle at 52 and becomes 46 to
  // 58.
  if (b - t < kLeastHeight) {
    t = (t + b) / 2 - kLeastHeight / 2;
    b = t + kLeastHeight;
  }
  return {static_cast<double>(l), static_cast<double>(t), static_cast<double>(r),
          static_cast<double>(b)};
}

using BeforeMap = std::unordered_map<std::ptrdiff_t, OldGeometry>;

// Old geometry by sheet position. A ready list in Before takes precedence over Changes; with
// neither the map is empty and no element counts as changed. For a position listed twice, emplace
// keeps the first entry.
BeforeMap BeforeOf(const PictureOptions& options) {
  BeforeMap map;
  const auto add = [&map](const std::vector<OldGeometry>& before) {
    map.reserve(before.size());
    for (const OldGeometry& b : before)
      map.emplace(b.SheetPosition, b);
  };
  if (options.Before != nullptr)
    add(*options.Before);
  else if (options.Changes != nullptr)
    add(OldGeometryOf(*options.Changes));
  return map;
}

Box NowBox(const Element& e) {
  return BoxOf(e.X, e.Y, e.ExtLeft, e.ExtRight, e.ExtTop, e.ExtBottom);
}
// Only Y and the upper and lower extents can have an old value; a field without one, like X and
// the side extents, is taken from the element as it is now.
Box OldBox(const Element& e, const OldGeometry& b) {
  return BoxOf(e.X, b.HasY ? b.Y : e.Y, e.ExtLeft, e.ExtRight, b.HasTop ? b.ExtTop : e.ExtTop,
               b.HasBottom ? b.ExtBottom : e.ExtBottom);
}

// A coordinate to a tenth, appended without the C library's formatting or a string of its own:
// pictures hold many of them.
void AppendNumber(std::string& out, double v) {
  // Rounding to whole tenths comes first, so a carry reaches the whole part: 12.96 gives 130
  // tenths and is written "13", without a fraction.
  const long long tenths = std::llround(v * 10);
  const long long whole = tenths / 10;
  const long long tenth = tenths % 10;
  // Integer division loses the sign when the whole part is 0: -0.34 gives -3 tenths, whole 0 and
  // tenth -3, and needs this minus to become "-0.3".
  if (tenths < 0 && whole == 0)
    out += '-';
  // Room enough for any 64-bit number: 19 digits and a sign.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
  out.append(digits, end);
  if (tenth != 0) {
    out += '.';
    out += static_cast<char>('0' + (tenth < 0 ? -tenth : tenth));
  }
}

// The same rounding and sign rules as AppendNumber, returned as a string for the few places that
// join text with +.
std::string Number(double v) {
  const long long tenths = std::llround(v * 10);
  const long long whole = tenths / 10;
  const long long tenth = tenths % 10;
  std::string s = tenths < 0 && whole == 0 ? "-0" : std::to_string(whole);
  if (tenth != 0) {
    s += '.';
    s += static_cast<char>('0' + (tenth < 0 ? -tenth : tenth));
  }
  return s;
}

// One diagram's drawing: which of its elements are drawn, and where they land.
struct Panel {
  // Points into the sheet being drawn, so a panel must not outlive it.
  const Diagram* Of = nullptr;
  std::ptrdiff_t Position = 0;
  std::size_t Drawn = 0;
  // In diagram coordinates, over the drawn elements only; Scale turns it into picture units, in
  // which Top and Height are given.
  Box Bounds;
  double Scale = 1;
  double Top = 0;     // of the panel in the picture
  double Height = 0;  // of the panel
};

// Serves one drawing: Plan appends to panels_, so a second Draw on the same painter would repeat
// the panels. It holds references to the sheet, the options and the sink, which must all live
// until Draw returns.
class Painter {
 public:
  Painter(const Sheet& sheet, const PictureOptions& options, const TextSink& out)
      : sheet_(sheet), options_(options), out_(out), before_(BeforeOf(options)) {}

  std::size_t Draw() {
    Plan();
    // Stacks the panels downwards. A single panel of height 246 starts at 34, and the picture
    // becomes 34 + 246 + 14 = 294 high.
    double height = kPageHead;
    for (Panel& p : panels_) {
      p.Top = height;
      height += p.Height + kMargin;
    }
    if (skippedDiagrams_ > 0)
      height += 20;
    const double width = kPanelWidth + 2 * kMargin;
    // Without an id prefix the picture is a document of its own, with an XML declaration and a
    // fixed size. With one it is embedded in a page and takes the full width there, the viewBox
    // keeping its proportions.
    if (options_.IdPrefix.empty()) {
      Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
          "class=\"tvx\" width=\"" +
          Number(width) + "\" height=\"" + Number(height) + "\"");
    } else {
      Put("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"tvx\" width=\"100%\"");
    }
    Put(" viewBox=\"0 0 " + Number(width) + " " + Number(height) +
        "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"10\">\n");
    const std::string title = "Схема данных листа " + options_.Title +
                              " (прямоугольники по координатам и отступам, а не вид в редакторе)";
    Put("<title>" + XmlEscaped(title) + "</title>\n");
    Put(Defs());
    Put("<text x=\"" + Number(kMargin) + "\" y=\"20\" font-size=\"13\" fill=\"#333\">" +
        XmlEscaped(title) + "</text>\n");
    std::size_t drawn = 0;
    for (const Panel& p : panels_)
      drawn += DrawPanel(p);
    if (skippedDiagrams_ > 0) {
      // Stands in the 20 units added to the height above for this line.
      Put("<text x=\"" + Number(kMargin) + "\" y=\"" + Number(height - 6) + "\" fill=\"#a00\">" +
          "Ещё диаграмм не нарисовано: " + std::to_string(skippedDiagrams_) +
          " (рисунок ограничен " + std::to_string(options_.MaxElements) + " элементами)</text>\n");
    }
    Put("</svg>\n");
    return drawn;
  }

 private:
  void Put(std::string_view text) const { out_(text); }

  std::string Id(std::string_view name) const { return options_.IdPrefix + std::string(name); }

  // The class names must match the ones put together elsewhere: b, c, u and o by DrawElement
  // through Rect, the l and a pairs by Link.
  std::string Defs() const {
    // Styles by class keep the picture small; in a page they apply to its pictures only.
    return "<style>svg.tvx .b{fill:#e8f0fb;stroke:#2a5db0}"
           "svg.tvx .c{fill:#ffe3b3;stroke:#d35400;stroke-width:2}"
           "svg.tvx .u{fill:#eee;stroke:#999}"
           "svg.tvx .o{fill:none;stroke:#c0392b;stroke-opacity:.6;stroke-dasharray:4 3}"
           "svg.tvx text{fill:#111}svg.tvx text.g{fill:#777}"
           "svg.tvx .ld{stroke:#2a5db0}svg.tvx .lr{stroke:#2a8a3e}"
           "svg.tvx .lf{stroke:#9a4fb0;stroke-dasharray:2 3}"
           "svg.tvx .ad{fill:#2a5db0}svg.tvx .ar{fill:#2a8a3e}svg.tvx .af{fill:#9a4fb0}</style>\n";
  }

  // Which diagrams and elements are drawn, and each panel's bounds, in one walk.
  void Plan() {
    // Shared by all diagrams in sheet order. With MaxElements 100 and MaxPerDiagram 60, diagrams
    // of 80, 70 and 30 elements get 60 and 40 drawn, and the third is counted as skipped.
    std::size_t budget = options_.MaxElements;
    std::ptrdiff_t position = 0;
    for (const Diagram& d : sheet_.Diagrams()) {
      // Counted before the filter, so a position is the diagram's place in the sheet even when a
      // single diagram is drawn. A negative Diagram option selects them all.
      const std::ptrdiff_t at = position++;
      if (options_.Diagram >= 0 && at != options_.Diagram)
        continue;
      // A diagram without elements costs no budget, so it still gets its panel after the budget is
      // spent.
      if (budget == 0 && d.ElementCount() > 0) {
        ++skippedDiagrams_;
        continue;
      }
      Panel p;
      p.Of = &d;
      p.Position = at;
      p.Drawn =
          std::min({static_cast<std::size_t>(d.ElementCount()), options_.MaxPerDiagram, budget});
      budget -= p.Drawn;
      bool any = false;
      for (std::size_t i = 0; i < p.Drawn; ++i) {
        const Element& e = *d.Elements()[i];
        Grow(p.Bounds, NowBox(e), any);
        // The old box counts towards the bounds too; otherwise the outline of an element that
        // moved far could land outside its panel.
        if (const auto found = before_.find(e.SheetPos()); found != before_.end())
          Grow(p.Bounds, OldBox(e, found->second), any);
      }
      // A drawing 200 wide would fit at 1100 / 220 = 5 and is held to the scale 2; one 2180 wide
      // gets 1100 / 2200 = 0.5. The floor of 1 covers a panel with nothing drawn, whose bounds are
      // all zero.
      const double w = std::max(1.0, p.Bounds.Right - p.Bounds.Left);
      p.Scale = std::min(kMostScale, kPanelWidth / (w + 20));
      // The last 20 are ten units above the drawing, which Mapper::Y adds, and ten below it.
      // Bounds 100 high at scale 2 give 26 + 200 + 20 = 246.
      p.Height = kPanelHead + (p.Bounds.Bottom - p.Bounds.Top) * p.Scale + 20;
      panels_.push_back(p);
    }
  }

  // The first box replaces the bounds instead of being merged: merged with the initial zeros,
  // elements far from the origin would leave a large empty area and a needlessly small scale.
  static void Grow(Box& bounds, const Box& box, bool& any) {
    if (!any) {
      bounds = box;
      any = true;
      return;
    }
    bounds.Left = std::min(bounds.Left, box.Left);
    bounds.Top = std::min(bounds.Top, box.Top);
    bounds.Right = std::max(bounds.Right, box.Right);
    bounds.Bottom = std::max(bounds.Bottom, box.Bottom);
  }

  // The picture's place of a point of the panel's diagram.
  struct Mapper {
    // A reference, so the panel must outlive the mapper. With Bounds.Left -40 and scale 2, x 0
    // lands at 14 + 10 + 80 = 104.
    const Panel& P;
    double X(double x) const { return kMargin + 10 + (x - P.Bounds.Left) * P.Scale; }
    double Y(double y) const { return P.Top + kPanelHead + 10 + (y - P.Bounds.Top) * P.Scale; }
  };

  std::size_t DrawPanel(const Panel& p) {
    const Diagram& d = *p.Of;
    std::string name(d.S2);
    std::string shown =
        name.empty() ? "диаграмма " + std::to_string(p.Position + 1)
                     : "диаграмма " + std::to_string(p.Position + 1) + ": " + ShownText(name, 80);
    const std::size_t count = static_cast<std::size_t>(d.ElementCount());
    shown += " (вид " + std::to_string(d.Kind) + ", элементов: " + std::to_string(count);
    if (p.Drawn < count)
      shown += "; нарисованы первые " + std::to_string(p.Drawn);
    shown += ")";
    // The id counts diagrams from 0 while the heading counts from 1. The prefix in Id keeps ids
    // apart when one page holds several pictures.
    Put("<g class=\"diagram\" id=\"" + Id(std::string("d").append(std::to_string(p.Position))) +
        "\">\n");
    Put("<rect class=\"panel\" x=\"" + Number(kMargin) + "\" y=\"" + Number(p.Top) + "\" width=\"" +
        Number(kPanelWidth) + "\" height=\"" + Number(p.Height) +
        "\" fill=\"#fbfbf8\" stroke=\"#bbb\"/>\n");
    Put("<text class=\"name\" x=\"" + Number(kMargin + 6) + "\" y=\"" + Number(p.Top + 17) +
        "\" font-size=\"12\" font-weight=\"bold\" fill=\"" +
        (p.Drawn < count ? std::string("#a00") : std::string("#222")) + "\">" + XmlEscaped(shown) +
        "</text>\n");
    const Mapper m{p};
    // Links first, so the boxes stand on top of them.
    for (std::size_t i = 0; i < p.Drawn; ++i) {
      // Each element draws its own outgoing links down, right and by reference; LinkUp and
      // LinkLeft are not drawn.
      const Element& e = *d.Elements()[i];
      Link(m, p, e, e.LinkDown, "down");
      Link(m, p, e, e.LinkRight, "right");
      Link(m, p, e, e.Ref, "ref");
    }
    for (std::size_t i = 0; i < p.Drawn; ++i)
      DrawElement(m, p, *d.Elements()[i]);
    Put("</g>\n");
    return p.Drawn;
  }

  // Whether the target has a box in this panel. A target in another diagram, or past the drawn
  // count of this one, has none, and a link to it is left out.
  bool Drawn(const Panel& p, const Element* target) const {
    return target != nullptr && target->Parent == p.Of && target->DiagramPos() >= 0 &&
           static_cast<std::size_t>(target->DiagramPos()) < p.Drawn;
  }

  void Link(const Mapper& m, const Panel& p, const Element& from, const Element* to,
            const char* how) {
    if (!Drawn(p, to))
      return;
    const Box a = NowBox(from), b = NowBox(*to);
    double x1 = (a.Left + a.Right) / 2, y1 = (a.Top + a.Bottom) / 2;
    double x2 = (b.Left + b.Right) / 2, y2 = (b.Top + b.Bottom) / 2;
    const std::string_view kind = how;
    // A link down runs from the middle of the lower edge to the middle of the upper one, a link
    // right from right edge to left edge; a reference keeps both centres.
    if (kind == "down") {
      y1 = a.Bottom;
      y2 = b.Top;
    } else if (kind == "right") {
      x1 = a.Right;
      x2 = b.Left;
    }
    // The buffer is reused to save allocations, so the sink sees text that the next element
    // overwrites: it must write or copy it before it returns.
    std::string& l = line_;
    l.assign("<line class=\"").append(kind == "down" ? "ld" : kind == "right" ? "lr" : "lf");
    l.append("\" x1=\"");
    AppendNumber(l, m.X(x1));
    l.append("\" y1=\"");
    AppendNumber(l, m.Y(y1));
    l.append("\" x2=\"");
    AppendNumber(l, m.X(x2));
    l.append("\" y2=\"");
    AppendNumber(l, m.Y(y2));
    l.append("\"/>");
    // The arrowhead as a triangle of its own, not a marker: every SVG viewer draws that (Qt's
    // does not draw markers).
    const double dx = m.X(x2) - m.X(x1), dy = m.Y(y2) - m.Y(y1);
    const double length = std::hypot(dx, dy);
    // Ends less than one unit apart give no usable direction, and at length 0 the division below
    // would fail, so only the line is drawn.
    if (length >= 1) {
      const double ux = dx / length, uy = dy / length;
      // The middle of the arrowhead's base, 7 units back from the tip; the corners lie 3.5 to
      // either side across the line. For a link straight down to (100, 50) the base is at (100,
      // 43) and the corners at 96.5 and 103.5.
      const double bx = m.X(x2) - ux * 7, by = m.Y(y2) - uy * 7;
      l.append("<path class=\"a").append(kind == "down" ? "d" : kind == "right" ? "r" : "f");
      l.append("\" d=\"M");
      AppendNumber(l, m.X(x2));
      l += ',';
      AppendNumber(l, m.Y(y2));
      l.append("L");
      AppendNumber(l, bx - uy * 3.5);
      l += ',';
      AppendNumber(l, by + ux * 3.5);
      l.append("L");
      AppendNumber(l, bx + uy * 3.5);
      l += ',';
      AppendNumber(l, by - ux * 3.5);
      l.append("z\"/>");
    }
    l += '\n';
    Put(l);
  }

  void Rect(const Mapper& m, const Box& b, char style) {
    std::string& l = line_;
    l.assign("<rect class=\"").append(1, style).append("\" x=\"");
    AppendNumber(l, m.X(b.Left));
    l.append("\" y=\"");
    AppendNumber(l, m.Y(b.Top));
    l.append("\" width=\"");
    // At a very small scale even a widened box can shrink below one picture unit: 24 at scale 0.02
    // is 0.48, and is drawn 1 wide.
    AppendNumber(l, std::max(1.0, (b.Right - b.Left) * m.P.Scale));
    l.append("\" height=\"");
    AppendNumber(l, std::max(1.0, (b.Bottom - b.Top) * m.P.Scale));
    l.append("\"/>");
    Put(l);
  }

  void DrawElement(const Mapper& m, const Panel& p, const Element& e) {
    const auto found = before_.find(e.SheetPos());
    // An entry in the map is enough, even one without any old field, as a change of Text7 alone
    // leaves: the element is then marked changed, with its old outline exactly over the new box.
    const bool changed = found != before_.end();
    // Goes by the pointers, not by what they hold: an empty list of changes still counts as
    // comparing, and every element is then drawn grey as unchanged.
    const bool comparing = options_.Changes != nullptr || options_.Before != nullptr;
    std::string label = ShownKind(e.Kind);
    // Labels are looked up by sheet position and stand in for the element's own text; they serve
    // sketches, whose elements are created without it.
    const std::string_view text =
        options_.Labels != nullptr && e.SheetPos() >= 0 &&
                static_cast<std::size_t>(e.SheetPos()) < options_.Labels->size()
            ? std::string_view((*options_.Labels)[static_cast<std::size_t>(e.SheetPos())])
            : e.S1();
    if (!text.empty())
      label.append(" ").append(ShownText(text, kLabelText));
    line_.assign(changed ? "<g class=\"el changed\" data-at=\"" : "<g class=\"el\" data-at=\"")
        .append(std::to_string(p.Position))
        .append(1, ':')
        .append(std::to_string(e.DiagramPos()))
        .append("\">");
    // Has to go out before the boxes, because Rect builds its text in the same line_ buffer.
    Put(line_);
    // Standing alone, a picture tells each element's numbers on hovering; in a report its table
    // does, and the page stays smaller.
    if (options_.IdPrefix.empty()) {
      // The numbers as stored, before BoxOf widens a small box, so they can differ from what is
      // drawn.
      Put("<title>№" + std::to_string(e.DiagramPos()) + " " + XmlEscaped(label) + ": X " +
          std::to_string(e.X) + ", Y " + std::to_string(e.Y) + ", ExtTop " +
          std::to_string(e.ExtTop) + ", ExtBottom " + std::to_string(e.ExtBottom) + ", ExtLeft " +
          std::to_string(e.ExtLeft) + ", ExtRight " + std::to_string(e.ExtRight) + "</title>");
    }
    const Box now = NowBox(e);
    Rect(m, now, !comparing ? 'b' : changed ? 'c' : 'u');
    // The old box over the new one, dashed and faded, so it shows where they overlap too.
    if (changed)
      Rect(m, OldBox(e, found->second), 'o');
    std::string& l = line_;
    l.assign("<text x=\"");
    AppendNumber(l, m.X(now.Left) + 2);
    l.append("\" y=\"");
    AppendNumber(l, m.Y(now.Top) + 10);
    l.append(comparing && !changed ? "\" class=\"g\">" : "\">");
    l.append(XmlEscaped(label)).append("</text></g>\n");
    Put(l);
  }

  const Sheet& sheet_;
  const PictureOptions& options_;
  const TextSink& out_;
  const BeforeMap before_;
  std::vector<Panel> panels_;
  std::size_t skippedDiagrams_ = 0;
  std::string line_;  // the element or link in hand, reused
};

}  // namespace

// Returns the number of elements drawn, summed over the panels.
std::size_t DrawSheet(const Sheet& sheet, const PictureOptions& options, const TextSink& out) {
  return Painter(sheet, options, out).Draw();
}

// Tells, without drawing, whether DrawSheet would draw an element under the same options. The
// function returned holds only its own copy of the counts, so it stays usable after the sheet and
// the options are gone.
std::function<bool(const Element&)> DrawnBy(const Sheet& sheet, const PictureOptions& options) {
  // As the painter plans its panels.
  std::vector<std::size_t> drawn;
  std::size_t budget = options.MaxElements;
  std::ptrdiff_t position = 0;
  for (const Diagram& d : sheet.Diagrams()) {
    const std::ptrdiff_t at = position++;
    std::size_t n = 0;
    if (options.Diagram < 0 || at == options.Diagram) {
      n = std::min({static_cast<std::size_t>(d.ElementCount()), options.MaxPerDiagram, budget});
      budget -= n;
    }
    // A diagram left out gets a 0 rather than no entry, since the list is indexed by the diagram's
    // position in the sheet.
    drawn.push_back(n);
  }
  return [drawn = std::move(drawn)](const Element& e) {
    if (e.Parent == nullptr || e.Parent->SheetPos() < 0 ||
        static_cast<std::size_t>(e.Parent->SheetPos()) >= drawn.size())
      return false;
    return e.DiagramPos() >= 0 && static_cast<std::size_t>(e.DiagramPos()) <
                                      drawn[static_cast<std::size_t>(e.Parent->SheetPos())];
  };
}

// Gives one entry for each changed element, in order of first appearance. The first old value of a
// field wins, so the changes must come in the order they were made: with Y going 100 to 120 and
// later 120 to 110, the old Y is 100.
std::vector<OldGeometry> OldGeometryOf(const std::vector<ElementChange>& changes) {
  std::vector<OldGeometry> before;
  // Holds indexes rather than pointers, because the vector may move its entries as it grows.
  std::unordered_map<std::ptrdiff_t, std::size_t> at;
  for (const ElementChange& change : changes) {
    const auto [found, added] = at.try_emplace(change.SheetPosition, before.size());
    if (added)
      before.push_back(OldGeometry{.SheetPosition = change.SheetPosition});
    OldGeometry& b = before[found->second];
    for (const FieldChange& f : change.Fields) {
      switch (f.Field) {
        case ChangedField::Y:
          if (!b.HasY) {
            b.Y = f.Old;
            b.HasY = true;
          }
          break;
        case ChangedField::ExtTop:
          if (!b.HasTop) {
            b.ExtTop = f.Old;
            b.HasTop = true;
          }
          break;
        case ChangedField::ExtBottom:
          if (!b.HasBottom) {
            b.ExtBottom = f.Old;
            b.HasBottom = true;
          }
          break;
        case ChangedField::Text7:
          break;
      }
    }
  }
  return before;
}

// A kind beyond the table of names is shown by its number.
std::string ShownKind(std::uint8_t kind) {
  if (kind < KindNames.size())
    return KindNames[kind];
  return "вид " + std::to_string(kind);
}

// Copies what the painter needs: geometry, diagrams, links and shortened texts. Returns nothing
// when the sheet has more than mostElements elements, or when a diagram holds an element the sheet
// does not list.
std::optional<SheetSketch> SketchOf(const Sheet& sheet, std::size_t mostElements) {
  const std::size_t count = static_cast<std::size_t>(sheet.ElementCount());
  if (count > mostElements)
    return std::nullopt;
  SheetSketch sketch;
  sketch.Geometry = std::make_unique<Sheet>();
  Sheet& copy = *sketch.Geometry;
  copy.Reserve(static_cast<std::size_t>(sheet.DiagramCount()), count);
  copy.TextLineHeight = sheet.TextLineHeight;
  for (const Diagram& d : sheet.Diagrams()) {
    Diagram* twin = Diagram::Create(d.Kind, copy);
    twin->Num = d.Num;
    twin->S2 = d.S2;
  }
  sketch.Labels.reserve(count);
  std::vector<Element*> twins;
  twins.reserve(count);
  // Twins are made in the sheet's order, so the twin of an element stands in twins at its
  // SheetPos; the joining and the links below depend on that.
  for (const Element* e : sheet.Elements()) {
    Element* twin = Element::Create(e->Kind, &copy, nullptr);
    twin->X = e->X;
    twin->Y = e->Y;
    twin->Aux = e->Aux;
    twin->ExtTop = e->ExtTop;
    twin->ExtBottom = e->ExtBottom;
    twin->ExtLeft = e->ExtLeft;
    twin->ExtRight = e->ExtRight;
    twins.push_back(twin);
    // One character more than a label shows, so that it still says the text goes on.
    sketch.Labels.emplace_back(e->S1().substr(0, kLabelText + 1));
  }
  std::ptrdiff_t at = 0;
  for (const Diagram& d : sheet.Diagrams()) {
    Diagram* twin = copy.DiagramAt(at++);
    for (const Element* e : d.Elements()) {
      // An element the sheet does not list has no place to be found again by.
      if (e->SheetPos() < 0)
        return std::nullopt;
      Element* joined = twins[static_cast<std::size_t>(e->SheetPos())];
      twin->JoinElement(joined);
      // The painter draws a link only when its target's Parent is the panel's diagram, so without
      // this the sketch would show no links.
      joined->Parent = twin;
    }
  }
  // Links are set only after all twins exist, as they may point to later elements. A link to an
  // element the sheet does not list becomes null, so nothing in the sketch leads back to the
  // original sheet this way.
  const auto twinOf = [&twins](const Element* e) -> Element* {
    return e != nullptr && e->SheetPos() >= 0 ? twins[static_cast<std::size_t>(e->SheetPos())]
                                              : nullptr;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const Element& e = *sheet.Elements()[i];
    twins[i]->LinkUp = twinOf(e.LinkUp);
    twins[i]->LinkLeft = twinOf(e.LinkLeft);
    twins[i]->LinkDown = twinOf(e.LinkDown);
    twins[i]->LinkRight = twinOf(e.LinkRight);
    twins[i]->Ref = twinOf(e.Ref);
  }
  return sketch;
}

// The options are taken by value so that Labels can be set without changing the caller's; the
// pointer is needed only during this call.
std::size_t DrawSketch(const SheetSketch& sketch, PictureOptions options, const TextSink& out) {
  options.Labels = &sketch.Labels;
  return DrawSheet(*sketch.Geometry, options, out);
}

// For text and attribute values alike, as both kinds of quote are replaced. Control characters,
// line breaks and tabs included, become a question mark: "a<b" followed by a line break gives
// "a&lt;b?".
std::string XmlEscaped(std::string_view utf8) {
  const auto plain = [](char c) {
    return c != '&' && c != '<' && c != '>' && c != '"' && c != '\'' &&
           static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
  };
  if (std::all_of(utf8.begin(), utf8.end(), plain))
    return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
  }
  return out;
}

// At most `most` characters, the ellipsis not counted. The cut comes before the conversion, while
// one byte is one character; cutting the UTF-8 text could split a letter. The result is not
// escaped for XML, which is left to the caller.
std::string ShownText(std::string_view cp1251, std::size_t most) {
  const bool cut = cp1251.size() > most;
  std::string text = Cp1251ToUtf8(cut ? cp1251.substr(0, most) : cp1251);
  if (cut)
    text += "…";
  return text;
}

}  // namespace tvx
