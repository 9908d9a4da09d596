#include "adjust/adjustment.h"

#include <cstddef>
#include <string>
#include <vector>

#include "base/checked_math.h"
#include "base/errors.h"
#include "sheet/comma_list.h"

namespace tvx {

namespace {

// Follows `next` from `start` to the end of the chain; raises LoopedRowError when the chain comes
// back to an element it has already passed (Floyd's tortoise and hare: linear, no extra memory).
void CheckChainEnds(const Element* start, Element* Element::*next) {
  const Element* slow = start;
  const Element* fast = start;
  while (fast != nullptr) {
    fast = fast->*next;
    if (fast == nullptr)
      return;
    fast = fast->*next;
    slow = slow->*next;
    if (fast == slow)
      throw LoopedRowError();
  }
}

void SetChain(Element* start, Element* Element::*next, std::int32_t y,
              AdjustmentRecorder* recorder) {
  for (Element* e = start; e != nullptr; e = e->*next) {
    if (recorder != nullptr)
      recorder->Touch(*e);
    e->Y = y;
  }
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

enum class ExtentGroup { Symmetric, TextLine, Untouched };

ExtentGroup GroupOf(std::uint8_t kind) {
  switch (kind) {
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 21:
    case 22:
      return ExtentGroup::Symmetric;
    case 20:
    case 23:
    case 24:
    case 25:
    case 26:
      return ExtentGroup::TextLine;
    default:
      return ExtentGroup::Untouched;
  }
}

// The elements of each kind-2 diagram, in sheet order, found in one walk of the sheet's Elements:
// the elements of diagram d are members[first[d] .. first[d + 1]).
struct GnomeGroups {
  std::vector<std::size_t> first;
  std::vector<Element*> members;
};

// The diagram position of an element that pass A takes, or -1. An element whose diagram is not
// one of this sheet's kind-2 diagrams is never taken.
std::ptrdiff_t GnomeSlot(const Sheet& sheet, const Element* e) {
  const Diagram* d = e->Parent;
  if (d == nullptr || d->Kind != kind::kGnome || d->Parent != &sheet)
    return -1;
  const std::ptrdiff_t pos = d->SheetPos();
  if (pos < 0 || pos >= sheet.DiagramCount())
    return -1;
  if (&sheet.Diagrams()[static_cast<std::size_t>(pos)] != d)
    return -1;
  return pos;
}

GnomeGroups GroupByGnomeDiagram(Sheet& sheet) {
  const std::size_t diagrams = static_cast<std::size_t>(sheet.DiagramCount());
  GnomeGroups g;
  g.first.assign(diagrams + 1, 0);
  std::vector<std::ptrdiff_t> slots;
  slots.reserve(sheet.Elements().size());
  for (const Element* e : sheet.Elements()) {
    const std::ptrdiff_t slot = GnomeSlot(sheet, e);
    slots.push_back(slot);
    if (slot >= 0)
      ++g.first[static_cast<std::size_t>(slot) + 1];
  }
  for (std::size_t d = 0; d < diagrams; ++d)
    g.first[d + 1] += g.first[d];
  g.members.resize(g.first[diagrams]);
  std::vector<std::size_t> fill(g.first.begin(), g.first.end() - 1);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i] < 0)
      continue;
    g.members[fill[static_cast<std::size_t>(slots[i])]++] = sheet.Elements()[i];
  }
  return g;
}

// Pass A: in each kind-2 diagram, lifts the adjusted elements by their lower extent, doubles that
// extent, and brings the row of the last adjusted element (not a mnemonic block) to its new Y.
bool PassA(Sheet& sheet, AdjustmentRecorder* recorder) {
  const GnomeGroups groups = GroupByGnomeDiagram(sheet);
  bool counted = false;
  for (std::size_t d = 0; d + 1 < groups.first.size(); ++d) {
    Element* anchor = nullptr;
    std::int32_t anchorY = 0;
    for (std::size_t i = groups.first[d]; i < groups.first[d + 1]; ++i) {
      Element& e = *groups.members[i];
      if (e.Kind == kind::kNode || e.Kind == kind::kLeftComment || e.Kind == kind::kRightComment ||
          e.ExtTop == 0) {
        continue;
      }
      if (recorder != nullptr)
        recorder->Touch(e);
      e.Y = CheckedSub(e.Y, e.ExtBottom);
      e.ExtBottom = CheckedMul(e.ExtBottom, 2);
      e.ExtTop = 0;
      if (e.Kind != kind::kMnemoBlock) {
        anchor = &e;
        anchorY = e.Y;
        counted = true;
      }
    }
    if (anchor != nullptr)
      SetRowY(*anchor, anchorY, recorder);
  }
  return counted;
}

