/*
 * Turns before-and-after states of elements into a list of changes, one pass at a time. Touch and
 * Removed store an element's state through Entry, which files it under the element's sheet
 * position. EndPass compares that state with the element as it now stands, passes each difference
 * to Tally and then empties the per-pass stores. The recorder holds pointers, so a touched element
 * must stay alive and keep its sheet position until EndPass. Tallies, old geometry and kept
 * changes last across passes.
 */
#include "adjust/adjustment_changes.h"

#include <algorithm>
#include <cstdlib>

#include "sheet/sheet.h"

namespace tvx {

const char* FieldName(ChangedField field) {
  switch (field) {
    case ChangedField::Y:
      return "Y";
    case ChangedField::ExtTop:
      return "ExtTop";
    case ChangedField::ExtBottom:
      return "ExtBottom";
    case ChangedField::Text7:
      return "text 7";
  }
  return "?";
}

std::string KindName(std::uint8_t kind) {
  if (kind < KindNames.size())
    return KindNames[kind];
  return "kind " + std::to_string(kind);
}

// Finds or creates the element's record for this pass. The returned reference holds only until the
// next new record, since touched_ may reallocate.
AdjustmentRecorder::Before& AdjustmentRecorder::Entry(const Element& element) {
  const std::ptrdiff_t pos = element.SheetPos();
  std::size_t at = touched_.size();
  bool added = true;
  if (pos >= 0) {
    if (static_cast<std::size_t>(pos) >= index_.size())
      index_.resize(static_cast<std::size_t>(pos) + 1, -1);
    std::int32_t& slot = index_[static_cast<std::size_t>(pos)];
    if (slot >= 0) {
      at = static_cast<std::size_t>(slot);
      added = false;
    } else {
      slot = static_cast<std::int32_t>(at);
    }
  } else {
    const auto [found, inserted] = others_.try_emplace(&element, at);
    at = found->second;
    added = inserted;
  }
  if (added) {
    Before before;
    before.Of = &element;
    before.Y = element.Y;
    before.ExtTop = element.ExtTop;
    before.ExtBottom = element.ExtBottom;
    before.KeepsGeometry = limits_.GeometryOf && limits_.GeometryOf(element);
    touched_.push_back(std::move(before));
  }
  return touched_[at];
}

void AdjustmentRecorder::Touch(const Element& element, bool withText) {
  Before& before = Entry(element);
  if (!withText)
    return;
  TextsBefore& texts = TextsOf(before);
  // Text 7 is captured on the first touch that asks for it, which may follow a touch without text;
  // it must still come before the text changes.
  if (!texts.HasText7) {
    texts.HasText7 = true;
    texts.Text7 = element.S7();
  }
}

void AdjustmentRecorder::Removed(const Element& element, std::string_view item) {
  TextsOf(Entry(element)).Removed.emplace_back(item);
}

AdjustmentRecorder::TextsBefore& AdjustmentRecorder::TextsOf(Before& before) {
  if (before.Texts == kNoTexts) {
    before.Texts = static_cast<std::uint32_t>(texts_.size());
    texts_.emplace_back();
  }
  return texts_[before.Texts];
}

void AdjustmentRecorder::Tally(const Before& before, const std::vector<FieldChange>& fields) {
  ++tally_.Changes;
  const std::ptrdiff_t pos = before.Of->SheetPos();
  if (pos < 0) {
    ++tally_.Elements;
  } else {
    const auto at = static_cast<std::size_t>(pos);
    if (at >= changed_.size())
      changed_.resize(at + 1);
    // Two passes that change the same listed element add 2 to Changes but 1 to Elements.
    if (!changed_[at]) {
      changed_[at] = true;
      ++tally_.Elements;
    }
  }
  for (const FieldChange& f : fields) {
    // Y from 10 to 25 and ExtTop from 5 to 3 add 15 + 2 = 17. The 64-bit operand keeps the
    // difference of two extreme 32-bit values from overflowing.
    if (f.Field != ChangedField::Text7)
      tally_.Moved += std::llabs(std::int64_t{f.New} - f.Old);
  }
  if (!before.KeepsGeometry)
    return;
  // The first old value of a field is its value before the adjustment: no pass changed it earlier.
  const auto [found, added] = geometryAt_.try_emplace(pos, geometry_.size());
  if (added)
    geometry_.push_back(OldGeometry{.SheetPosition = pos});
  OldGeometry& g = geometry_[found->second];
  for (const FieldChange& f : fields) {
    const auto first = [&f](bool& has, std::int32_t& value) {
      if (!has) {
        has = true;
        value = f.Old;
      }
    };
    switch (f.Field) {
      case ChangedField::Y:
        first(g.HasY, g.Y);
        break;
      case ChangedField::ExtTop:
        first(g.HasTop, g.ExtTop);
        break;
      case ChangedField::ExtBottom:
        first(g.HasBottom, g.ExtBottom);
        break;
      case ChangedField::Text7:
        break;
    }
  }
}

void AdjustmentRecorder::EndPass(char letter) {
  // Most passes touch the elements in sheet order already; pass A goes diagram by diagram.
  const auto inSheetOrder = [](const Before& a, const Before& b) {
    return a.Of->SheetPos() < b.Of->SheetPos();
  };
  // Sorting moves records away from the places index_ and others_ hold, so no element may be
  // touched until both are reset below. The Texts indexes travel with their records and stay
  // right.
  if (!std::is_sorted(touched_.begin(), touched_.end(), inSheetOrder))
    std::sort(touched_.begin(), touched_.end(), inSheetOrder);
  for (Before& before : touched_) {
    const Element& e = *before.Of;
    ElementChange change;
    const auto number = [&change](ChangedField field, std::int32_t old, std::int32_t now) {
      if (old != now)
        change.Fields.push_back(FieldChange{field, old, now, {}, {}});
    };
    number(ChangedField::Y, before.Y, e.Y);
    number(ChangedField::ExtTop, before.ExtTop, e.ExtTop);
    number(ChangedField::ExtBottom, before.ExtBottom, e.ExtBottom);
    TextsBefore* texts = before.Texts == kNoTexts ? nullptr : &texts_[before.Texts];
    if (texts != nullptr && texts->HasText7 && texts->Text7 != e.S7()) {
      change.Fields.push_back(
          FieldChange{ChangedField::Text7, 0, 0, std::move(texts->Text7), std::string(e.S7())});
    }
    // An element set back to its old values within the pass leaves no change, and items removed
    // from it are reported only if a field differs too.
    if (change.Fields.empty())
      continue;
    // Counting comes before the limit: with MostKept at 2 and five changes, two are kept and
    // Changes is 5.
    Tally(before, change.Fields);
    if (changes_.size() >= limits_.MostKept)
      continue;
    change.Pass = letter;
    change.SheetPosition = e.SheetPos();
    if (e.Parent != nullptr) {
      change.Diagram = e.Parent->SheetPos();
      change.Position = e.DiagramPos();
    }
    change.Kind = e.Kind;
    change.FirstText = e.S1();
    if (texts != nullptr)
      change.RemovedItems = std::move(texts->Removed);
    changes_.push_back(std::move(change));
  }
  // Only the slots this pass used are reset, so the cleanup costs by the elements touched, not by
  // the size of the sheet.
  for (const Before& before : touched_) {
    if (const std::ptrdiff_t pos = before.Of->SheetPos(); pos >= 0)
      index_[static_cast<std::size_t>(pos)] = -1;
  }
  touched_.clear();
  texts_.clear();
  others_.clear();
}

}  // namespace tvx
