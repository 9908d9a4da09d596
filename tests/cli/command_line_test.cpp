#include "cli/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "base/os_codes.h"
#include "base/text_measurer.h"
#include "cli/exit_status.h"
#include "cli/progress_line.h"
#include "convert/run_fixtures.h"
#include "platform/posix_file_system.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace tvx {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// How often `part` occurs in `text`.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

class ConversionJobTest : public ::testing::Test {
 protected:
  int Job(const std::vector<std::string>& args, FileSystem& files) {
    out_.str("");
    err_.str("");
    JobTools tools{files, measurer_, lineHeight_};
    return RunCommandLine(args, out_, err_, tools);
  }
  int Job(const std::vector<std::string>& args) {
    test::OrderedListing sorted(posix_);
    return Job(args, sorted);
  }

  test::TempDir dir_;
  PosixFileSystem posix_;
  FixedTextMeasurer measurer_{13};
  LineHeightCommand lineHeight_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(ConversionJobTest, PrintsTheProtocolAndExitsZeroWhenEverythingConverted) {
  dir_.Write("a.tvx", test::OldSheet());
  dir_.Write("b.tvx", test::ASheet());
  const std::string root = dir_.Path() + "/";

  EXPECT_EQ(Job({"to-a", dir_.Path()}), exit_status::kOk);
  EXPECT_EQ(out_.str(), "1. " + root + "a.tvx\n");
  EXPECT_EQ(err_.str(), "");

  EXPECT_EQ(Job({"to-old", dir_.Path() + "/"}), exit_status::kOk);
  EXPECT_EQ(out_.str(), "1. " + root + "a.tvx\n2. " + root + "b.tvx\n");
}

TEST_F(ConversionJobTest, ExitsThreeWhenSomeFilesAreNotSheetsOrBroken) {
  dir_.Write("a.tvx", test::NotASheet());
  dir_.Write("b.tvx", test::OldSheet());
  const std::string root = dir_.Path() + "/";

  EXPECT_EQ(Job({"to-a", dir_.Path()}), exit_status::kSomeNotConverted);
  EXPECT_EQ(out_.str(), root + "a.tvx - файл не и.с. TALVIR\n1. " + root + "b.tvx\n");
}

TEST_F(ConversionJobTest, ASaveErrorStopsTheRunWithItsPathOnStderrAndExitsOne) {
  dir_.Write("a.tvx", test::OldSheet());
  dir_.Write("b.tvx", test::OldSheet());
  const auto before = test::Snapshot(dir_.Path());
  test::FaultyFileSystem faulty(posix_);
  faulty.FailAlways(test::FsOp::Rename, oscode::kAccessDenied);
  test::OrderedListing sorted(faulty);

  EXPECT_EQ(Job({"to-a", dir_.Path()}, sorted), exit_status::kRunError);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "tvxconv: " + dir_.Path() +
                            "/a.tvx: " + IoError::MessageFor(oscode::kAccessDenied) + "\n");
  EXPECT_EQ(test::Snapshot(dir_.Path()), before);
}

TEST_F(ConversionJobTest, DryRunPrintsTheLinesAndWritesNothing) {
  dir_.Write("a.tvx", test::OldSheet());
  const auto before = test::Snapshot(dir_.Path());

  EXPECT_EQ(Job({"--dry-run", "to-a", dir_.Path()}), exit_status::kOk);
  EXPECT_EQ(out_.str(), "1. " + dir_.Path() + "/a.tvx\n");
  EXPECT_EQ(test::Snapshot(dir_.Path()), before);
}

TEST_F(ConversionJobTest, AProtocolThatCannotBeWrittenExitsOne) {
  dir_.Write("a.tvx", test::OldSheet());
  std::ostringstream full;
  full.setstate(std::ios::badbit);  // like standard output on a full disk
  JobTools tools{posix_, measurer_, lineHeight_};
  EXPECT_EQ(RunCommandLine({"to-a", dir_.Path()}, full, err_, tools), exit_status::kRunError);
  EXPECT_THAT(err_.str(), HasSubstr("protocol could not be written"));
}

TEST_F(ConversionJobTest, AMissingFolderIsAnErrorNotAnEmptyRun) {
  EXPECT_EQ(Job({"to-a", dir_.Join("nowhere")}), exit_status::kRunError);
  EXPECT_THAT(err_.str(), StartsWith("tvxconv: " + dir_.Join("nowhere")));
}

TEST_F(ConversionJobTest, UsageErrorsExitTwoWithAMessage) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"to-b", "x"},
      {"to-a"},
      {"to-a", "x", "y"},
      {"to-a", "--frobnicate", "x"},
      {"to-a", "--verbose", "x"},
      {"line-height"},
      {"line-height", "--dry-run", "Arial,204,10,0,0"},
  };
  for (const auto& args : bad) {
    EXPECT_EQ(Job(args), exit_status::kUsage) << ::testing::PrintToString(args);
    EXPECT_THAT(err_.str(), StartsWith("tvxconv: "));
    EXPECT_EQ(out_.str(), "");
  }
}

TEST_F(ConversionJobTest, ParsesOptionsAnywhereAndAFolderAfterDoubleDash) {
  const JobRequest request = ParseJobArguments({"to-old", "--", "-odd"});
  EXPECT_EQ(request.What, JobRequest::Action::Convert);
  EXPECT_EQ(request.Way, Direction::ToOld);
  EXPECT_EQ(request.Folder, "-odd");
  EXPECT_FALSE(request.DryRun);
  EXPECT_TRUE(ParseJobArguments({"to-a", "x", "--dry-run"}).DryRun);
}

