#include "sheet/font_record.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "base/errors.h"
#include "sheet/comma_list.h"
#include "sheet/int_text.h"
#include "sheet/item_list.h"

namespace tvx {

namespace {

// What the items of a font record stand for, in their order.
constexpr const char* kFields[] = {"name", "character set", "size", "style", "pitch"};
constexpr const char* kOrdinals[] = {"1st", "2nd", "3rd", "4th", "5th"};

std::string Items(std::size_t count) {
  if (count == 0)
    return "no items";
  return std::to_string(count) + (count == 1 ? " item" : " items");
}

std::string Message(FontRecordError::Problem problem, std::size_t item, const std::string& text) {
  if (problem == FontRecordError::Problem::Missing) {
    return "the font record has " + Items(item - 1) + "; the " + kOrdinals[item - 1] + " (" +
           kFields[item - 1] + ") is missing";
  }
  return "'" + text + "' is not a valid integer value (item " + std::to_string(item) + ", " +
         kFields[item - 1] + ")";
}

}  // namespace

FontRecordError::FontRecordError(Problem problem, std::size_t item, std::string itemText)
    : Error(Message(problem, item, itemText)),
      problem_(problem),
      item_(item),
      itemText_(std::move(itemText)) {}

const char* FontRecordError::FieldName(std::size_t item) {
  return item >= 1 && item <= std::size(kFields) ? kFields[item - 1] : "";
}

std::string FontToRec(const Font& font) {
  ItemList items;
  items.Append(font.Name);
  items.Append(IntToText(font.Charset));
  items.Append(IntToText(font.Size()));
  items.Append(IntToText(font.Style));
  items.Append(IntToText(font.Pitch));
  return EncodeCommaList(items);
}

void RecToFont(std::string_view record, Font& font) {
  // Only the first five items count; the rest of a long list is passed over without keeping it,
  // so a crafted record costs no memory beyond its own text.
  CommaListReader reader(record);
  std::size_t index = 0;
  auto next = [&]() -> std::string_view {
    std::string_view item;
    if (!reader.Next(item)) {
      throw FontRecordError(FontRecordError::Problem::Missing, index + 1, {});
    }
    ++index;
    return item;
  };
  auto nextInt = [&]() -> std::int32_t {
    const std::string_view item = next();
    std::int32_t value = 0;
    if (!TryTextToInt(item, value)) {
      throw FontRecordError(FontRecordError::Problem::NotInteger, index, std::string(item));
    }
    return value;
  };
  if (const std::string_view name = next(); !name.empty())
    font.SetName(name);
  font.Charset = static_cast<std::uint8_t>(nextInt());
  font.SetSize(nextInt());
  font.Style = static_cast<std::uint8_t>(nextInt());
  font.Pitch = static_cast<std::uint8_t>(nextInt());
}

}  // namespace tvx
