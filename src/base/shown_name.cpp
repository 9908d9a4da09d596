#include "base/shown_name.h"

namespace tvx {

std::string ShownName(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      shown.push_back('?');
      continue;
    }
    // U+0080 to U+009F have one UTF-8 form, C2 80 to C2 9F; C2 is never a continuation byte, so
    // the pair stands for that character wherever it is.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        shown.push_back('?');
        ++i;
        continue;
      }
    }
    // U+2028 and U+2029 (E2 80 A8, E2 80 A9) end a line for some viewers and editors.
    if (byte == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      shown.push_back('?');
      i += 2;
      continue;
    }
    shown.push_back(text[i]);
  }
  return shown;
}

}  // namespace tvx
