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
#include <string>
#include <string_view>
#include <vector>

#include "adjust/adjustment_changes.h"
#include "sheet/sheet.h"

namespace tvx {

// Where the picture's text goes, piece by piece.
using TextSink = std::function<void(std::string_view)>;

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
};

// Writes the picture to `out`; returns the number of elements drawn.
std::size_t DrawSheet(const Sheet& sheet, const PictureOptions& options, const TextSink& out);

// UTF-8 text as XML character data: the five markup characters escaped, and control characters,
// which XML cannot hold, as "?".
std::string XmlEscaped(std::string_view utf8);

// A sheet's text (code page 1251) as UTF-8, shortened to at most `most` characters with "…".
std::string ShownText(std::string_view cp1251, std::size_t most);

}  // namespace tvx
