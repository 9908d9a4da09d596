#pragma once
// The font as one item of the sheet record: a comma list of name, character set, size in points,
// style bits and pitch.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/font.h"

namespace tvx {

// A font record that lacks an item or holds a bad one; the message says which item, counted from
// 1, and what it stands for: "the font record has 3 items; the 4th (style) is missing",
// "'x' is not a valid integer value (item 3, size)".
class FontRecordError : public Error {
 public:
  enum class Problem { Missing, NotInteger };
  // `item` counts from 1; `itemText` is the bad item's text (empty for a missing one).
  FontRecordError(Problem problem, std::size_t item, std::string itemText);

  Problem What() const { return problem_; }
  std::size_t Item() const { return item_; }
  const std::string& ItemText() const { return itemText_; }
  // What the item of that number stands for: "name", "character set", "size", "style", "pitch".
  static const char* FieldName(std::size_t item);

 private:
  Problem problem_;
  std::size_t item_;
  std::string itemText_;
};

std::string FontToRec(const Font& font);
// Sets the fields item by item; a failing item leaves the earlier ones set, as the stored files
// expect of a record that breaks off, and raises FontRecordError.
void RecToFont(std::string_view record, Font& font);

}  // namespace tvx
