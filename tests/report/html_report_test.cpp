#include "report/html_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adjust/adjustment.h"
#include "support/memory_file_system.h"

namespace tvx {
namespace {

// A sheet whose every element pass C changes: diagrams of these many elements each.
std::unique_ptr<Sheet> Questions(const std::vector<int>& diagrams) {
  auto sheet = std::make_unique<Sheet>();
  sheet->TextLineHeight = 22;
  int n = 0;
  for (const int count : diagrams) {
    Diagram* d = Diagram::Create(0, *sheet);
    for (int i = 0; i < count; ++i, ++n) {
      Element* e = Element::Create(8, sheet.get(), nullptr);
      e->X = (i % 40) * 60;
      e->Y = (i / 40) * 50;
      e->ExtLeft = e->ExtRight = 20;
      e->ExtBottom = 30 + n % 7;
      e->SetTexts({"вопрос " + std::to_string(n), {}, {}, {}, {}, {}, {}});
      e->Parent = d;
      d->JoinElement(e);
    }
  }
  return sheet;
}

// The page of a report on these sheets, each adjusted with a recorder made by `record`.
using Recording = std::function<void(HtmlReport&, const std::string&, Sheet&)>;
std::string Page(const std::vector<std::vector<int>>& sheets, const Recording& record) {
  test::MemoryFileSystem memory;
  memory.AddFolder("/out");
  HtmlReport report(memory, "/out/r.html", HtmlReport::RunInfo{"to-a /r", false, true});
  int number = 0;
  for (const std::vector<int>& diagrams : sheets) {
    const std::unique_ptr<Sheet> sheet = Questions(diagrams);
    record(report, "/r/" + std::to_string(++number) + ".tvx", *sheet);
  }
  report.Finish({"Всего листов: " + std::to_string(sheets.size())});
  return memory.Read("/out/r.html").value_or("");
}

TEST(HtmlReportTest, KeepingOnlyWhatThePageShowsOfTheChangesMakesTheSamePage) {
  // Sheets drawn from their sketch and at once, with more changes than a table shows and
  // diagrams larger than a picture draws.
  const std::vector<std::vector<int>> sheets = {{2000, 600}, {1700, 1200, 900}, {250}, {40, 10}};
  const std::string letters = "C";
  const std::string all = Page(sheets, [&](HtmlReport& report, const std::string& path, Sheet& s) {
    AdjustmentRecorder recorder;
    ASSERT_EQ(AdjustForFormatA(s, &recorder), letters);
    report.OnAdjusted(AdjustedSheet{path, letters, s, recorder.Changes()})();
  });
  const std::string kept = Page(sheets, [&](HtmlReport& report, const std::string& path, Sheet& s) {
    AdjustmentRecorder recorder(report.Limits(s));
    ASSERT_EQ(AdjustForFormatA(s, &recorder), letters);
    EXPECT_LE(recorder.Changes().size(), HtmlReport::kMostRows);
    EXPECT_LE(recorder.Geometry().size(), 3000u);
    report.OnAdjusted(AdjustedSheet{path, letters, s, recorder.Changes(), &recorder.Tally(),
                                    &recorder.Geometry()})();
  });
  ASSERT_NE(all.find("В таблице первые 300 изменений из 2 600"), std::string::npos);
  EXPECT_EQ(kept, all);
}

}  // namespace
}  // namespace tvx
