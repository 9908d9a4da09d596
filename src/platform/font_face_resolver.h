#pragma once
// Which face, with which numbers, stands for a font description on this machine: the raster faces
// of a Windows system from built-in strikes, outline faces from installed metric-compatible files
// found through fontconfig, a few faces without free files from built-in numbers, and everything
// else from the stand-in of Arial (or Courier New for fixed pitch), as the Windows mapper falls
// back.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi_cell_height.h"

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

// Font files that fontconfig does not index but that stand in for Windows faces (Tahoma from the
// Wine fonts), found under /usr/share/wine and /usr/share/fonts.
std::vector<std::string> FindUnindexedFontFiles();

// Owns a private fontconfig configuration. Not safe for concurrent use: FontMeasurer serialises
// the calls.
class FontFaceResolver {
 public:
  explicit FontFaceResolver(
      const std::vector<std::string>& extraFontFiles = FindUnindexedFontFiles());
  ~FontFaceResolver();
  FontFaceResolver(const FontFaceResolver&) = delete;
  FontFaceResolver& operator=(const FontFaceResolver&) = delete;

  ResolvedFace Resolve(const FaceRequest& request);

 private:
  // The installed face of exactly this family or of a metric alias bound to it; nothing when
  // fontconfig would only offer its generic fallback.
  std::optional<ResolvedFace> MatchInstalled(const std::string& family, std::uint8_t style);
  std::optional<OutlineMetrics> MetricsOfFile(const std::string& path, int faceIndex);

  _FcConfig* config_ = nullptr;
  std::map<std::pair<std::string, int>, std::optional<OutlineMetrics>> fileMetrics_;
};

}  // namespace tvx
