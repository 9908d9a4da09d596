// Windows only: FontMeasurer over GDI. The sheet font is realised as GDI realises it for the
// program that drew the sheets, and the height of "A" is the cell height the run needs.

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/font_measurer.h"
#include "platform/windows/wide_text.h"

namespace tvx {

// A memory device context, made on the first measurement and kept for the measurer's life.
class FontMeasurer::Surface {
 public:
  Surface() : dc_(::CreateCompatibleDC(nullptr)) {}
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  ~Surface() {
    if (dc_ != nullptr)
      ::DeleteDC(dc_);
  }
  HDC Dc() const { return dc_; }

 private:
  HDC dc_;
};

namespace {

// Font heights are pixels at 96 pixels per inch already (Font::Height), which is what a memory
// device context in its default mapping mode takes: no scaling here.
LOGFONTW LogFontFor(const Font& font) {
  LOGFONTW log{};
  log.lfHeight = font.Height;
  log.lfWeight = (font.Style & Font::kBold) != 0 ? FW_BOLD : FW_NORMAL;
  log.lfItalic = (font.Style & Font::kItalic) != 0 ? TRUE : FALSE;
  log.lfUnderline = (font.Style & Font::kUnderline) != 0 ? TRUE : FALSE;
  log.lfStrikeOut = (font.Style & Font::kStrikeOut) != 0 ? TRUE : FALSE;
  log.lfCharSet = font.Charset;
  log.lfOutPrecision = OUT_DEFAULT_PRECIS;
  log.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  log.lfQuality = DEFAULT_QUALITY;
  log.lfPitchAndFamily = font.Pitch == Font::kVariablePitch ? VARIABLE_PITCH
                         : font.Pitch == Font::kFixedPitch  ? FIXED_PITCH
                                                            : DEFAULT_PITCH;
  const std::wstring name = WideFromUtf8(font.Name);
  const std::size_t length = std::min<std::size_t>(name.size(), LF_FACESIZE - 1);
  name.copy(log.lfFaceName, length);
  log.lfFaceName[length] = L'\0';
  return log;
}

}  // namespace

FontMeasurer::FontMeasurer() = default;

FontMeasurer::~FontMeasurer() = default;

std::int32_t FontMeasurer::TextHeight(const Font& font) {
  const std::lock_guard lock(mutex_);
  return Measure(font).CellHeight;
}

FontReport FontMeasurer::Describe(const Font& font) {
  const std::lock_guard lock(mutex_);
  return Measure(font);
}

FontReport FontMeasurer::Measure(const Font& font) {
  Key key{font.Name, font.Charset, font.Height, font.Style, font.Pitch};
  if (const auto it = measured_.find(key); it != measured_.end())
    return it->second;
  if (!surface_)
    surface_ = std::make_unique<Surface>();
  FontReport report;
  report.File = "(GDI)";
  const LOGFONTW log = LogFontFor(font);
  const HFONT handle = ::CreateFontIndirectW(&log);
  const HDC dc = surface_->Dc();
  if (handle != nullptr && dc != nullptr) {
    const HGDIOBJ previous = ::SelectObject(dc, handle);
    SIZE size{};
    if (::GetTextExtentPoint32W(dc, L"A", 1, &size))
      report.CellHeight = size.cy;
    wchar_t face[LF_FACESIZE] = {};
    if (::GetTextFaceW(dc, LF_FACESIZE, face) > 0)
      report.Face = Utf8FromWide(face);
    ::SelectObject(dc, previous);
  }
  if (handle != nullptr)
    ::DeleteObject(handle);
  return measured_.emplace(std::move(key), report).first->second;
}

}  // namespace tvx
