#include "adjust/adjustment_changes.h"

#include <algorithm>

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

AdjustmentRecorder::Before& AdjustmentRecorder::Entry(const Element& element) {
  const auto [at, added] = index_.try_emplace(&element, touched_.size());
  if (added) {
    Before before;
    before.Of = &element;
    before.Y = element.Y;
    before.ExtTop = element.ExtTop;
    before.ExtBottom = element.ExtBottom;
    touched_.push_back(std::move(before));
  }
  return touched_[at->second];
}

void AdjustmentRecorder::Touch(const Element& element, bool withText) {
  Before& before = Entry(element);
  if (withText && !before.HasText) {
    before.HasText = true;
    before.Text7 = element.S7();
  }
}

void AdjustmentRecorder::Removed(const Element& element, std::string_view item) {
  Entry(element).Removed.emplace_back(item);
}

void AdjustmentRecorder::EndPass(char letter) {
  std::sort(touched_.begin(), touched_.end(),
            [](const Before& a, const Before& b) { return a.Of->SheetPos() < b.Of->SheetPos(); });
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
    if (before.HasText && before.Text7 != e.S7()) {
      change.Fields.push_back(
          FieldChange{ChangedField::Text7, 0, 0, std::move(before.Text7), std::string(e.S7())});
    }
    if (change.Fields.empty())
      continue;
    change.Pass = letter;
    change.SheetPosition = e.SheetPos();
    if (e.Parent != nullptr) {
      change.Diagram = e.Parent->SheetPos();
      change.Position = e.DiagramPos();
    }
    change.Kind = e.Kind;
    change.FirstText = e.S1();
    change.RemovedItems = std::move(before.Removed);
    changes_.push_back(std::move(change));
  }
  touched_.clear();
  index_.clear();
}

}  // namespace tvx
