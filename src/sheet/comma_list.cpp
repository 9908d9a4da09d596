#include "sheet/comma_list.h"

#include <array>
#include <charconv>
#include <cstring>

namespace tvx {
namespace {

// What each byte asks of an item's encoding: a table, as every byte of every item is looked at.
enum ByteClass : unsigned char { kPlain, kQuoted, kEnd };
constexpr std::array<unsigned char, 256> kByteClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = 1; c <= 0x20; ++c)
    classes[static_cast<std::size_t>(c)] = kQuoted;
  classes['"'] = kQuoted;
  classes[','] = kQuoted;
  classes[0] = kEnd;  // nothing after a 0x00 byte counts
  return classes;
}();

bool NeedsQuotes(std::string_view item) {
  for (const char c : item) {
    const unsigned char byteClass = kByteClasses[static_cast<unsigned char>(c)];
    if (byteClass != kPlain)
      return byteClass == kQuoted;
  }
  return false;
}

}  // namespace

char* PutItem(char* out, std::string_view item) {
  if (!NeedsQuotes(item)) {
    if (!item.empty())
      std::memcpy(out, item.data(), item.size());
    return out + item.size();
  }
  *out++ = '"';
  for (const char c : item) {
    *out++ = c;
    if (c == '"')
      *out++ = '"';
  }
  *out++ = '"';
  return out;
}

char* PutInt(char* out, std::int32_t value) {
  return std::to_chars(out, out + kMaxIntBytes, value).ptr;
}

void CommaListWriter::Add(std::string_view item) {
  Separate();
  const std::size_t at = out_.size();
  out_.resize(at + MaxItemBytes(item.size()));
  out_.resize(static_cast<std::size_t>(PutItem(out_.data() + at, item) - out_.data()));
}

void CommaListWriter::AddInt(std::int32_t value) {
  Separate();
  char digits[kMaxIntBytes];
  out_.append(digits, PutInt(digits, value));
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
  // 0x00 ends the text, as it ended the editor's strings; every byte up to 0x20 before it is a
  // blank, which separates items.
  const std::size_t nul = text_.find('\0');
  if (nul != std::string_view::npos)
    text_ = text_.substr(0, nul);
  pos_ = static_cast<std::size_t>(SkipBlanks(text_.data()) - text_.data());
}

const char* CommaListReader::SkipBlanks(const char* p) const {
  const char* const stop = text_.data() + text_.size();
  while (p < stop && static_cast<unsigned char>(*p) <= 0x20)
    ++p;
  return p;
}

bool CommaListReader::NextQuoted(std::string_view& item) {
  const std::size_t end = text_.size();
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
  pos_ = static_cast<std::size_t>(SkipSeparator(text_.data() + pos_) - text_.data());
  return true;
}

const char* CommaListReader::SkipSeparator(const char* p) {
  const char* const stop = text_.data() + text_.size();
  p = SkipBlanks(p);
  if (p < stop && *p == ',') {
    // A comma at the very end still ends an item: the empty one after it.
    trailingEmpty_ = p + 1 == stop;
    p = SkipBlanks(p + 1);
  }
  return p;
}

}  // namespace tvx
