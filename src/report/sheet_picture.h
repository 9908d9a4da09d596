#pragma once
// A sheet drawn as SVG: a schematic of its data, not the editor's look. Each diagram is a panel
// with its name; each element a box from its position and extents, labelled with its kind and
// first text; its links down and right and its reference are arrows. Given the adjustment's
// changes, it is a before/after picture: the old geometry dashed and faded behind the new, the
// changed elements highlighted and the others grey.
//
// Drawing is bounded whatever the sheet holds: at most MaxPerDiagram elements of a diagram and
// MaxElements of the sheet are drawn, and a panel says when it shows fewer than its diagram has.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adjust/adjustment_changes.h"
#include "sheet/sheet.h"

namespace tvx {

// Where the picture's text goes, piece by piece.
using TextSink = std::function<void(std::string_view)>;

// The old geometry of each element that `changes` name, in the order they first name it.
std::vector<OldGeometry> OldGeometryOf(const std::vector<ElementChange>& changes);

struct PictureOptions {
  std::ptrdiff_t Diagram = -1;  // only the diagram at this position; -1: all
  std::size_t MaxPerDiagram = 2000;
  std::size_t MaxElements = 20000;
  // What the adjustment changed in the sheet (now adjusted): drawn as before and after.
  const std::vector<ElementChange>* Changes = nullptr;
  // Inline in a page: no XML declaration, a width that follows the page, and ids made unique
  // with this prefix. Empty: a document of its own.
  std::string IdPrefix;
  std::string Title;  // the sheet's name as shown (UTF-8)
  // In place of Changes, the geometry they record as old (OldGeometryOf), which is all a picture
  // takes of them.
  const std::vector<OldGeometry>* Before = nullptr;
  // In place of each element's text 1, by its position in the sheet (a sketch's labels).
  const std::vector<std::string>* Labels = nullptr;
};

// What a picture draws of a sheet, copied so that it can be drawn once the sheet has gone: the
// diagrams with their kinds and names, the elements with their kinds, geometry and links, and each
// element's text 1 cut to what a label shows. It holds a small part of what the sheet does (no
// other texts, no text store), so a window can keep many and draw only the one a user asks for.
struct SheetSketch {
  std::unique_ptr<Sheet> Geometry;
  std::vector<std::string> Labels;  // code page 1251, by position in the sheet
};

// The sketch of a sheet of at most `mostElements` elements, all of them listed by the sheet;
// nothing for a larger one, which is best drawn at once.
std::optional<SheetSketch> SketchOf(const Sheet& sheet, std::size_t mostElements);

// Draws a sketch as DrawSheet draws its sheet.
std::size_t DrawSketch(const SheetSketch& sketch, PictureOptions options, const TextSink& out);

// Whether a picture with these options draws `element` of `sheet`: the first elements of each
// diagram, as many as the options let it. Asked before the sheet is adjusted, which changes no
// diagram's elements.
std::function<bool(const Element&)> DrawnBy(const Sheet& sheet, const PictureOptions& options);

// Writes the picture to `out`; returns the number of elements drawn.
std::size_t DrawSheet(const Sheet& sheet, const PictureOptions& options, const TextSink& out);

// A kind code's name for a picture or a table: its name in KindNames, or "вид N" past the table.
std::string ShownKind(std::uint8_t kind);

// UTF-8 text as XML character data: the five markup characters escaped, and control characters,
// which XML cannot hold, as "?".
std::string XmlEscaped(std::string_view utf8);

// A sheet's text (code page 1251) as UTF-8, shortened to at most `most` characters with "…".
std::string ShownText(std::string_view cp1251, std::size_t most);

}  // namespace tvx
