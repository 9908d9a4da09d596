/*
 * Runs folders of sheets held in memory with an observer attached and compares what it was told
 * with the run's own protocol. The observer answers each adjusted sheet with a function, and only
 * when the run calls that function does the sheet enter the ordered list. The expected list is
 * made from the protocol's lines, so the tests fix no order of files themselves, only that both
 * orders agree.
 */
#include "run/adjusted_sheet_observer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/os_codes.h"
#include "base/text_measurer.h"
#include "run/folder_run.h"
#include "run/protocol_sink.h"
#include "run/small_sheets.h"
#include "support/faulty_file_system.h"
#include "support/memory_file_system.h"
#include "support/run_folder.h"

namespace tvx {
namespace {

const std::string kAdjusted = " - С преобразованием данных. Kod=";

// Keeps what it is told: on the job's thread the changes, in run order the paths.
class Seen final : public AdjustedSheetObserver {
 public:
  std::function<void()> OnAdjusted(const AdjustedSheet& sheet) override {
    ++told_;
    // Built now and captured by value, so the returned function needs nothing from the sheet when
    // it runs later. The text has to match a protocol line plus the ending that AdjustedLines
    // adds; at(0) throws if a sheet is told without changes.
    std::string what = sheet.Path + kAdjusted + sheet.Letters + " " +
                       std::to_string(sheet.Changes.size()) + " " +
                       FieldName(sheet.Changes.at(0).Fields.at(0).Field);
    return [this, what] { inOrder.push_back(what); };
  }
  std::vector<std::string> inOrder;  // the feeding thread's only
  std::atomic<int> told_{0};
};

// The adjusted lines of a protocol, with what the observer adds to each.
std::vector<std::string> AdjustedLines(const std::vector<std::string>& lines) {
  std::vector<std::string> adjusted;
  for (const std::string& line : lines) {
    if (line.find(kAdjusted) != std::string::npos)
      adjusted.push_back(line + " 1 ExtTop");  // one element, its upper extent first
  }
  return adjusted;
}

TEST(AdjustedSheetObserverTest, ToldInTheProtocolsOrderWhateverTheThreadsAndInADryRun) {
  for (const bool dryRun : {false, true}) {
    for (const std::size_t threads : {1, 3, 8}) {
      SCOPED_TRACE(std::to_string(threads) + (dryRun ? " threads, dry run" : " threads"));
      // Fresh files for each of the six runs, so that no run finds sheets an earlier one has
      // converted.
      test::MemoryFileSystem memory;
      for (int i = 0; i < 40; ++i) {
        memory.AddFile("/r/" + std::string(i % 2 ? "sub/" : "") + std::to_string(i) + ".tvx",
                       i % 3 == 0 ? test::OldSheet() : test::OldSheetNeedingAdjustment());
      }
      FixedTextMeasurer measurer{13};
      ProtocolLines protocol;
      Seen seen;
      RunEnv env{memory, measurer, protocol};
      env.Options.Threads = threads;
      env.Options.DryRun = dryRun;
      env.Options.Adjusted = &seen;
      const RunResult result = RunFolder(Direction::ToA, "/r", env);
      ASSERT_FALSE(result.Failure);
      // Of the numbers 0 to 39, 14 are divisible by 3 and get a sheet that needs no adjustment,
      // which leaves 26.
      EXPECT_EQ(result.Summary.Adjusted, 26);
      EXPECT_EQ(seen.inOrder, AdjustedLines(protocol.Lines()));
    }
  }
}

TEST(AdjustedSheetObserverTest, ASheetThatIsNotConvertedAfterAllIsNotToldInOrder) {
  test::MemoryFileSystem memory;
  memory.AddFile("/r/a.tvx", test::OldSheetNeedingAdjustment());
  memory.AddFile("/r/b.tvx", test::OldSheetNeedingAdjustment());
  // The second sheet's new file cannot be written: the run stops there.
  test::FaultyFileSystem faulty(memory);
  faulty.FailAlways(test::FsOp::Write, oscode::kDiskFull, ".b.tvx.");
  FixedTextMeasurer measurer{13};
  ProtocolLines protocol;
  Seen seen;
  RunEnv env{faulty, measurer, protocol};
  env.Options.Adjusted = &seen;
  const RunResult result = RunFolder(Direction::ToA, "/r", env);
  ASSERT_TRUE(result.Failure);
  EXPECT_EQ(seen.inOrder, AdjustedLines(protocol.Lines()));
  // The comparison above would also hold for two empty lists; the size shows that the first sheet
  // was told and the second was not.
  EXPECT_EQ(seen.inOrder.size(), 1u);
}

}  // namespace
}  // namespace tvx
