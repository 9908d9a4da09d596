#pragma once
// The comma list: a list of texts as one line, and back. Every record of a sheet file is one.
// Items are separated by commas or by blanks and control bytes; an item holding any of those, or
// a quote, is quoted with its quotes doubled. The reader accepts exactly what the editor writes and
// reads, odd corners included (an unclosed quote, a 0x00 byte, a trailing comma), because stored
// files rely on them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sheet/item_list.h"

namespace tvx {

std::string EncodeCommaList(const ItemList& items);

// The encoders CommaListWriter is built on, for a writer that encodes straight into a buffer it
// sized for the worst case: each writes one item at `out` and returns the end of what it wrote.
// Separators are the caller's. An item takes at most MaxItemBytes, an integer kMaxIntBytes.
constexpr std::size_t MaxItemBytes(std::size_t size) {
  return 2 * size + 2;  // quoted, every byte a quote
}
constexpr std::size_t kMaxIntBytes = 11;
char* PutItem(char* out, std::string_view item);
char* PutInt(char* out, std::int32_t value);

// Builds the same text item by item, so a record is encoded without first copying its fields
// into an item list.
class CommaListWriter {
 public:
  explicit CommaListWriter(std::size_t expectedBytes = 64) : out_(own_) {
    own_.reserve(expectedBytes);
  }
  // Appends the list to `out` instead of a text of its own: a saver reuses one line buffer.
  explicit CommaListWriter(std::string& out) : out_(out), start_(out.size()) {}
  CommaListWriter(const CommaListWriter&) = delete;
  CommaListWriter& operator=(const CommaListWriter&) = delete;
  void Add(std::string_view item);
  // Integers never need quotes.
  void AddInt(std::int32_t value);
  // Completes the list and hands back the writer's own text (empty when it appended to another).
  std::string Finish();

 private:
  void Separate() {
    if (count_++ > 0)
      out_ += ',';
  }
  std::string own_;
  std::string& out_;
  std::size_t start_ = 0;  // where this list begins in out_
  std::size_t count_ = 0;
};

// Takes a comma list apart item by item without copying, for readers that look at each item
// once.
class CommaListReader {
 public:
  explicit CommaListReader(std::string_view text);
  // The next item, false after the last. The view points into the text, or, when Unescaped(),
  // into the reader, where it holds until the next call.
  bool Next(std::string_view& item) {
    unescaped_ = false;
    if (trailingEmpty_) {
      trailingEmpty_ = false;
      item = {};
      return true;
    }
    if (pos_ >= text_.size())
      return false;
    if (text_[pos_] == '"')
      return NextQuoted(item);
    // Most items are plain: read with pointers. The text is cut at its 0x00 byte already, so any
    // byte up to 0x20 is a blank.
    const char* p = text_.data() + pos_;
    const char* const stop = text_.data() + text_.size();
    const char* const start = p;
    while (p < stop && !EndsPlainItem(*p))
      ++p;
    item = {start, static_cast<std::size_t>(p - start)};
    pos_ = static_cast<std::size_t>(SkipSeparator(p) - text_.data());
    return true;
  }
  // The last item had doubled quotes and was built apart from the text.
  bool Unescaped() const { return unescaped_; }

 private:
  const char* SkipBlanks(const char* p) const;
  static bool EndsPlainItem(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == ','; }
  bool NextQuoted(std::string_view& item);
  // Moves past the blanks after an item and one comma with the blanks after it.
  const char* SkipSeparator(const char* p);

  std::string_view text_;
  std::size_t pos_ = 0;
  bool trailingEmpty_ = false;
  bool unescaped_ = false;
  std::string buffer_;
};

}  // namespace tvx
