#include "files/text_file.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/errors.h"
#include "base/os_codes.h"
#include "sheet/int_text.h"

namespace tvx {

namespace {

// The text files' own codes.
using oscode::kInvalidNumber;
using oscode::kNotOpen;
using oscode::kNotOpenForReading;
using oscode::kNotOpenForWriting;

constexpr char kEndOfFileMark = '\x1A';
constexpr std::size_t kMaxIntBytes = 32;

}  // namespace

void TextFile::Check() {
  if (code_ == 0)
    return;
  const int code = code_;
  code_ = 0;
  throw IoError(code);
}

TextFile::TextFile(std::size_t bufferSize) : capacity_(std::max<std::size_t>(bufferSize, 2)) {}

TextFile::~TextFile() = default;

void TextFile::OpenRead(std::unique_ptr<FileHandle> handle, int code) {
  readFailure_ = 0;
  handle = Open(std::move(handle), code);
  if (handle == nullptr) {
    SetReadFailure(code_);
    return;
  }
  // The size bounds what a count in the file may claim, so a file without one is not read. It
  // comes from the descriptor, so it is the size of the file being read whatever the name leads
  // to by now.
  code = handle->StatOpened(opened_);
  if (code != 0) {
    SetReadFailure(code);
    return;
  }
  Attach(std::move(handle), Mode::Reading);
  atEnd_ = false;
  taken_ = 0;
  fileSize_ = std::max<std::int64_t>(opened_.Size, 0);
}

void TextFile::OpenWrite(std::unique_ptr<FileHandle> handle, int code) {
  Attach(Open(std::move(handle), code), Mode::Writing);
}

void TextFile::StartWriting(FileHandle& out) {
  Drop();
  if (buffer_ == nullptr)
    buffer_.reset(new char[capacity_]);  // not zeroed: only written bytes are read
  handle_ = &out;
  mode_ = Mode::Writing;
  pos_ = end_ = 0;
}

void TextFile::Drop() {
  owned_.reset();
  handle_ = nullptr;
  mode_ = Mode::Closed;
}

std::unique_ptr<FileHandle> TextFile::Open(std::unique_ptr<FileHandle> handle, int code) {
  Drop();
  if (handle == nullptr)
    SetCode(code != 0 ? code : oscode::kOther);
  return handle;
}

void TextFile::Attach(std::unique_ptr<FileHandle> handle, Mode mode) {
  if (handle == nullptr)
    return;
  if (buffer_ == nullptr)
    buffer_.reset(new char[capacity_]);
  owned_ = std::move(handle);
  handle_ = owned_.get();
  mode_ = mode;
  pos_ = end_ = 0;
}

bool TextFile::Fill() {
  if (atEnd_)
    return false;
  if (pos_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == capacity_) {
    // Only Peek looks this far ahead, and never more than two bytes.
    return true;
  }
  // Nothing past the size the file had when opened is read: a file that grows meanwhile cannot
  // make a line, or the memory it takes, larger than that size allows.
  const auto room =
      static_cast<std::size_t>(std::min<std::int64_t>(capacity_ - end_, fileSize_ - taken_));
  if (room == 0) {
    atEnd_ = true;
    return false;
  }
  std::size_t got = 0;
  const int code = handle_->Read(buffer_.get() + end_, room, got);
  if (code != 0) {
    SetReadFailure(code);
    atEnd_ = true;
    fileSize_ = taken_;
    return false;
  }
  if (got == 0) {
    atEnd_ = true;
    fileSize_ = taken_;
    return false;
  }
  // The end-of-file mark ends the file wherever it stands.
  if (const void* mark = std::memchr(buffer_.get() + end_, kEndOfFileMark, got)) {
    got = static_cast<std::size_t>(static_cast<const char*>(mark) - (buffer_.get() + end_));
    atEnd_ = true;
    fileSize_ = taken_ + static_cast<std::int64_t>(got);
  }
  taken_ += static_cast<std::int64_t>(got);
  end_ += got;
  return got > 0;
}

int TextFile::Peek(std::size_t ahead) {
  while (pos_ + ahead >= end_) {
    if (!Fill())
      return -1;
  }
  return static_cast<unsigned char>(buffer_[pos_ + ahead]);
}

bool TextFile::CanRead() {
  if (mode_ == Mode::Reading)
    return true;
  SetCode(kNotOpenForReading);
  return false;
}

template <typename TakePiece>
void TextFile::ForEachRestPiece(TakePiece take) {
  if (!CanRead())
    return;
  for (;;) {
    if (pos_ == end_ && !Fill())
      return;
    const char* start = buffer_.get() + pos_;
    const std::size_t avail = end_ - pos_;
    const void* lf = std::memchr(start, '\n', avail);
    const std::size_t len =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : avail;
    // Every CR is dropped: one before the LF belongs to the line end, any other is no line end.
    const char* p = start;
    const char* stop = start + len;
    while (p < stop) {
      const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(stop - p));
      const char* cut = cr != nullptr ? static_cast<const char*>(cr) : stop;
      take(p, static_cast<std::size_t>(cut - p));
      p = cut == stop ? stop : cut + 1;
    }
    pos_ += len;
    if (lf != nullptr)
      return;
  }
}

