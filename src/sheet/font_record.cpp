#include "sheet/font_record.h"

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
  ItemList items;
  DecodeCommaList(record, items);
  if (!items.Get(0).empty())
    font.SetName(items.Get(0));
  font.Charset = static_cast<std::uint8_t>(TextToInt(items.Get(1)));
  font.SetSize(TextToInt(items.Get(2)));
  font.Style = static_cast<std::uint8_t>(TextToInt(items.Get(3)));
  font.Pitch = static_cast<std::uint8_t>(TextToInt(items.Get(4)));
}

}  // namespace tvx
