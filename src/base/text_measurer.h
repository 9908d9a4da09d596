#pragma once
// How tall text in a font stands on screen: the pixel height of "A" drawn in a font description,
// which is the font's full cell height (ascent plus descent). Sheets space their text lines by it,
// so the adjustment to format A needs it; the platform layer measures it.

#include <cstdint>

#include "base/font.h"

namespace tvx {

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Must be safe to call from several threads at once: a run converts sheets on more than one.
  virtual std::int32_t TextHeight(const Font& font) = 0;
};

// A measurer of one fixed height, for tools and tests that do not depend on installed fonts.
class FixedTextMeasurer final : public TextMeasurer {
 public:
  explicit FixedTextMeasurer(std::int32_t height) : height_(height) {}
  std::int32_t TextHeight(const Font&) override { return height_; }

 private:
  std::int32_t height_;
};

}  // namespace tvx
