/*
 * Converts text between UTF-8 and UTF-16 with a measuring call followed by a filling call, and
 * finds where a piece of UTF-8 can be cut without splitting a character.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <climits>

namespace tvx {

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX)
    return {};
  // The Win32 call takes an int length, so the check above must come before this cast.
  const int size = static_cast<int>(text.size());
  const int wide = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (wide <= 0)
    return {};
  std::wstring out(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wide);
  return out;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX)
    return {};
  const int size = static_cast<int>(text.size());
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0)
    return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::size_t WholeUtf8Prefix(std::string_view text) {
  // Look back at most three bytes for the start of the last character.
  std::size_t start = text.size();
  for (std::size_t back = 0; back < 4 && start > 0; ++back) {
    --start;
    const auto byte = static_cast<unsigned char>(text[start]);
    // Continuation bytes have the form 10xxxxxx; the first byte of another form starts the last
    // character.
    if ((byte & 0xC0) != 0x80) {
      const std::size_t need = byte < 0x80             ? 1
                               : (byte & 0xE0) == 0xC0 ? 2
                               : (byte & 0xF0) == 0xE0 ? 3
                               : (byte & 0xF8) == 0xF0 ? 4
                                                       : 1;  // not a lead byte: pass it on
      // With "a" followed by E2 82, start is 1, need is 3 and only 2 bytes are there, so 1 is
      // returned and the caller can hold back the rest.
      return text.size() - start >= need ? text.size() : start;
    }
  }
  return text.size();  // only continuation bytes: nothing to wait for
}

}  // namespace tvx
