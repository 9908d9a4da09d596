#include "sheet/font_record.h"

#include "base/errors.h"
#include "sheet/comma_list.h"
#include "sheet/int_text.h"
#include "sheet/item_list.h"

namespace tvx {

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
  std::string_view item;
  std::int64_t index = 0;
  auto next = [&]() -> std::string_view {
    if (!reader.Next(item))
      throw ListIndexError(index);
    ++index;
    return item;
  };
  if (const std::string_view name = next(); !name.empty())
    font.SetName(name);
  font.Charset = static_cast<std::uint8_t>(TextToInt(next()));
  font.SetSize(TextToInt(next()));
  font.Style = static_cast<std::uint8_t>(TextToInt(next()));
  font.Pitch = static_cast<std::uint8_t>(TextToInt(next()));
}

}  // namespace tvx
