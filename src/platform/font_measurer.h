#pragma once
// The measuring surface of this platform: the Windows cell height of a font description. On POSIX
// it comes from the faces that font_face_resolver.h picks and FreeType reads; each face is
// resolved once and kept, so a run over many files asks fontconfig only for the few fonts it
// meets. On Windows GDI itself realises the font on a memory device context (gdi_measurer.cpp).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "base/text_measurer.h"
#ifndef _WIN32
#include "platform/posix/font_face_resolver.h"
#endif

namespace tvx {

struct FontReport {
  std::int32_t CellHeight = 0;
  std::string Face;  // the family whose numbers gave the height
  std::string File;  // its file, or a note in brackets for built-in numbers ("(GDI)" on Windows)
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
#ifdef _WIN32
  class Surface;
  FontReport Measure(const Font& font);

  std::mutex mutex_;
  std::unique_ptr<Surface> surface_;
  // Name, charset, height, style, pitch: what GDI is given.
  using Key = std::tuple<std::string, std::uint8_t, std::int32_t, std::uint8_t, std::uint8_t>;
  std::map<Key, FontReport> measured_;
#else
  const ResolvedFace& FaceFor(const Font& font);

  std::mutex mutex_;
  std::unique_ptr<FontFaceResolver> resolver_;
  std::map<FaceRequest, ResolvedFace> faces_;
#endif
};

}  // namespace tvx
