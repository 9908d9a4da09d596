#include "platform/posix/font_face_resolver.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "base/font.h"
#include "platform/posix/font_file_metrics.h"

namespace tvx {
namespace {

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// The face substitutes every Windows system carries; charset 0 in the table means any charset.
struct Substitute {
  std::string_view From;
  std::uint8_t Charset;
  std::string_view To;
};
constexpr std::array<Substitute, 8> kSubstitutes{{
    {"Arial Cyr", 204, "Arial"},
    {"Times New Roman Cyr", 204, "Times New Roman"},
    {"Courier New Cyr", 204, "Courier New"},
    {"Helv", 0, "MS Sans Serif"},
    {"Helvetica", 0, "Arial"},
    {"Times", 0, "Times New Roman"},
    {"MS Shell Dlg", 0, "Microsoft Sans Serif"},
    {"MS Shell Dlg 2", 0, "Tahoma"},
}};

std::string_view Substituted(std::string_view name, std::uint8_t charset) {
  for (const Substitute& s : kSubstitutes) {
    if ((s.Charset == 0 || s.Charset == charset) && EqualIgnoringAsciiCase(s.From, name)) {
      return s.To;
    }
  }
  return name;
}

// Faces whose numbers are known without a file: those of the metric-compatible stand-ins (so a
// machine without them still measures alike), and the published values of Verdana and Segoe UI
// (8 points give 13 and 9 points 16 pixels, as on Windows).
struct BuiltInOutline {
  std::string_view Name;
  OutlineMetrics Metrics;
};
constexpr std::array<BuiltInOutline, 6> kBuiltInOutlines{{
    {"Arial", {2048, 1854, 434}},
    {"Times New Roman", {2048, 1825, 443}},
    {"Courier New", {2048, 1705, 615}},
    {"Tahoma", {2048, 2049, 423}},
    {"Verdana", {2048, 2059, 430}},
    {"Segoe UI", {2048, 2210, 514}},
}};

std::optional<ResolvedFace> BuiltIn(std::string_view name) {
  for (const BuiltInOutline& b : kBuiltInOutlines) {
    if (EqualIgnoringAsciiCase(b.Name, name)) {
      ResolvedFace face;
      face.Face = b.Name;
      face.File = kBuiltInMetrics;
      face.Outline = b.Metrics;
      return face;
    }
  }
  return std::nullopt;
}

// Names are code page 1251 bytes and fontconfig wants UTF-8; no installed stand-in carries a name
// beyond ASCII, so such names go straight to the fallback.
bool IsPlainAscii(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
}

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

const FcChar8* AsFc(const std::string& s) {
  return reinterpret_cast<const FcChar8*>(s.c_str());
}

}  // namespace

std::int32_t ResolvedFace::CellHeight(std::int32_t height) const {
  return Raster != nullptr ? RasterCellHeight(Raster->Strikes, height)
                           : OutlineCellHeight(Outline, height);
}

FontFaceResolver::FontFaceResolver(std::span<const StandIn> standIns) : standIns_(standIns) {}

FontFaceResolver::~FontFaceResolver() {
  if (config_ != nullptr)
    FcConfigDestroy(config_);
}

ResolvedFace FontFaceResolver::Resolve(const FaceRequest& request) {
  const std::string name(Substituted(request.Name, request.Charset));
  if (const RasterFace* raster = FindRasterFace(name)) {
    ResolvedFace face;
    face.Face = raster->Name;
    face.File = kBuiltInStrikes;
    face.Raster = raster;
    return face;
  }
  if (IsPlainAscii(name)) {
    if (auto face = FindInstalled(name, request.Style))
      return *face;
    if (auto face = BuiltIn(name))
      return *face;
  }
  const std::string fallback = request.Pitch == Font::kFixedPitch ? "Courier New" : "Arial";
  if (auto face = FindInstalled(fallback, request.Style))
    return *face;
  return *BuiltIn(fallback);
}

std::optional<ResolvedFace> FontFaceResolver::FindInstalled(const std::string& name,
                                                            std::uint8_t style) {
  // A stand-in whose file is missing does not go to fontconfig either: that would let the
  // machine choose again.
  for (const StandIn& standIn : standIns_) {
    if (EqualIgnoringAsciiCase(standIn.WindowsFace, name))
      return FromStandIn(standIn, style);
  }
  return MatchInstalled(name, style);
}

std::optional<ResolvedFace> FontFaceResolver::FromStandIn(const StandIn& standIn,
                                                          std::uint8_t style) {
  const std::string path(standIn.Files[style & (Font::kBold | Font::kItalic)]);
  const auto metrics = MetricsOfFile(path, 0);
  if (!metrics)
    return std::nullopt;
  ResolvedFace face;
  face.Face = standIn.Family;
  face.File = path;
  face.Outline = *metrics;
  return face;
}

std::optional<ResolvedFace> FontFaceResolver::MatchInstalled(const std::string& family,
                                                             std::uint8_t style) {
  // Loading the configuration reads dozens of files: only a face that nothing else knows pays
  // for it, so a run over sheets in the usual faces never does.
  if (!configLoaded_) {
    configLoaded_ = true;
    config_ = FcInitLoadConfigAndFonts();
  }
  if (config_ == nullptr)
    return std::nullopt;
  PatternPtr pattern(FcPatternCreate());
  if (!pattern)
    return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY, AsFc(family));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT,
                      (style & Font::kBold) != 0 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT,
                      (style & Font::kItalic) != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (!FcConfigSubstitute(config_, pattern.get(), FcMatchPattern))
    return std::nullopt;
  FcDefaultSubstitute(pattern.get());

  // The family itself and the metric aliases are bound strongly; the generic fallbacks weakly.
  std::vector<std::string> accepted;
  FcValue value;
  FcValueBinding binding;
  for (int i = 0;
       FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch;
       ++i) {
    if (value.type == FcTypeString && binding != FcValueBindingWeak) {
      accepted.emplace_back(reinterpret_cast<const char*>(value.u.s));
    }
  }

  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(config_, pattern.get(), &result));
  if (!match || result != FcResultMatch)
    return std::nullopt;
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch)
    return std::nullopt;
  if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) != FcResultMatch)
    index = 0;

  FcChar8* matched = nullptr;
  for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &matched) == FcResultMatch; ++i) {
    const std::string_view found(reinterpret_cast<const char*>(matched));
    const bool bound = std::any_of(accepted.begin(), accepted.end(), [&](const std::string& a) {
      return EqualIgnoringAsciiCase(a, found);
    });
    if (!bound)
      continue;
    const std::string path(reinterpret_cast<const char*>(file));
    const auto metrics = MetricsOfFile(path, index);
    if (!metrics)
      return std::nullopt;
    ResolvedFace face;
    face.Face = found;
    face.File = path;
    face.Outline = *metrics;
    return face;
  }
  return std::nullopt;
}

std::optional<OutlineMetrics> FontFaceResolver::MetricsOfFile(const std::string& path,
                                                              int faceIndex) {
  const auto key = std::make_pair(path, faceIndex);
  auto it = fileMetrics_.find(key);
  if (it == fileMetrics_.end()) {
    it = fileMetrics_.emplace(key, ReadOutlineMetrics(path, faceIndex)).first;
  }
  return it->second;
}

}  // namespace tvx
