#include "platform/posix/font_face_resolver.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "base/font.h"

namespace tvx {
namespace {

// Google Test builds a new fixture for each test, so nothing resolver_ may hold carries over from
// one test to the next.
class FontFaceResolverTest : public testing::Test {
 protected:
  // The defaults ask for charset 1 with no style bits and no pitch, so a test that cares about the
  // name alone can leave the rest out.
  ResolvedFace Resolve(std::string name, std::uint8_t charset = 1, std::uint8_t style = 0,
                       std::uint8_t pitch = 0) {
    return resolver_.Resolve(FaceRequest{std::move(name), charset, style, pitch});
  }
  FontFaceResolver resolver_;
};

struct ResolveCase {
  const char* name;
  std::uint8_t charset;
  std::uint8_t style;
  std::uint8_t pitch;
  const char* face;
  // Compared as a suffix, so the folder a font is installed in does not matter here. The leading
  // slash makes the whole file name count: a longer name with the same ending would not match
  // /tahoma.ttf.
  const char* fileEnd;
};

// Three rules show in the cases. Letter case is ignored. The charset decides whether a Cyr name is
// substituted: Times New Roman Cyr gives Liberation Serif at 204 but Liberation Sans at 0. Pitch
// steers unknown names, while Arial with fixed pitch stays Liberation Sans.
TEST_F(FontFaceResolverTest, PicksTheFaceThatStandsInForTheName) {
  const ResolveCase cases[] = {
      // Raster faces come from built-in strikes, in any charset.
      {"MS Sans Serif", 1, 0, 0, "MS Sans Serif", "(built-in raster strikes)"},
      {"ms sans serif", 204, 1, 2, "MS Sans Serif", "(built-in raster strikes)"},
      {"Courier", 0, 0, 0, "Courier", "(built-in raster strikes)"},
      {"System", 204, 0, 0, "System", "(built-in raster strikes)"},
      // Metric aliases.
      {"Arial", 204, 0, 0, "Liberation Sans", "/LiberationSans-Regular.ttf"},
      {"arial", 204, 0, 0, "Liberation Sans", "/LiberationSans-Regular.ttf"},
      {"Arial", 204, Font::kBold, 0, "Liberation Sans", "/LiberationSans-Bold.ttf"},
      {"Arial", 204, Font::kBold | Font::kItalic, 0, "Liberation Sans",
       "/LiberationSans-BoldItalic.ttf"},
      {"Arial", 204, 0, Font::kFixedPitch, "Liberation Sans", "/LiberationSans-Regular.ttf"},
      {"Times New Roman", 204, 0, 0, "Liberation Serif", "/LiberationSerif-Regular.ttf"},
      {"Courier New", 204, 0, 0, "Liberation Mono", "/LiberationMono-Regular.ttf"},
      {"Arial Narrow", 204, 0, 0, "Liberation Sans Narrow", "/LiberationSansNarrow-Regular.ttf"},
      // Families installed under their own name.
      {"DejaVu Sans", 0, 0, 0, "DejaVu Sans", "/DejaVuSans.ttf"},
      {"Liberation Serif", 0, 0, 0, "Liberation Serif", "/LiberationSerif-Regular.ttf"},
      // Tahoma, added by path.
      {"Tahoma", 204, 0, 0, "Tahoma", "/tahoma.ttf"},
      {"Tahoma", 204, Font::kBold, 0, "Tahoma", "/tahomabd.ttf"},
      // Without a free file: built-in numbers, not fontconfig's generic DejaVu Sans.
      {"Verdana", 204, 0, 0, "Verdana", "(built-in metrics)"},
      {"Segoe UI", 204, 0, 0, "Segoe UI", "(built-in metrics)"},
      // Unknown faces: Arial's stand-in, Courier New's for fixed pitch.
      {"No Such Face", 204, 0, 0, "Liberation Sans", "/LiberationSans-Regular.ttf"},
      {"Microsoft Sans Serif", 204, 0, 0, "Liberation Sans", "/LiberationSans-Regular.ttf"},
      {"No Such Face", 204, 0, Font::kVariablePitch, "Liberation Sans",
       "/LiberationSans-Regular.ttf"},
      {"No Such Face", 204, 0, Font::kFixedPitch, "Liberation Mono", "/LiberationMono-Regular.ttf"},
      {"No Such Face", 204, Font::kBold, Font::kFixedPitch, "Liberation Mono",
       "/LiberationMono-Bold.ttf"},
      {"", 204, 0, 0, "Liberation Sans", "/LiberationSans-Regular.ttf"},
      // A 1251 name reaches no stand-in.
      {"\xD8\xF0\xE8\xF4\xF2", 204, 0, 0, "Liberation Sans", "/LiberationSans-Regular.ttf"},
      // Name patterns mean nothing in a face name.
      {"Arial:bold", 204, 0, 0, "Liberation Sans", "/LiberationSans-Regular.ttf"},
      // Substitutes of a Windows system.
      {"Arial Cyr", 204, 0, 0, "Liberation Sans", "/LiberationSans-Regular.ttf"},
      {"Times New Roman Cyr", 204, 0, 0, "Liberation Serif", "/LiberationSerif-Regular.ttf"},
      {"Times New Roman Cyr", 0, 0, 0, "Liberation Sans", "/LiberationSans-Regular.ttf"},
      {"Helv", 0, 0, 0, "MS Sans Serif", "(built-in raster strikes)"},
      {"MS Shell Dlg 2", 0, 0, 0, "Tahoma", "/tahoma.ttf"},
  };
  for (const auto& c : cases) {
    // A std::uint8_t streams as a character, so the int{} conversions are what make charset 204
    // readable as a number in a failure message.
    SCOPED_TRACE(testing::Message() << "name '" << c.name << "' charset " << int{c.charset}
                                    << " style " << int{c.style} << " pitch " << int{c.pitch});
    const ResolvedFace face = Resolve(c.name, c.charset, c.style, c.pitch);
    EXPECT_EQ(face.Face, c.face);
    EXPECT_TRUE(face.File.ends_with(c.fileEnd)) << face.File;
  }
}

TEST_F(FontFaceResolverTest, RasterFacesCarryTheirStrikesAndOutlineFacesTheirNumbers) {
  // Both sides are pointers, so this checks that the result refers to the very entry
  // FindRasterFace returns and not to an equal copy.
  EXPECT_EQ(Resolve("MS Sans Serif").Raster, FindRasterFace("MS Sans Serif"));
  const ResolvedFace arial = Resolve("Arial");
  EXPECT_EQ(arial.Raster, nullptr);
  // The extra parentheses keep the preprocessor from splitting the braced numbers into several
  // macro arguments. The numbers are units per em, Windows ascent and Windows descent.
  EXPECT_EQ(arial.Outline, (OutlineMetrics{2048, 1854, 434}));
  // Verdana resolves to no font file, as the table above shows, and still reports outline numbers
  // of its own rather than Arial's.
  EXPECT_EQ(Resolve("Verdana").Outline, (OutlineMetrics{2048, 2059, 430}));
}

// With fonts-croscore installed fontconfig ranks Arimo, Tinos and Cousine above Liberation; the
// faces we stand in for must still be read from these files, on every machine.
TEST_F(FontFaceResolverTest, StandsInWithThePackageFilesWhateverFontconfigPrefers) {
  constexpr std::string_view kLiberation2 = "/usr/share/fonts/truetype/liberation2/";
  constexpr std::string_view kLiberation = "/usr/share/fonts/truetype/liberation/";
  constexpr std::string_view kWine = "/usr/share/wine/fonts/";
  struct StandInCase {
    const char* face;
    std::string_view dir;
    std::array<const char*, 4> files;  // regular, bold, italic, bold italic
    std::vector<const char*> names;    // the Windows face, then substitutes and fallbacks
  };
  const StandInCase cases[] = {
      {"Liberation Sans",
       kLiberation2,
       {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
        "LiberationSans-BoldItalic.ttf"},
       {"Arial", "ARIAL", "Arial Cyr", "Helvetica", "No Such Face", ""}},
      {"Liberation Serif",
       kLiberation2,
       {"LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf", "LiberationSerif-Italic.ttf",
        "LiberationSerif-BoldItalic.ttf"},
       {"Times New Roman", "Times New Roman Cyr", "Times"}},
      {"Liberation Mono",
       kLiberation2,
       {"LiberationMono-Regular.ttf", "LiberationMono-Bold.ttf", "LiberationMono-Italic.ttf",
        "LiberationMono-BoldItalic.ttf"},
       {"Courier New", "Courier New Cyr"}},
      {"Liberation Sans Narrow",
       kLiberation,
       {"LiberationSansNarrow-Regular.ttf", "LiberationSansNarrow-Bold.ttf",
        "LiberationSansNarrow-Italic.ttf", "LiberationSansNarrow-BoldItalic.ttf"},
       {"Arial Narrow"}},
      {"Tahoma",
       kWine,
       {"tahoma.ttf", "tahomabd.ttf", "tahoma.ttf", "tahomabd.ttf"},
       {"Tahoma", "MS Shell Dlg 2"}},
  };
  for (const auto& c : cases) {
    for (const char* name : c.names) {
      // Underline and strike-out (4, 8) choose no file.
      for (std::uint8_t style = 0; style < 16; ++style) {
        SCOPED_TRACE(testing::Message() << name << " style " << int{style});
        const ResolvedFace face = Resolve(name, 204, style, Font::kVariablePitch);
        EXPECT_EQ(face.Face, c.face);
        // The low two bits, bold 1 and italic 2, index the files array in its declared order.
        // Style 13 is 8 + 4 + 1, and 13 & 3 = 1 selects the bold file. Tahoma's entry repeats its
        // two files, so italic alone yields tahoma.ttf and bold italic yields tahomabd.ttf.
        EXPECT_EQ(face.File, std::string(c.dir) + c.files[style & 3]);
      }
    }
  }
  // Fixed pitch sends an unknown face to Courier New's stand-in, not a named one.
  EXPECT_EQ(Resolve("No Such Face", 204, Font::kItalic, Font::kFixedPitch).File,
            std::string(kLiberation2) + "LiberationMono-Italic.ttf");
  // A known name wins over the pitch: the fixed-pitch request that moves an unknown name to
  // Liberation Mono leaves Arial Narrow with its own file.
  EXPECT_EQ(Resolve("Arial Narrow", 204, Font::kBold, Font::kFixedPitch).File,
            std::string(kLiberation) + "LiberationSansNarrow-Bold.ttf");
}

// Names outside the table are still fontconfig's, the metric aliases by their own names too.
TEST_F(FontFaceResolverTest, LeavesOtherNamesToFontconfig) {
  const ResolvedFace liberation = Resolve("Liberation Sans", 204, Font::kBold);
  EXPECT_EQ(liberation.Face, "Liberation Sans");
  EXPECT_TRUE(liberation.File.ends_with("/LiberationSans-Bold.ttf")) << liberation.File;

  const std::string arimo = "/usr/share/fonts/truetype/croscore/Arimo-Bold.ttf";
  // The checks above do not need the optional package, so they run before the skip; GTEST_SKIP
  // leaves the test body at once.
  if (!std::filesystem::exists(arimo))
    GTEST_SKIP() << "fonts-croscore is not installed";
  const ResolvedFace face = Resolve("Arimo", 204, Font::kBold);
  EXPECT_EQ(face.Face, "Arimo");
  EXPECT_EQ(face.File, arimo);
  EXPECT_EQ(face.Outline, (OutlineMetrics{2048, 1854, 434}));
}

// Without a stand-in's file a face keeps the numbers built in for it, and never fontconfig's
// choice; a face with no such numbers falls back to Arial's (Courier New's for fixed pitch).
TEST(FontFaceResolverMissingFilesTest, FallsBackToTheBuiltInNumbers) {
  // The views point at string literals, which live as long as the program, so copying this array
  // into the entries below leaves no view dangling.
  const std::array<std::string_view, 4> gone{"/nonexistent/a.ttf", "/nonexistent/b.ttf",
                                             "/nonexistent/c.ttf", "/nonexistent/d.ttf"};
  const StandIn standIns[] = {
      {"Arial", "Liberation Sans", gone},
      {"Times New Roman", "Liberation Serif", gone},
      {"Courier New", "Liberation Mono", gone},
      {"Arial Narrow", "Liberation Sans Narrow", gone},
      {"Tahoma", "Tahoma", gone},
  };
  FontFaceResolver resolver(standIns);
  struct MissingCase {
    const char* name;
    std::uint8_t style;
    std::uint8_t pitch;
    const char* face;
    OutlineMetrics metrics;
  };
  const MissingCase cases[] = {
      {"Arial", 0, 0, "Arial", {2048, 1854, 434}},
      {"Arial Cyr", Font::kBold, 0, "Arial", {2048, 1854, 434}},
      {"Times New Roman", Font::kItalic, 0, "Times New Roman", {2048, 1825, 443}},
      {"Courier New", 0, 0, "Courier New", {2048, 1705, 615}},
      {"Tahoma", Font::kBold, 0, "Tahoma", {2048, 2049, 423}},
      {"Arial Narrow", 0, 0, "Arial", {2048, 1854, 434}},
      {"Arial Narrow", 0, Font::kFixedPitch, "Courier New", {2048, 1705, 615}},
      {"No Such Face", 0, 0, "Arial", {2048, 1854, 434}},
      {"No Such Face", 0, Font::kFixedPitch, "Courier New", {2048, 1705, 615}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.name << " style " << int{c.style} << " pitch " << int{c.pitch});
    const ResolvedFace face = resolver.Resolve(FaceRequest{c.name, 204, c.style, c.pitch});
    EXPECT_EQ(face.Face, c.face);
    EXPECT_EQ(face.File, kBuiltInMetrics);
    EXPECT_EQ(face.Outline, c.metrics);
  }
  // Other names do not depend on the table.
  const ResolvedFace dejavu = resolver.Resolve(FaceRequest{"DejaVu Sans", 204, 0, 0});
  EXPECT_EQ(dejavu.Face, "DejaVu Sans");
  EXPECT_TRUE(dejavu.File.ends_with("/DejaVuSans.ttf")) << dejavu.File;
}

}  // namespace
}  // namespace tvx
