#include "sheet/comma_list.h"

namespace tvx {
namespace {

// Bytes 0x01..0x20 separate items; 0x00 ends the text.
bool IsSpace(unsigned char c) {
  return c >= 0x01 && c <= 0x20;
}

bool NeedsQuotes(const std::string& item) {
  for (unsigned char c : item) {
    if (c == 0)
      break;
    if (IsSpace(c) || c == '"' || c == ',')
      return true;
  }
  return false;
}

}  // namespace

std::string EncodeCommaList(const ItemList& items) {
  const auto& all = items.Items();
  if (all.size() == 1 && all[0].empty())
    return "\"\"";
  std::string out;
  for (const std::string& item : all) {
    if (NeedsQuotes(item)) {
      out += '"';
      for (char c : item) {
        if (c == '"')
          out += '"';
        out += c;
      }
      out += '"';
    } else {
      out += item;
    }
    out += ',';
  }
  if (!out.empty())
    out.pop_back();
  return out;
}

void DecodeCommaList(std::string_view text, ItemList& items) {
  items.Clear();
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos)
    text = text.substr(0, nul);
  const std::size_t end = text.size();
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };

  std::size_t pos = 0;
  auto skip_spaces = [&] {
    while (pos < end && IsSpace(at(pos)))
      ++pos;
  };

  skip_spaces();
  std::string item;
  while (pos < end) {
    item.clear();
    if (at(pos) == '"') {
      ++pos;
      bool closed = false;
      while (pos < end) {
        if (at(pos) == '"') {
          if (pos + 1 < end && at(pos + 1) == '"') {
            item += '"';
            pos += 2;
            continue;
          }
          ++pos;
          closed = true;
          break;
        }
        item += text[pos++];
      }
      // An unclosed quote takes the rest of the text less its last byte.
      if (!closed && !item.empty())
        item.pop_back();
    } else {
      const std::size_t start = pos;
      while (pos < end && !IsSpace(at(pos)) && at(pos) != ',')
        ++pos;
      item.assign(text.substr(start, pos - start));
    }
    items.Append(item);
    skip_spaces();
    if (pos < end && at(pos) == ',') {
      if (pos + 1 == end)
        items.Append(std::string());
      ++pos;
      skip_spaces();
    }
  }
}

}  // namespace tvx
