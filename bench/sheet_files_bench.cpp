// Loading and saving a sheet of 1,000,000 elements in 1,000 diagrams, in both layouts.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/text_measurer.h"
#include "files/format_a.h"
#include "files/old_format.h"
#include "platform/posix/posix_file_system.h"
#include "support/sheet_files_by_path.h"

namespace {

// Measures saving and loading through real files, with one pair of benchmarks per layout. Each
// benchmark makes its own Bench, a temporary folder that is deleted when the function ends, and
// takes its data from MakeSheet before the timed loop. The save benchmarks write the same path
// again in every iteration, while the load benchmarks save the file once and then read it
// repeatedly. Throughput is the size of the finished file times the iterations.
constexpr int kDiagrams = 1000;
constexpr int kElementsPerDiagram = 1000;

// A sheet shaped like a real one: each element linked down to the next, every fourth to the
// right, a reference back to the first of its diagram, a few short texts.
std::unique_ptr<tvx::Sheet> MakeSheet() {
  auto sheet = std::make_unique<tvx::Sheet>();
  sheet->S1 = "Bench sheet";
  sheet->Reserve(kDiagrams, static_cast<std::size_t>(kDiagrams) * kElementsPerDiagram);
  for (int d = 0; d < kDiagrams; ++d) {
    tvx::Diagram* diagram = tvx::Diagram::Create(static_cast<std::uint8_t>(d % 5), *sheet);
    diagram->Num = d;
    diagram->S2 = "Diagram " + std::to_string(d);
    // Both pointers start anew for each diagram, so no link or reference leaves it.
    tvx::Element* previous = nullptr;
    tvx::Element* first = nullptr;
    for (int i = 0; i < kElementsPerDiagram; ++i) {
      // Created without a sheet and appended on the next line; the kinds run through 0 to 35 and
      // repeat.
      tvx::Element* e = tvx::Element::Create(static_cast<std::uint8_t>(i % 36), nullptr, diagram);
      sheet->AppendElement(e);
      e->X = i * 12;
      e->Y = i * 40;
      e->ExtTop = -10;
      e->ExtBottom = 10;
      e->ExtLeft = -30;
      e->ExtRight = 30;
      e->SetText(1, "Element " + std::to_string(i));
      e->SetText(7, "x := x + 1");
      e->FlagZ = i % 3 == 0;
      if (previous != nullptr) {
        previous->Link(tvx::Element::LinkSide::Down, e);
        // The right link goes to the same element as the down link. It is made for i = 4, 8 and so
        // on to 996, since element 0 has no predecessor.
        if (i % 4 == 0)
          previous->Link(tvx::Element::LinkSide::Right, e);
      }
      if (first == nullptr)
        first = e;
      // The first element of a diagram refers to itself.
      e->Ref = first;
      previous = e;
    }
  }
  return sheet;
}

struct Bench {
  Bench() : measurer(13) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/tvx-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
      std::abort();
    dir = pattern;
  }
  ~Bench() { std::filesystem::remove_all(dir); }
  std::string Path(const char* name) const { return dir + "/" + name; }
  // The file must exist, as file_size throws otherwise; callers ask only after a save.
  std::int64_t Size(const char* name) const {
    return static_cast<std::int64_t>(std::filesystem::file_size(Path(name)));
  }

  std::string dir;
  tvx::PosixFileSystem fs;
  tvx::FixedTextMeasurer measurer;
};

void BM_SaveA(benchmark::State& state) {
  Bench b;
  const auto sheet = MakeSheet();
  for (auto _ : state)
    tvx::SaveA(b.fs, b.Path("a.tvx"), *sheet);
  state.SetBytesProcessed(state.iterations() * b.Size("a.tvx"));
  state.counters["file_MB"] = static_cast<double>(b.Size("a.tvx")) / 1e6;
}

void BM_LoadA(benchmark::State& state) {
  Bench b;
  // The sheet made here is freed at the end of the statement, so it takes no memory while loading
  // is timed.
  tvx::SaveA(b.fs, b.Path("a.tvx"), *MakeSheet());
  for (auto _ : state) {
    // A fresh sheet each time; its construction and destruction count towards the measured time.
    tvx::Sheet sheet;
    if (tvx::LoadA(b.fs, b.Path("a.tvx"), b.measurer, sheet) != tvx::kLoaded)
      state.SkipWithError("load");
    benchmark::DoNotOptimize(sheet.ElementCount());
  }
  state.SetBytesProcessed(state.iterations() * b.Size("a.tvx"));
}

void BM_SaveOld(benchmark::State& state) {
  Bench b;
  const auto sheet = MakeSheet();
  for (auto _ : state)
    tvx::SaveOld(b.fs, b.Path("old.tvx"), *sheet);
  state.SetBytesProcessed(state.iterations() * b.Size("old.tvx"));
  state.counters["file_MB"] = static_cast<double>(b.Size("old.tvx")) / 1e6;
}

void BM_LoadOld(benchmark::State& state) {
  Bench b;
  tvx::SaveOld(b.fs, b.Path("old.tvx"), *MakeSheet());
  for (auto _ : state) {
    tvx::Sheet sheet;
    if (tvx::LoadOld(b.fs, b.Path("old.tvx"), b.measurer, sheet) != tvx::kLoaded)
      state.SkipWithError("load");
    benchmark::DoNotOptimize(sheet.ElementCount());
  }
  state.SetBytesProcessed(state.iterations() * b.Size("old.tvx"));
}

// The iteration count is fixed at three, so the library does not search for one with sheets this
// large.
BENCHMARK(BM_SaveA)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadA)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveOld)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadOld)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
