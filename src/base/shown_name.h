#pragma once
// Names as people see them: on a terminal, in the protocol, in a window.

#include <string>
#include <string_view>

namespace tvx {

// `text` with every control character replaced by "?": the C0 controls (a line end, ESC, ...),
// DEL, and the C1 controls U+0080 to U+009F written in UTF-8 (U+009B opens a terminal sequence as
// ESC [ does), and the line and paragraph separators U+2028 and U+2029. No file name can then move
// the cursor, clear a line, forge a protocol line or retitle a terminal. Bytes that are not UTF-8
// stay as they are: such names come from old archives in code page 1251, where 0x80 to 0x9F are
// letters, and the protocol shows them so.
std::string ShownName(std::string_view text);

}  // namespace tvx
