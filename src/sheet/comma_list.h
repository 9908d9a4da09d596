#pragma once
// The comma list: an item list as one text, and back. Every record of a sheet file is one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sheet/item_list.h"

namespace tvx {

std::string EncodeCommaList(const ItemList& items);

// Builds the same text item by item, so a record is encoded without first copying its fields
// into an item list.
class CommaListWriter {
 public:
  explicit CommaListWriter(std::size_t expectedBytes = 64) { out_.reserve(expectedBytes); }
  void Add(std::string_view item);
  // Integers never need quotes.
  void AddInt(std::int32_t value);
  std::string Finish();

 private:
  void Separate() {
    if (count_++ > 0)
      out_ += ',';
  }
  std::string out_;
  std::size_t count_ = 0;
};

// Clears `items`, then appends the items of `text`.
void DecodeCommaList(std::string_view text, ItemList& items);

}  // namespace tvx
