#pragma once
// Windows only. Text is UTF-8 everywhere inside; the wide-character Win32 calls take and give
// UTF-16. These convert at that boundary.

#include <string>
#include <string_view>

namespace tvx {

// Bytes that are not UTF-8 become U+FFFD, as MultiByteToWideChar does without a strict flag.
std::wstring WideFromUtf8(std::string_view text);
// A lone surrogate (a name no UTF-8 can spell) becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

// The length of the longest start of `text` that does not end inside a UTF-8 character, so that
// text written in pieces is converted in whole characters.
std::size_t WholeUtf8Prefix(std::string_view text);

}  // namespace tvx
