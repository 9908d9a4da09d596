#include "cli/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "base/os_codes.h"
#include "base/text_measurer.h"
#include "cli/exit_status.h"
#include "convert/run_fixtures.h"
#include "platform/posix_file_system.h"
#include "support/faulty_file_system.h"
#include "support/ordering_file_system.h"
#include "support/temp_dir.h"

namespace tvx {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class ConversionJobTest : public ::testing::Test {
 protected:
  int Job(const std::vector<std::string>& args, FileSystem& files) {
    out_.str("");
    err_.str("");
    JobTools tools{files, measurer_, lineHeight_};
    return RunCommandLine(args, out_, err_, tools);
  }
  int Job(const std::vector<std::string>& args) {
    test::OrderingFileSystem sorted(posix_);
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
  test::OrderingFileSystem sorted(faulty);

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

}  // namespace
}  // namespace tvx
