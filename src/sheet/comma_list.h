#pragma once
// The comma list: an item list as one text, and back. Every record of a sheet file is one.

#include <string>
#include <string_view>

#include "sheet/item_list.h"

namespace tvx {

std::string EncodeCommaList(const ItemList& items);
// Clears `items`, then appends the items of `text`.
void DecodeCommaList(std::string_view text, ItemList& items);

}  // namespace tvx
