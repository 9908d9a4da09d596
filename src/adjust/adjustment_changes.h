#pragma once
// What the adjustment to format A changed in a sheet, as a value: for each element a pass changed,
// where it stands, what it is, and each field before and after. Recorded only when asked for (a
// recorder passed to the adjustment); without one the passes cost what they always did.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tvx {

class Element;

// The fields the adjustment may change.
enum class ChangedField { Y, ExtTop, ExtBottom, Text7 };

// "Y", "ExtTop", "ExtBottom", "text 7": the names the tables of changes show.
const char* FieldName(ChangedField field);

struct FieldChange {
  ChangedField Field = ChangedField::Y;
  std::int32_t Old = 0;  // Y and the extents
  std::int32_t New = 0;
  std::string OldText;  // text 7
  std::string NewText;
};

// One element as one pass changed it. An element two passes change has one of these for each.
struct ElementChange {
  char Pass = 'A';
  std::ptrdiff_t Diagram = -1;   // its diagram's position in the sheet; -1 when in none
  std::ptrdiff_t Position = -1;  // its position in that diagram's elements
  std::ptrdiff_t SheetPosition = -1;
  std::uint8_t Kind = 0;
  std::string FirstText;  // text 1, as a label for people
  std::vector<FieldChange> Fields;
  std::vector<std::string> RemovedItems;  // a text assembly's items taken out, in order
};

// The name of a kind code for people: its name in KindNames, or "kind N" past the table.
std::string KindName(std::uint8_t kind);

// An element's geometry before the adjustment: the first old value recorded of each field.
struct OldGeometry {
  std::ptrdiff_t SheetPosition = -1;
  std::int32_t Y = 0, ExtTop = 0, ExtBottom = 0;
  bool HasY = false, HasTop = false, HasBottom = false;
};

// What a recorder keeps. A sheet can hold a million changes, each with its texts, while one who
// only shows some of them needs the rest counted: the first MostKept changes are kept in full and
// every change is tallied. Given GeometryOf, the recorder also keeps the old geometry of each
// changed element it names, kept in full or not (what a picture draws of the sheet).
struct RecordingLimits {
  std::size_t MostKept = std::numeric_limits<std::size_t>::max();
  std::function<bool(const Element&)> GeometryOf;
};

// Every change recorded, kept or not.
struct ChangeTally {
  std::size_t Changes = 0;
  // Elements changed, each counted once; one the sheet does not list counts for each change.
  std::int64_t Elements = 0;
  std::int64_t Moved = 0;  // how far the numeric fields moved, summed
};

// Collects the changes while the adjustment runs. A pass touches each element before it changes
// it; at the end of the pass the elements whose fields differ become changes, in sheet order.
class AdjustmentRecorder {
 public:
  AdjustmentRecorder() = default;
  explicit AdjustmentRecorder(RecordingLimits limits) : limits_(std::move(limits)) {}

  // Before `element` changes in this pass; a second touch in the same pass keeps the first state.
  void Touch(const Element& element, bool withText = false);
  // A text assembly's items that the pass takes out.
  void Removed(const Element& element, std::string_view item);
  // Closes a pass: its changes are appended in the order of the sheet's elements.
  void EndPass(char letter);

  const std::vector<ElementChange>& Changes() const { return changes_; }
  std::vector<ElementChange> Take() { return std::move(changes_); }
  const ChangeTally& Tally() const { return tally_; }
  // The old geometry of the changed elements that RecordingLimits::GeometryOf names.
  const std::vector<OldGeometry>& Geometry() const { return geometry_; }

 private:
  struct Before {
    const Element* Of = nullptr;
    std::int32_t Y = 0, ExtTop = 0, ExtBottom = 0;
    bool KeepsGeometry = false;
    // Where its texts before the pass stand in texts_; few elements have them, and a pass can
    // touch a million elements.
    std::uint32_t Texts = kNoTexts;
  };
  static constexpr std::uint32_t kNoTexts = 0xffffffff;
  struct TextsBefore {
    bool HasText7 = false;
    std::string Text7;
    std::vector<std::string> Removed;
  };
  TextsBefore& TextsOf(Before& before);
  Before& Entry(const Element& element);
  // Counts a change of `before`'s element and keeps its old geometry when asked to.
  void Tally(const Before& before, const std::vector<FieldChange>& fields);

  std::vector<Before> touched_;
  std::vector<TextsBefore> texts_;
  // Where each element touched in this pass stands in touched_, by its position in the sheet
  // (-1: not touched); an element the sheet does not list is looked up in others_.
  std::vector<std::int32_t> index_;
  std::unordered_map<const Element*, std::size_t> others_;
  std::vector<ElementChange> changes_;
  RecordingLimits limits_;
  ChangeTally tally_;
  std::vector<bool> changed_;  // by position in the sheet: counted in the tally
  std::vector<OldGeometry> geometry_;
  std::unordered_map<std::ptrdiff_t, std::size_t> geometryAt_;
};

}  // namespace tvx