void TextFile::ReadRest(std::string& text) {
  text.clear();
  ForEachRestPiece([&](const char* p, std::size_t n) { text.append(p, n); });
}

void TextFile::ReadRestCut(std::string& text, std::size_t head, std::size_t tail) {
  text.clear();
  std::string last;  // the latest bytes behind the head
  ForEachRestPiece([&](const char* p, std::size_t n) {
    const std::size_t toHead = std::min(n, head - std::min(head, text.size()));
    text.append(p, toHead);
    last.append(p + toHead, n - toHead);
    if (last.size() > tail)
      last.erase(0, last.size() - tail);
  });
  text += last;
}

std::string TextFile::ReadRest() {
  std::string text;
  ReadRest(text);
  return text;
}

void TextFile::NextLine() {
  if (!CanRead())
    return;
  for (;;) {
    if (pos_ == end_ && !Fill())
      return;
    const void* lf = std::memchr(buffer_.get() + pos_, '\n', end_ - pos_);
    if (lf != nullptr) {
      pos_ = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.get()) + 1;
      return;
    }
    pos_ = end_;
  }
}

void TextFile::ReadLine(std::string& line) {
  ReadRest(line);
  NextLine();
}

std::string_view TextFile::ReadLineView(std::string& scratch) {
  if (mode_ == Mode::Reading) {
    for (;;) {
      const char* start = buffer_.get() + pos_;
      const std::size_t avail = end_ - pos_;
      const void* lf = std::memchr(start, '\n', avail);
      if (lf != nullptr || atEnd_) {
        const std::size_t len =
            lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : avail;
        const std::size_t text = len > 0 && start[len - 1] == '\r' ? len - 1 : len;
        // A CR inside the line is dropped, which takes a copy.
        if (std::memchr(start, '\r', text) != nullptr)
          break;
        pos_ += lf != nullptr ? len + 1 : len;
        return {start, text};
      }
      // The line goes on past the buffered bytes: bring more in, unless the buffer is full.
      if (pos_ == 0 && end_ == capacity_)
        break;
      Fill();
    }
  }
  ReadLine(scratch);
  return scratch;
}

bool TextFile::RestIsBlank() {
  if (!CanRead())
    return true;
  for (;;) {
    if (pos_ == end_ && !Fill())
      return true;
    for (; pos_ < end_; ++pos_) {
      const char c = buffer_[pos_];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
        return false;
    }
  }
}

std::string TextFile::ReadLine() {
  std::string line;
  ReadLine(line);
  return line;
}

