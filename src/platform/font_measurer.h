#pragma once
// The measuring surface of this platform: the Windows cell height of a font description, from the
// faces that font_face_resolver.h picks and FreeType reads. Each face is resolved once and kept, so
// a run over many files asks fontconfig only for the few fonts it meets.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/text_measurer.h"
#include "platform/font_face_resolver.h"

namespace tvx {

struct FontReport {
  std::int32_t CellHeight = 0;
  std::string Face;  // the family whose numbers gave the height
  std::string File;  // its file, or a note in brackets for built-in numbers
};

// Safe to call from any thread; calls are serialised.
class FontMeasurer final : public TextMeasurer {
 public:
  // fontconfig is loaded on the first measurement.
  FontMeasurer();
  ~FontMeasurer() override;

  std::int32_t TextHeight(const Font& font) override;
  FontReport Describe(const Font& font);

 private:
  const ResolvedFace& FaceFor(const Font& font);

  std::mutex mutex_;
  std::unique_ptr<FontFaceResolver> resolver_;
  std::map<FaceRequest, ResolvedFace> faces_;
};

}  // namespace tvx
