/*
 * Converts 32-bit integers to decimal text and parses decimal or hexadecimal text back.
 * TryTextToInt tries a fast path for short plain decimals; a text it cannot finish is parsed again
 * from the start by the general path, which handles blanks, a plus sign, hex prefixes and range
 * checks. The output is written only on success, and TextToInt turns a failure into an exception.
 */
#include "sheet/int_text.h"

#include <charconv>

#include "base/errors.h"

namespace tvx {

std::string IntToText(std::int32_t value) {
  // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of room.
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  return std::string(buf, end);
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

bool TryTextToInt(std::string_view text, std::int32_t& value) {
  // Nearly every item is a short plain decimal, and nine digits cannot overflow.
  if (!text.empty() && text.size() <= 9) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = *p == '-';
    p += negative ? 1 : 0;
    std::int32_t magnitude = 0;
    const char* const digits = p;
    // A byte below '0' wraps to a large unsigned number, so one comparison rejects every
    // non-digit.
    for (unsigned digit = 0;
         p < end && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p) {
      magnitude = magnitude * 10 + static_cast<std::int32_t>(digit);
    }
    if (p == end && p > digits) {
      value = negative ? -magnitude : magnitude;
      return true;
    }
  }
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ')
    ++i;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == n)
    return false;

  if (hex) {
    std::uint32_t bits = 0;
    int significant = 0;
    for (; i < n; ++i) {
      const int d = HexDigit(text[i]);
      if (d < 0)
        return false;
      // Leading zeros are free: "$0000000FF" counts two significant digits.
      if (significant > 0 || d != 0)
        ++significant;
      if (significant > 8)
        return false;
      bits = (bits << 4) | static_cast<std::uint32_t>(d);
    }
    // Two's complement of the 32 bits, negated by a minus sign (wrapping, as the bits say).
    std::uint32_t result = negative ? (0u - bits) : bits;
    // "$FFFFFFFF" and "-$1" both give -1.
    value = static_cast<std::int32_t>(result);
    return true;
  }

  std::int64_t magnitude = 0;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9')
      return false;
    magnitude = magnitude * 10 + (c - '0');
    // The limit is one above INT32_MAX so that -2147483648 gets through; the signed check below
    // rejects it without the minus. Testing at each digit also keeps the 64-bit magnitude from
    // overflowing on long input.
    if (magnitude > 2147483648LL)
      return false;
  }
  const std::int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT32_MAX || signed_value < INT32_MIN)
    return false;
  value = static_cast<std::int32_t>(signed_value);
  return true;
}

std::int32_t TextToInt(std::string_view text) {
  std::int32_t value = 0;
  if (!TryTextToInt(text, value))
    throw IntegerTextError(std::string(text));
  return value;
}

}  // namespace tvx
