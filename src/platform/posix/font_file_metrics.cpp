/*
 * Opens one face with FreeType, takes its vertical numbers from the OS/2 table or else from hhea,
 * and returns them only if they pass IsUsable. Each call starts and closes its own library.
 */
#include "platform/posix/font_file_metrics.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdlib>
#include <memory>

namespace tvx {
namespace {

struct LibraryCloser {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceCloser {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

}  // namespace

std::optional<OutlineMetrics> ReadOutlineMetrics(const std::string& path, int faceIndex) {
  FT_Library rawLibrary = nullptr;
  if (FT_Init_FreeType(&rawLibrary) != 0)
    return std::nullopt;
  const std::unique_ptr<FT_LibraryRec_, LibraryCloser> library(rawLibrary);

  FT_Face rawFace = nullptr;
  if (FT_New_Face(library.get(), path.c_str(), faceIndex, &rawFace) != 0)
    return std::nullopt;
  // Declared after library so that it is destroyed first: closing the library frees its faces too.
  const std::unique_ptr<FT_FaceRec_, FaceCloser> face(rawFace);
  if (!FT_IS_SCALABLE(face.get()))
    return std::nullopt;

  OutlineMetrics metrics;
  metrics.UnitsPerEm = face->units_per_EM;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face.get(), FT_SFNT_OS2));
  // FreeType marks a missing OS/2 table with version 0xFFFF.
  if (os2 != nullptr && os2->version != 0xFFFF) {
    metrics.WinAscent = os2->usWinAscent;
    metrics.WinDescent = os2->usWinDescent;
  }
  if (metrics.WinAscent + metrics.WinDescent == 0) {
    const auto* hhea =
        static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face.get(), FT_SFNT_HHEA));
    if (hhea != nullptr) {
      metrics.WinAscent = hhea->Ascender;
      // A descender below the baseline is negative in hhea, but WinDescent counts downwards: -434
      // becomes 434.
      metrics.WinDescent = -hhea->Descender;
    }
  }
  if (!metrics.IsUsable())
    return std::nullopt;
  return metrics;
}

}  // namespace tvx
