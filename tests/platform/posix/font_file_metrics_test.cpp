/*
 * Checks that ReadOutlineMetrics takes units per em and the Windows ascent and descent out of
 * installed font files, and returns an empty optional for input it cannot use.
 */
#include "platform/posix/font_file_metrics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tvx {
namespace {

TEST(FontFileMetricsTest, ReadsUnitsAndWindowsAscentAndDescent) {
  const std::pair<const char*, OutlineMetrics> cases[] = {
      {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", {2048, 1854, 434}},
      {"/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf", {2048, 1854, 434}},
      {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", {2048, 1825, 443}},
      {"/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf", {2048, 1705, 615}},
      {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", {2048, 1854, 434}},
      // Windows values, not the hhea ones (1916, 434), where the two differ.
      {"/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf", {2048, 1888, 431}},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", {2048, 1901, 483}},
      {"/usr/share/wine/fonts/tahoma.ttf", {2048, 2049, 423}},
  };
  for (const auto& [path, expected] : cases) {
    const auto metrics = ReadOutlineMetrics(path);
    // An assertion rather than an expectation, since the next check dereferences the optional and
    // must not run on an empty one.
    ASSERT_TRUE(metrics.has_value()) << path;
    EXPECT_EQ(*metrics, expected) << path;
  }
}

TEST(FontFileMetricsTest, GivesNothingForFilesThatAreNoFont) {
  const auto junk = std::filesystem::temp_directory_path() / "tvx_font_file_metrics_junk.ttf";
  {
    // The inner scope closes the stream, which flushes the text to the file before it is read
    // back.
    std::ofstream out(junk, std::ios::binary);
    out << "not a font at all";
  }
  EXPECT_FALSE(ReadOutlineMetrics(junk.string()).has_value());
  std::filesystem::remove(junk);
  EXPECT_FALSE(ReadOutlineMetrics("/nonexistent/font.ttf").has_value());
  // The same file yields metrics in the test above when the second argument is left out, so here
  // the 5 alone makes the result empty.
  EXPECT_FALSE(ReadOutlineMetrics("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 5));
}

}  // namespace
}  // namespace tvx