namespace {

// Most integers of a sheet file are short decimals that stand whole in the buffer: this reads one
// there and moves `p` past it, or leaves `p` and says false for anything else, which then takes
// the byte-by-byte way.
bool ReadShortInt(const char*& p, const char* end, std::int32_t& result) {
  constexpr std::ptrdiff_t kMaxDigits = 10;
  const char* q = p;
  while (q < end && static_cast<unsigned char>(*q) <= 0x20)
    ++q;
  // A sign, the digits and the byte after them: within the buffer, so the loop needs no bound.
  if (end - q < kMaxDigits + 2)
    return false;
  const bool negative = *q == '-';
  q += negative ? 1 : 0;
  const char* const digits = q;
  std::uint64_t value = 0;
  for (unsigned digit = 0;
       (digit = static_cast<unsigned char>(*q) - unsigned{'0'}) < 10 && q - digits < kMaxDigits;
       ++q) {
    value = value * 10 + digit;
  }
  if (q == digits || static_cast<unsigned char>(*q) > 0x20 || value > INT32_MAX)
    return false;
  p = q;
  const auto magnitude = static_cast<std::int32_t>(value);
  result = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

void TextFile::ReadInts(std::int32_t* values, std::size_t count) {
  std::size_t i = 0;
  if (mode_ == Mode::Reading) {
    const char* p = buffer_.get() + pos_;
    const char* const end = buffer_.get() + end_;
    while (i < count && ReadShortInt(p, end, values[i]))
      ++i;
    pos_ = static_cast<std::size_t>(p - buffer_.get());
  }
  for (; i < count; ++i)
    values[i] = ReadInt();
}

std::int32_t TextFile::ReadInt() {
  if (!CanRead())
    return 0;
  {
    const char* p = buffer_.get() + pos_;
    std::int32_t value = 0;
    if (ReadShortInt(p, buffer_.get() + end_, value)) {
      pos_ = static_cast<std::size_t>(p - buffer_.get());
      return value;
    }
  }
  int c = Peek();
  while (c >= 0 && c <= 0x20) {
    ++pos_;
    c = Peek();
  }
  if (c < 0)
    return 0;
  char digits[kMaxIntBytes];
  std::size_t n = 0;
  while (n < kMaxIntBytes && c > 0x20) {
    digits[n++] = static_cast<char>(c);
    ++pos_;
    if (n < kMaxIntBytes)
      c = Peek();
  }
  std::int32_t value = 0;
  if (!TryTextToInt(std::string_view(digits, n), value)) {
    SetCode(kInvalidNumber);
    return 0;
  }
  return value;
}

int TextFile::TakeOneChar() {
  if (!CanRead())
    return -1;
  for (;;) {
    const int c = Peek();
    if (c < 0 || c == '\n')
      return -1;
    if (c == '\r') {
      const int next = Peek(1);
      if (next == '\n')
        return -1;
      ++pos_;  // a lone CR is dropped
      continue;
    }
    ++pos_;
    return c;
  }
}

void TextFile::WriteText(std::string_view text) {
  if (mode_ != Mode::Writing) {
    SetCode(kNotOpenForWriting);
    return;
  }
  while (!text.empty()) {
    const std::size_t n = std::min(capacity_ - end_, text.size());
    std::memcpy(buffer_.get() + end_, text.data(), n);
    end_ += n;
    text.remove_prefix(n);
    if (end_ == capacity_)
      WriteBlock();
  }
}

char* TextFile::WriteRoom(std::size_t n) {
  if (mode_ != Mode::Writing || n > capacity_)
    return nullptr;
  if (capacity_ - end_ < n)
    WriteBlock();
  return buffer_.get() + end_;
}

void TextFile::WriteInt(std::int32_t value) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  WriteText(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void TextFile::WriteChar(char c) {
  if (mode_ == Mode::Writing && end_ + 1 < capacity_) {
    buffer_[end_++] = c;
    return;
  }
  WriteText(std::string_view(&c, 1));
}

void TextFile::EndLine() {
  WriteText("\r\n");
}

void TextFile::WriteBlock() {
  if (end_ == 0)
    return;
  // A failed write loses the block; the code says so at the next Check.
  SetCode(handle_->Write(buffer_.get(), end_));
  end_ = 0;
}

void TextFile::Flush() {
  switch (mode_) {
    case Mode::Closed:
      SetCode(kNotOpen);
      return;
    case Mode::Reading:
      return;
    case Mode::Writing:
      WriteBlock();
      return;
  }
}

void TextFile::Close() {
  if (mode_ == Mode::Closed) {
    SetCode(kNotOpen);
    return;
  }
  if (mode_ == Mode::Writing)
    WriteBlock();
  if (owned_ != nullptr)
    SetCode(owned_->Close());
  owned_.reset();
  handle_ = nullptr;
  mode_ = Mode::Closed;
  pos_ = end_ = 0;
}

std::int64_t TextFile::BytesLeft() const {
  if (mode_ != Mode::Reading)
    return 0;
  const std::int64_t consumed = taken_ - static_cast<std::int64_t>(end_ - pos_);
  return std::max<std::int64_t>(fileSize_ - consumed, 0);
}

}  // namespace tvx
