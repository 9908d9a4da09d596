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
    shown.push_back(text[i]);
  }
  return shown;
}

}  // namespace tvx
