#include "sheet/comma_list.h"

#include <charconv>

namespace tvx {
namespace {

// Blanks and control bytes separate items; 0x00 ends the text, as it ended the editor's strings.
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
  if (count_ == 1 && out_.size() == start_)
    out_ += "\"\"";
  count_ = 0;
  std::string text = std::move(own_);
  own_.clear();
  start_ = out_.size();
  return text;
}

std::string EncodeCommaList(const ItemList& items) {
  CommaListWriter writer;
  for (const std::string& item : items.Items())
    writer.Add(item);
  return writer.Finish();
}

CommaListReader::CommaListReader(std::string_view text) : text_(text) {
  const std::size_t nul = text_.find('\0');
  if (nul != std::string_view::npos)
    text_ = text_.substr(0, nul);
  SkipSpaces();
}

void CommaListReader::SkipSpaces() {
  while (pos_ < text_.size() && IsSpace(static_cast<unsigned char>(text_[pos_])))
    ++pos_;
}

bool CommaListReader::Next(std::string_view& item) {
  unescaped_ = false;
  if (trailingEmpty_) {
    trailingEmpty_ = false;
    item = {};
    return true;
  }
  const std::size_t end = text_.size();
  if (pos_ >= end)
    return false;

  if (text_[pos_] == '"') {
    const std::size_t start = ++pos_;
    bool closed = false;
    while (pos_ < end) {
      const std::size_t quote = text_.find('"', pos_);
      const std::size_t stop = quote == std::string_view::npos ? end : quote;
      if (unescaped_)
        buffer_.append(text_.substr(pos_, stop - pos_));
      pos_ = stop;
      if (pos_ == end)
        break;
      if (pos_ + 1 < end && text_[pos_ + 1] == '"') {
        // A doubled quote stands for one, so the item can no longer be a view into the text.
        if (!unescaped_) {
          buffer_.assign(text_.substr(start, pos_ - start));
          unescaped_ = true;
        }
        buffer_ += '"';
        pos_ += 2;
        continue;
      }
      ++pos_;
      closed = true;
      break;
    }
    item = unescaped_ ? std::string_view(buffer_)
                      : text_.substr(start, (closed ? pos_ - 1 : pos_) - start);
    // An unclosed quote takes the rest of the text less its last byte: what the editor reads.
    if (!closed && !item.empty())
      item.remove_suffix(1);
  } else {
    const std::size_t start = pos_;
    while (pos_ < end && !IsSpace(static_cast<unsigned char>(text_[pos_])) && text_[pos_] != ',')
      ++pos_;
    item = text_.substr(start, pos_ - start);
  }

  SkipSpaces();
  if (pos_ < end && text_[pos_] == ',') {
    // A comma at the very end still ends an item: the empty one after it.
    trailingEmpty_ = pos_ + 1 == end;
    ++pos_;
    SkipSpaces();
  }
  return true;
}

void DecodeCommaList(std::string_view text, ItemList& items) {
  items.Clear();
  CommaListReader reader(text);
  std::string_view item;
  while (reader.Next(item))
    items.Append(std::string(item));
}

}  // namespace tvx
