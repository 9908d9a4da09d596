#pragma once
// UTF-8 as the run meets it: file names are bytes, and only some of them are UTF-8.

#include <string_view>

namespace tvx {

// Whether `text` is well-formed UTF-8: no overlong form, surrogate or code point past U+10FFFF.
bool IsUtf8(std::string_view text);

}  // namespace tvx