// Pass B: a text assembly whose text does not start with a two-digit item loses its first two
// items.
bool PassB(Sheet& sheet, AdjustmentRecorder* recorder) {
  bool counted = false;
  for (Element* e : sheet.Elements()) {
    if (e->Kind != kind::kTextAssembly)
      continue;
    // Read and rewritten item by item: a text of millions of items costs no list of its own.
    CommaListReader reader(e->S7());
    std::string_view head;
    if (!reader.Next(head))
      continue;
    if (head.empty())
      throw RangeCheckError();
    if (head.size() >= 2 && IsDigit(head[0]) && IsDigit(head[1]))
      continue;
    std::string_view item;
    if (!reader.Next(item))
      throw ListIndexError(0);  // a single item: nothing left to take as the second
    if (recorder != nullptr) {
      recorder->Touch(*e, true);
      recorder->Removed(*e, head);
      recorder->Removed(*e, item);
    }
    CommaListWriter rest(e->S7().size());
    while (reader.Next(item))
      rest.Add(item);
    e->SetText(7, rest.Finish());
    counted = true;
  }
  return counted;
}

// Pass C: symmetric extents are split evenly around Y; text-line extents start one text line
// above Y, keeping their total height.
bool PassC(Sheet& sheet, std::int32_t textLineHeight, AdjustmentRecorder* recorder) {
  bool counted = false;
  for (Element* e : sheet.Elements()) {
    switch (GroupOf(e->Kind)) {
      case ExtentGroup::Symmetric:
        if (e->ExtTop != 0)
          break;
        if (recorder != nullptr)
          recorder->Touch(*e);
        e->ExtBottom = e->ExtBottom / 2;
        e->ExtTop = CheckedNeg(e->ExtBottom);
        counted = true;
        break;
      case ExtentGroup::TextLine: {
        const std::int32_t top = CheckedNeg(textLineHeight);
        if (e->ExtTop == top)
          break;
        if (recorder != nullptr)
          recorder->Touch(*e);
        e->ExtBottom = CheckedSub(CheckedSub(e->ExtBottom, e->ExtTop), textLineHeight);
        e->ExtTop = top;
        counted = true;
        break;
      }
      case ExtentGroup::Untouched:
        break;
    }
  }
  return counted;
}

// Pass D: a parallel action node has no vertical extent.
bool PassD(Sheet& sheet, AdjustmentRecorder* recorder) {
  bool counted = false;
  for (Element* e : sheet.Elements()) {
    if (e->Kind != kind::kParallelActionNode || e->ExtBottom == 0)
      continue;
    if (recorder != nullptr)
      recorder->Touch(*e);
    e->ExtBottom = 0;
    e->ExtTop = 0;
    counted = true;
  }
  return counted;
}

}  // namespace

std::string AdjustForFormatA(Sheet& sheet, AdjustmentRecorder* recorder) {
  std::string letters;
  // Each pass closes its record as it ends, so a change is told under the pass that made it.
  const auto pass = [&letters, recorder](char letter, bool counted) {
    if (counted)
      letters += letter;
    if (recorder != nullptr)
      recorder->EndPass(letter);
  };
  pass('A', PassA(sheet, recorder));
  pass('B', PassB(sheet, recorder));
  pass('C', PassC(sheet, sheet.TextLineHeight, recorder));
  pass('D', PassD(sheet, recorder));
  return letters;
}

void SetRowY(Element& element, std::int32_t y, AdjustmentRecorder* recorder) {
  // Both walks are checked before anything is set, so a looped row leaves every Y as it was.
  CheckChainEnds(&element, &Element::LinkRight);
  CheckChainEnds(element.LinkLeft, &Element::LinkLeft);
  SetChain(&element, &Element::LinkRight, y, recorder);
  SetChain(element.LinkLeft, &Element::LinkLeft, y, recorder);
}

}  // namespace tvx
