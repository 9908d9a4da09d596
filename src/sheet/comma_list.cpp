#include "sheet/comma_list.h"

#include <charconv>

namespace tvx {
namespace {

// Bytes 0x01..0x20 separate items; 0x00 ends the text.
bool IsSpace(unsigned char c) {
  return c >= 0x01 && c <= 0x20;
}

bool NeedsQuotes(std::string_view item) {
  for (unsigned char c : item) {
    if (c == 0)
      break;
    if (IsSpace(c) || c == '"' || c == ',')
      return true;
  }
  return false;
}

}  // namespace

void CommaListWriter::Add(std::string_view item) {
  Separate();
  if (!NeedsQuotes(item)) {
    out_ += item;
    return;
  }
  out_ += '"';
  for (std::size_t pos = 0;;) {
    const std::size_t quote = item.find('"', pos);
    if (quote == std::string_view::npos) {
      out_ += item.substr(pos);
      break;
    }
    out_ += item.substr(pos, quote + 1 - pos);
    out_ += '"';
    pos = quote + 1;
  }
  out_ += '"';
}

void CommaListWriter::AddInt(std::int32_t value) {
  Separate();
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, result.ptr);
}

std::string CommaListWriter::Finish() {
  // A lone empty item would vanish as nothing; two quotes keep it.
  if (count_ == 1 && out_.empty())
    out_ = "\"\"";
  count_ = 0;
  return std::move(out_);
}

std::string EncodeCommaList(const ItemList& items) {
  CommaListWriter writer;
  for (const std::string& item : items.Items())
    writer.Add(item);
  return writer.Finish();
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
  while (pos < end) {
    std::string item;
    if (at(pos) == '"') {
      ++pos;
      bool closed = false;
      while (pos < end) {
        // Copy up to the next quote in one piece.
        const std::size_t quote = text.find('"', pos);
        const std::size_t stop = quote == std::string_view::npos ? end : quote;
        item.append(text.substr(pos, stop - pos));
        pos = stop;
        if (pos == end)
          break;
        if (pos + 1 < end && at(pos + 1) == '"') {
          item += '"';
          pos += 2;
          continue;
        }
        ++pos;
        closed = true;
        break;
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
    items.Append(std::move(item));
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
