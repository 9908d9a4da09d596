/*
 * Holds the items of a record in order, between their fields and the encoded text. Access by
 * position goes through one bounds check, so a record with too few items surfaces as
 * ListIndexError.
 */
#pragma once
// An ordered list of byte texts whose out-of-range access raises ListIndexError.

#include <cstddef>
#include <string>
#include <vector>

#include "base/errors.h"

namespace tvx {

class ItemList {
 public:
  ItemList() = default;
  ItemList(std::initializer_list<std::string> items) : items_(items) {}

  void Append(std::string item) { items_.push_back(std::move(item)); }
  // The reference lasts only until the list changes: Append may reallocate.
  const std::string& Get(std::ptrdiff_t i) const {
    CheckIndex(i);
    return items_[static_cast<std::size_t>(i)];
  }
  void Delete(std::ptrdiff_t i) {
    CheckIndex(i);
    items_.erase(items_.begin() + i);
  }
  std::ptrdiff_t Count() const { return static_cast<std::ptrdiff_t>(items_.size()); }
  void Clear() { items_.clear(); }
  const std::vector<std::string>& Items() const { return items_; }
  bool operator==(const ItemList&) const = default;

 private:
  // Signed, so a negative position is caught before the cast to size_t.
  void CheckIndex(std::ptrdiff_t i) const {
    if (i < 0 || i >= Count())
      throw ListIndexError(i);
  }
  std::vector<std::string> items_;
};

}  // namespace tvx
