/*
 * Both measuring calls take the lock, get the face from FaceFor and scale it to the font's height.
 */
#include "platform/font_measurer.h"

namespace tvx {

FontMeasurer::FontMeasurer() = default;

FontMeasurer::~FontMeasurer() = default;

std::int32_t FontMeasurer::TextHeight(const Font& font) {
  const std::lock_guard lock(mutex_);
  return FaceFor(font).CellHeight(font.Height);
}

FontReport FontMeasurer::Describe(const Font& font) {
  const std::lock_guard lock(mutex_);
  const ResolvedFace& face = FaceFor(font);
  return FontReport{face.CellHeight(font.Height), face.Face, face.File};
}

// Call with mutex_ held, since this may fill faces_ and create resolver_. Height is not in the
// key, so one font at heights 10 and 20 is resolved once.
const ResolvedFace& FontMeasurer::FaceFor(const Font& font) {
  FaceRequest request{font.Name, font.Charset, font.Style, font.Pitch};
  auto it = faces_.find(request);
  if (it != faces_.end())
    return it->second;
  if (!resolver_)
    resolver_ = std::make_unique<FontFaceResolver>();
  ResolvedFace face = resolver_->Resolve(request);
  return faces_.emplace(std::move(request), std::move(face)).first->second;
}

}  // namespace tvx