TEST_F(ConversionJobTest, HelpAndVersionGoToStdout) {
  EXPECT_EQ(Job({"--help"}), exit_status::kOk);
  EXPECT_THAT(out_.str(), HasSubstr("tvxconv to-a"));
  EXPECT_EQ(Job({"to-a", "--version"}), exit_status::kOk);
  EXPECT_EQ(out_.str(), std::string("tvxconv ") + TVX_VERSION + "\n");
}

TEST_F(ConversionJobTest, LineHeightPassesTheRecordOnAndReportsItsErrors) {
  std::string seen;
  bool verbose = false;
  lineHeight_ = [&](const std::string& record, bool v, std::ostream& out) {
    if (record == "bad")
      throw IntegerTextError("x");
    seen = record;
    verbose = v;
    out << "19\n";
    return exit_status::kOk;
  };
  EXPECT_EQ(Job({"line-height", "--verbose", "\"Times New Roman\",204,10,1,0"}), exit_status::kOk);
  EXPECT_EQ(seen, "\"Times New Roman\",204,10,1,0");
  EXPECT_TRUE(verbose);
  EXPECT_EQ(out_.str(), "19\n");

  EXPECT_EQ(Job({"line-height", "bad"}), exit_status::kRunError);
  EXPECT_EQ(err_.str(), "tvxconv: bad: 'x' is not a valid integer value\n");
}

// The progress line against a clock the test moves.
class CommandLineProgressTest : public ::testing::Test {
 protected:
  ProgressClock Clock() {
    return [this] { return std::chrono::steady_clock::time_point(now_); };
  }
  static RunProgress At(std::int64_t seen, std::int64_t converted, std::string folder) {
    RunProgress progress;
    progress.FilesSeen = seen;
    progress.FilesConverted = converted;
    progress.CurrentFolder = std::move(folder);
    return progress;
  }

  std::chrono::milliseconds now_{1000};
  std::ostringstream err_;
};

TEST_F(CommandLineProgressTest, RedrawsAtMostTenTimesASecondEvenWithAProtocolLinePerFile) {
  struct Case {
    int Files;
    int MsPerFile;
    bool LinePerFile;  // a protocol line clears the progress line after each file
    std::size_t Redraws;
  };
  const Case cases[] = {
      {1000, 1, false, 10}, {1000, 1, true, 10},
      {10, 200, true, 10},  {3, 99, true, 2},  // 0, 198: the one at 99 comes too soon
      {1, 0, false, 1},                        // the first one is drawn at once
  };
  for (const Case& c : cases) {
    err_.str("");
    {
      ProgressLine line(err_, false, Clock());
      for (int i = 0; i < c.Files; ++i) {
        line.OnProgress(At(i + 1, i, "/a/"));
        if (c.LinePerFile)
          line.Clear();
        now_ += std::chrono::milliseconds(c.MsPerFile);
      }
    }
    EXPECT_EQ(Count(err_.str(), " sheet files, "), c.Redraws)
        << c.Files << " files, " << c.MsPerFile << " ms each, line per file " << c.LinePerFile;
  }
}

TEST_F(CommandLineProgressTest, ShowsTheCountsAndClearsItselfBeforeOtherText) {
  std::ostringstream dry;
  {
    ProgressLine line(err_, false, Clock());
    ProgressLine dryLine(dry, true, Clock());
    line.Clear();  // nothing shown yet: nothing to clear
    EXPECT_EQ(err_.str(), "");
    line.OnProgress(At(3, 2, "/a/b/"));
    dryLine.OnProgress(At(3, 2, "/a/b/"));
    EXPECT_EQ(err_.str(), "\r\x1b[K3 sheet files, 2 converted: /a/b/");
    EXPECT_EQ(dry.str(), "\r\x1b[K3 sheet files, would convert 2: /a/b/");
    line.Clear();
    line.Clear();  // once is enough
    EXPECT_EQ(err_.str(), "\r\x1b[K3 sheet files, 2 converted: /a/b/\r\x1b[K");
  }
  // Ending clears a line still shown.
  EXPECT_THAT(dry.str(), EndsWith("/a/b/\r\x1b[K"));
}

TEST_F(CommandLineProgressTest, ALongFolderLosesWholeCharactersAtItsStart) {
  const std::string cyrillic = "/проекты/станции/насосная/резерв/старые/новые/архив/";
  ProgressLine line(err_, false, Clock());
  line.OnProgress(At(1, 0, cyrillic));
  EXPECT_EQ(
      err_.str(),
      "\r\x1b[K1 sheet files, 0 converted: ...кты/станции/насосная/резерв/старые/новые/архив/");
}

TEST(CommandLineShortenTest, CutsOnCharacterBoundariesOnly) {
  struct Case {
    std::string Text;
    std::size_t Width;
    std::string Shown;
  };
  const Case cases[] = {
      {"/short/", 10, "/short/"},
      {"/exactly10/", 11, "/exactly10/"},
      {"/abcdefghijk/", 10, "...fghijk/"},
      {"/абвгдежзий/", 12, "/абвгдежзий/"},  // 12 characters in 22 bytes: no cut
      {"/абвгдежзий/", 8, "...жзий/"},
      {"/a€b€c€d/", 6, "...€d/"},  // three-byte characters
      {"/𝄞𝄞𝄞𝄞𝄞𝄞/", 5, "...𝄞/"},    // four-byte characters
      {"/ab/", 3, "..."},          // no room for a character
      {"", 3, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShortenFromLeft(c.Text, c.Width), c.Shown) << c.Text << " in " << c.Width;
}

}  // namespace
}  // namespace tvx
