// The data adjustment of a large old-layout sheet: 1,000,000 elements in 100,000 kind-2 diagrams,
// ten to a diagram, each diagram's elements one row.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adjust/adjustment.h"

namespace tvx {
namespace {

// Times AdjustForFormatA on one sheet, built once per benchmark argument before the clock starts.
// BigSheet keeps a copy of the fields that Restore puts back before each iteration, so every run
// begins from the same Y, vertical extents and text 7. The argument changes only the order in
// which the elements are created, so the two results differ by memory and list order alone.
constexpr int kDiagrams = 100000;
constexpr int kPerDiagram = 10;

struct Fields {
  std::int32_t y, top, bottom;
  std::string s7;
};

struct BigSheet {
  Sheet sheet;
  std::vector<Element*> elements;
  std::vector<Fields> original;

  // interleaved: the sheet lists the diagrams' elements round-robin, so no diagram's elements
  // stand together; else each diagram's elements stand together.
  explicit BigSheet(bool interleaved) {
    sheet.Reserve(kDiagrams, static_cast<std::size_t>(kDiagrams) * kPerDiagram);
    std::vector<Diagram*> diagrams;
    for (int d = 0; d < kDiagrams; ++d)
      diagrams.push_back(Diagram::Create(kind::kGnome, sheet));
    const std::uint8_t kinds[kPerDiagram] = {6, 6, 20, 3, 6, kind::kTextAssembly, 8, 25, 35, 6};
    const int total = kDiagrams * kPerDiagram;
    elements.resize(static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i) {
      // For i = 100001, interleaved gives diagram 1, place 1; otherwise it gives diagram 10000,
      // place 1.
      const int d = interleaved ? i % kDiagrams : i / kPerDiagram;
      const int k = interleaved ? i / kDiagrams : i % kPerDiagram;
      Element* e = Element::Create(kinds[k], &sheet, nullptr);
      e->Y = 100 + d;
      e->ExtTop = (k % 2 == 0) ? -8 : 0;
      e->ExtBottom = 8;
      if (e->Kind == kind::kTextAssembly)
        e->SetText(7, "x,y,z");
      e->Parent = diagrams[static_cast<std::size_t>(d)];
      diagrams[static_cast<std::size_t>(d)]->JoinElement(e);
      // The slot depends on diagram and place, not on creation order, so the linking below works
      // alike for both layouts.
      elements[static_cast<std::size_t>(d * kPerDiagram + k)] = e;
    }
    for (int d = 0; d < kDiagrams; ++d) {
      // Stops one short of the end: nine links per diagram, none crossing into the next.
      for (int k = 0; k + 1 < kPerDiagram; ++k) {
        elements[static_cast<std::size_t>(d * kPerDiagram + k)]->Link(
            Element::LinkSide::Right, elements[static_cast<std::size_t>(d * kPerDiagram + k + 1)]);
      }
    }
    // Taken after all fields are set; original[i] belongs to elements[i], which Restore relies on.
    for (const Element* e : elements)
      original.push_back({e->Y, e->ExtTop, e->ExtBottom, std::string(e->S7())});
  }

  void Restore() {
    for (std::size_t i = 0; i < elements.size(); ++i) {
      elements[i]->Y = original[i].y;
      elements[i]->ExtTop = original[i].top;
      elements[i]->ExtBottom = original[i].bottom;
      elements[i]->SetText(7, original[i].s7);
    }
  }
};

void AdjustSheet(benchmark::State& state) {
  BigSheet big(state.range(0) != 0);
  big.sheet.TextLineHeight = 22;
  std::string letters;
  for (auto _ : state) {
    // Restoring a million elements must stay out of the measured time.
    state.PauseTiming();
    big.Restore();
    state.ResumeTiming();
    letters = AdjustForFormatA(big.sheet);
  }
  state.SetItemsProcessed(state.iterations() * kDiagrams * kPerDiagram);
  state.SetLabel(letters);
}

BENCHMARK(AdjustSheet)
    ->ArgName("interleaved")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace tvx
