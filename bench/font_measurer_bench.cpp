// What a font costs the measurer: the first time (fontconfig start-up, face match, font file
// read) against every later time (a cache look-up and a little arithmetic).

#include <benchmark/benchmark.h>

#include <string>

#include "platform/font_measurer.h"

namespace tvx {
namespace {

Font MakeFont(std::string name, std::int32_t height) {
  Font font;
  font.Name = std::move(name);
  font.Height = height;
  font.Charset = 204;
  return font;
}

// A new measurer and its first font: loading fontconfig's configuration and caches included.
void BM_ColdStartFirstFont(benchmark::State& state) {
  for (auto _ : state) {
    FontMeasurer measurer;
    benchmark::DoNotOptimize(measurer.TextHeight(MakeFont("Arial", -13)));
  }
}
BENCHMARK(BM_ColdStartFirstFont)->Unit(benchmark::kMicrosecond)->Iterations(20);

// A font not met before, on a measurer already started: fontconfig matches the name, rejects its
// generic answer, and Arial's stand-in is taken from the table.
void BM_FirstMeasurementOfAFont(benchmark::State& state) {
  FontMeasurer measurer;
  benchmark::DoNotOptimize(measurer.TextHeight(MakeFont("Arial", -13)));
  std::int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(measurer.TextHeight(MakeFont("Unknown " + std::to_string(n++), -13)));
  }
}
BENCHMARK(BM_FirstMeasurementOfAFont)->Unit(benchmark::kMicrosecond)->Iterations(500);

// A font measured before: what every further sheet with it costs.
void BM_CachedFont(benchmark::State& state) {
  FontMeasurer measurer;
  const Font font = MakeFont("Times New Roman", -13);
  benchmark::DoNotOptimize(measurer.TextHeight(font));
  for (auto _ : state)
    benchmark::DoNotOptimize(measurer.TextHeight(font));
}
BENCHMARK(BM_CachedFont)->Unit(benchmark::kMicrosecond);

// Sheets cycling through a few fonts and sizes, all met before.
void BM_CachedMixedFonts(benchmark::State& state) {
  FontMeasurer measurer;
  std::vector<Font> fonts;
  for (const char* name : {"MS Sans Serif", "Arial", "Times New Roman", "Tahoma", "Courier New"}) {
    for (std::int32_t height : {-11, -13, -16, 20})
      fonts.push_back(MakeFont(name, height));
  }
  for (const Font& f : fonts)
    benchmark::DoNotOptimize(measurer.TextHeight(f));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(measurer.TextHeight(fonts[i]));
    i = (i + 1) % fonts.size();
  }
}
BENCHMARK(BM_CachedMixedFonts)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tvx
