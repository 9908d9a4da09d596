#pragma once
// Which face, with which numbers, stands for a font description on this machine: the raster faces
// of a Windows system from built-in strikes, the faces we stand in for from fixed files of Debian
// packages, other installed faces found through fontconfig, a few faces without free files from
// built-in numbers, and everything else from the stand-in of Arial (or Courier New for fixed
// pitch), as the Windows mapper falls back.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/posix/gdi_cell_height.h"

struct _FcConfig;

namespace tvx {

// The parts of a font description that choose the face; the height only scales it.
struct FaceRequest {
  std::string Name;
  std::uint8_t Charset = 0;
  std::uint8_t Style = 0;
  std::uint8_t Pitch = 0;

  auto operator<=>(const FaceRequest&) const = default;
};

struct ResolvedFace {
  std::string Face;                    // the family whose numbers are used
  std::string File;                    // its font file, or a note in brackets for built-in numbers
  const RasterFace* Raster = nullptr;  // set for a raster face; else Outline holds the numbers
  OutlineMetrics Outline;

  // The cell height of this face for a font height.
  std::int32_t CellHeight(std::int32_t height) const;
};

inline constexpr std::string_view kBuiltInStrikes = "(built-in raster strikes)";
inline constexpr std::string_view kBuiltInMetrics = "(built-in metrics)";

// A Windows face and the package files that stand in for it: the family we report and a file for
// each pair of bold and italic bits (regular, bold, italic, bold italic).
struct StandIn {
  std::string_view WindowsFace;
  std::string_view Family;
  std::array<std::string_view, 4> Files;
};

// Looked up before fontconfig, which ranks whatever metric alias it likes best first (Arimo, Tinos
// and Cousine once fonts-croscore is in): the installed fonts must not decide which file a sheet is
// measured from. The Wine Tahoma has no italic files; Windows slants the upright ones.
inline constexpr std::array<StandIn, 5> kStandIns{{
    {"Arial",
     "Liberation Sans",
     {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf"}},
    {"Times New Roman",
     "Liberation Serif",
     {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf"}},
    {"Courier New",
     "Liberation Mono",
     {"/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationMono-BoldItalic.ttf"}},
    {"Arial Narrow",
     "Liberation Sans Narrow",
     {"/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Italic.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-BoldItalic.ttf"}},
    {"Tahoma",
     "Tahoma",
     {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf",
      "/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}},
}};

// Owns a private fontconfig configuration. Not safe for concurrent use: FontMeasurer serialises
// the calls.
class FontFaceResolver {
 public:
  // standIns must outlive the resolver.
  explicit FontFaceResolver(std::span<const StandIn> standIns = kStandIns);
  ~FontFaceResolver();
  FontFaceResolver(const FontFaceResolver&) = delete;
  FontFaceResolver& operator=(const FontFaceResolver&) = delete;

  ResolvedFace Resolve(const FaceRequest& request);

 private:
  // The stand-in's file for a face in the table, else what fontconfig binds to the name; nothing
  // when that file cannot be read or fontconfig would only offer its generic fallback.
  std::optional<ResolvedFace> FindInstalled(const std::string& name, std::uint8_t style);
  std::optional<ResolvedFace> FromStandIn(const StandIn& standIn, std::uint8_t style);
  // The installed face of exactly this family or of a metric alias bound to it; nothing when
  // fontconfig would only offer its generic fallback.
  std::optional<ResolvedFace> MatchInstalled(const std::string& family, std::uint8_t style);
  std::optional<OutlineMetrics> MetricsOfFile(const std::string& path, int faceIndex);

  std::span<const StandIn> standIns_;
  bool configLoaded_ = false;  // loaded on first need; null when that failed
  _FcConfig* config_ = nullptr;
  std::map<std::pair<std::string, int>, std::optional<OutlineMetrics>> fileMetrics_;
};

}  // namespace tvx
