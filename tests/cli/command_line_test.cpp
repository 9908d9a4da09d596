/*
 * Runs the tvxconv command line in process and checks what a caller sees: the exit status, the
 * protocol on standard output, the messages on standard error and the sheets left on disk. Most
 * job tests write sheets into a temporary folder, pass arguments to RunCommandLine through the
 * fixture's Job, then compare both string streams. Failures come from file system wrappers around
 * the real POSIX one, so a fault can be placed at one chosen operation. The fixture's stop request
 * and streams are shared by successive jobs and reset at the start of each, so a test must read
 * its results before the next call. The remaining tests call the argument parser, the summary and
 * error texts, the progress line and the closed-output check directly.
 */
#include "cli/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>

#include "base/forwarding_file_system.h"
#include "base/os_codes.h"
#include "base/text_measurer.h"
#include "cli/error_text.h"
#include "cli/exit_status.h"
#include "cli/progress_line.h"
#include "cli/run_report.h"
#include "cli/signal_watcher.h"
#include "platform/font_measurer.h"
#include "platform/posix/errno_codes.h"
#include "platform/posix/posix_file_system.h"
#include "run/protocol_lines.h"
#include "run/run_fixtures.h"
#include "support/faulty_file_system.h"
#include "support/ordering_file_system.h"
#include "support/temp_dir.h"

namespace tvx {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// How often `part` occurs in `text`.
std::size_t Count(const std::string& text, const std::string& part) {
  // The search resumes one character past the start of the last match, not past its end, so
  // overlapping matches count: "aa" occurs twice in "aaa". An empty part matches at each position
  // and gives the text's size plus one.
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// Each test gets a temporary folder, streams and a stop request of its own. Within one test the
// folder keeps its files between jobs, so a second job sees what the first one converted.
class ConversionJobTest : public ::testing::Test {
 protected:
  // Emptying both streams first means that the assertions after a call see that call's output
  // alone. The status returned is the one the process would exit with.
  int Job(const std::vector<std::string>& args, FileSystem& files) {
    out_.str("");
    err_.str("");
    JobTools tools{files, measurer_, lineHeight_};
    tools.Progress = progress_;
    // Because of this reset, a stop asked before calling Job is lost. A test must either ask from
    // inside the run, through a file system wrapper, or build its own JobTools with its own
    // StopRequest.
    stop_.Flag = false;  // each job starts unasked
    stop_.Signal = 0;
    tools.Stop = &stop_;
    return RunCommandLine(args, out_, err_, tools);
  }
  // Protocol numbers follow the order of the walk, and a directory listing comes in no particular
  // order, so tests that compare numbered lines go through the ordering wrapper. A test with one
  // sheet can do without it.
  int Job(const std::vector<std::string>& args) {
    test::OrderingFileSystem sorted(posix_);
    return Job(args, sorted);
  }

  test::TempDir dir_;
  PosixFileSystem posix_;
  FixedTextMeasurer measurer_{13};
  // Stays unset unless a test of line-height assigns it before the job. The usage error cases
  // leave it so, since their arguments are refused before the command is wanted.
  LineHeightCommand lineHeight_;
  // Handed to each job as tools.Progress; a test sets it to true to stand for a terminal that may
  // show the progress line.
  bool progress_ = false;
  // The same object is given to each job as tools.Stop, so a wrapper holding a reference to it can
  // ask for a stop while the job runs.
  StopRequest stop_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// A sheet already in the target layout gets no protocol line and no number; it shows up in the
// OtherLayout count and leaves the status at zero. After the first job both sheets are in the A
// layout, so the way back converts and numbers two. The start folder is given once without and
// once with a trailing slash, and the printed paths have a single slash either way.
TEST_F(ConversionJobTest, PrintsTheProtocolAndExitsZeroWhenEverythingConverted) {
  dir_.Write("a.tvx", test::OldSheet());
  dir_.Write("b.tvx", test::ASheet());
  const std::string root = dir_.Path() + "/";

  EXPECT_EQ(Job({"to-a", dir_.Path()}), exit_status::kOk);
  EXPECT_EQ(out_.str(), "1. " + root + "a.tvx\n");
  RunSummary counts;
  counts.Converted = 1;
  counts.OtherLayout = 1;
  EXPECT_EQ(err_.str(), SummaryText(counts, false));

  EXPECT_EQ(Job({"to-old", dir_.Path() + "/"}), exit_status::kOk);
  EXPECT_EQ(out_.str(), "1. " + root + "a.tvx\n2. " + root + "b.tvx\n");
}

// A file that is no sheet gets a line without a number, so b.tvx, second in the walk, is still
// number 1. The run goes on past it, and the status alone tells that something was not converted.
TEST_F(ConversionJobTest, ExitsThreeWhenSomeFilesAreNotSheetsOrBroken) {
  dir_.Write("a.tvx", test::NotASheet());
  dir_.Write("b.tvx", test::OldSheet());
  const std::string root = dir_.Path() + "/";

  EXPECT_EQ(Job({"to-a", dir_.Path()}), exit_status::kSomeNotConverted);
  EXPECT_EQ(out_.str(), root + "a.tvx - файл не и.с. TALVIR\n1. " + root + "b.tvx\n");
}

// With the rename refused, a.tvx gets no number and b.tvx is not reached, so all the counts stay
// zero and the folder matches its earlier snapshot. The protocol line gives the system message
// alone, while standard error puts plain words before it and the message in brackets.
TEST_F(ConversionJobTest, ASaveErrorStopsTheRunWithItsPathOnStderrAndExitsOne) {
  dir_.Write("a.tvx", test::OldSheet());
  dir_.Write("b.tvx", test::OldSheet());
  const auto before = test::Snapshot(dir_.Path());
  test::FaultyFileSystem faulty(posix_);
  faulty.FailAlways(test::FsOp::Rename, oscode::kAccessDenied);
  test::OrderingFileSystem sorted(faulty);
  const std::string denied = IoError::MessageFor(oscode::kAccessDenied);

  EXPECT_EQ(Job({"to-a", dir_.Path()}, sorted), exit_status::kRunError);
  EXPECT_EQ(out_.str(),
            "Преобразование остановлено на файле " + dir_.Path() + "/a.tvx: " + denied + "\n");
  EXPECT_THAT(err_.str(), StartsWith("tvxconv: " + dir_.Path() + "/a.tvx: permission denied (" +
                                     denied + ")\n"));
  EXPECT_THAT(err_.str(), HasSubstr(SummaryText(RunSummary{}, false)));
  EXPECT_EQ(test::Snapshot(dir_.Path()), before);
}

// A failure to read a sheet's extended attributes says so, at the sheet, with the system's reason,
// on standard error as in the protocol, and leaves the sheets as they were.
TEST_F(ConversionJobTest, AnUnreadableAccessListStopsTheRunNamingThatStep) {
  dir_.Write("a.tvx", test::OldSheet());
  const auto before = test::Snapshot(dir_.Path());
  test::FaultyFileSystem faulty(posix_);
  // The code carries two facts, the step that failed and the system's errno, and the expected
  // message draws on both: the words for the attributes first, then strerror's text. The literal 5
  // in the message is the value of EIO.
  const int code = oscode::WithNative(oscode::kAttributesUnread, EIO);
  faulty.FailAlways(test::FsOp::CopyAccess, code);
  const std::string message = "the sheet's extended attributes (access list) cannot be read; " +
                              std::string(std::strerror(EIO)) + " (errno 5)";

  EXPECT_EQ(Job({"to-a", dir_.Path()}, faulty), exit_status::kRunError);
  EXPECT_EQ(out_.str(),
            "Преобразование остановлено на файле " + dir_.Path() + "/a.tvx: " + message + "\n");
  EXPECT_THAT(err_.str(), StartsWith("tvxconv: " + dir_.Path() + "/a.tvx: " + message + "\n"));
  EXPECT_EQ(test::Snapshot(dir_.Path()), before);
}

// --json tells each file from the run's own events: a name that looks like a protocol line, one
// that is not UTF-8 or holds a line separator, and a link out of the folder all come as what they
// are, and the summary counts what the records say.
TEST_F(ConversionJobTest, JsonRecordsComeFromTheRunNotFromItsLines) {
  const std::string root = dir_.Path() + "/";
  // The middle of this name reads like the tail of a protocol line, so a record built by parsing
  // the printed line would split the path in the wrong place.
  dir_.Write("in/x - С преобразованием данных. Kod=.TVX", test::OldSheet());
  dir_.Write("in/plain.TVX", test::OldSheet());
  dir_.Write("in/1. b.TVX", test::BrokenSheet());
  // The byte CF opens a two-byte UTF-8 sequence, but F0 cannot continue one, so the name is not
  // valid UTF-8 and its record must carry path_hex in place of path.
  dir_.Write("in/\xCF\xF0.TVX", test::NotASheet());
  // The bytes E2 80 A8 are valid UTF-8 for U+2028, the line separator, so this name stays a path
  // but has to be escaped in the JSON.
  dir_.Write("in/a\xE2\x80\xA8z.TVX", test::NotASheet());
  dir_.Write("outside/c.TVX", test::OldSheet());
  // Two links leave the start folder and are told apart: the one to a folder is reported as not
  // entered, the one to a file as left alone. The sheet they lead to lies outside and must not add
  // to the converted count.
  ASSERT_EQ(symlink((root + "outside").c_str(), (root + "in/away").c_str()), 0);
  ASSERT_EQ(symlink((root + "outside/c.TVX").c_str(), (root + "in/away.TVX").c_str()), 0);
  const std::string in = root + "in/";

  EXPECT_EQ(Job({"to-a", "--json", "-q", dir_.Path() + "/in"}), exit_status::kSomeNotConverted);
  const std::string out = out_.str();
  // Looks for the record anywhere in the output, so the order of the records is not part of this
  // test.
  const auto record = [&out](const std::string& part) { EXPECT_THAT(out, HasSubstr(part)); };
  record("{\"type\":\"file\",\"path\":\"" + in + "1. b.TVX\",\"outcome\":\"broken\",\"line\":\"" +
         in + "1. b.TVX - нарушена структура\"}");
  std::string hexIn;
  // The whole path is encoded, not just the odd name, so the folder's bytes come first, two
  // lowercase digits each with the high half in front: "/" is 2f. The bytes are read as unsigned
  // char because a negative char would index before the table.
  for (const unsigned char c : in) {
    static constexpr char kHex[] = "0123456789abcdef";
    hexIn += kHex[c >> 4];
    hexIn += kHex[c & 0xF];
  }
  // The tail cff02e545658 is the name's bytes CF F0 followed by ".TVX".
  record("{\"type\":\"file\",\"path_hex\":\"" + hexIn + "cff02e545658\",\"outcome\":\"not-sheet\"");
  record("{\"type\":\"file\",\"path\":\"" + in + "a\\u2028z.TVX\",\"outcome\":\"not-sheet\"," +
         "\"line\":\"" + in + "a?z.TVX - файл не и.с. TALVIR\"}");
  record("{\"type\":\"link\",\"path\":\"" + in + "away\",\"outcome\":\"not-entered\"," +
         "\"reason\":\"link-outside\"");
  record("{\"type\":\"link\",\"path\":\"" + in + "away.TVX\",\"outcome\":\"left-alone\"," +
         "\"reason\":\"link-outside\"");
  EXPECT_THAT(out, HasSubstr("\"path\":\"" + in + "plain.TVX\",\"outcome\":\"converted\""));
  EXPECT_THAT(out, HasSubstr("\"path\":\"" + in +
                             "x - С преобразованием данных. Kod=.TVX\",\"outcome\":\"converted\""));
  // The exact count shows that neither the lookalike name nor the linked sheet outside gave a
  // further converted record.
  EXPECT_EQ(Count(out, "\"outcome\":\"converted\""), 2);
  EXPECT_EQ(Count(out, "\"type\":\"other\""), 0);
  // The two not_sheet files are the name that is not UTF-8 and the one with the line separator.
  // The summary record is present although the job ran with -q.
  EXPECT_THAT(out, HasSubstr("\"converted\":2,\"adjusted\":0,\"already\":0,\"not_sheet\":2,"
                             "\"broken\":1,\"left_alone\":1,\"not_entered\":1,"));
}

// A stop at a name that is not UTF-8 still tells where and why.
TEST_F(ConversionJobTest, AJsonStopNamesItsPathAndReason) {
  dir_.Write("\xCF.tvx", test::OldSheet());
  test::FaultyFileSystem faulty(posix_);
  faulty.FailAlways(test::FsOp::Rename, oscode::kAccessDenied);

  EXPECT_EQ(Job({"to-a", "--json", "-q", dir_.Path()}, faulty), exit_status::kRunError);
  std::string hex;
  // The joined string is a temporary, but the range-based for binds it to a reference for the
  // whole loop, so its bytes stay valid.
  for (const unsigned char c : dir_.Path() + "/\xCF.tvx") {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[c >> 4];
    hex += kHex[c & 0xF];
  }
  // The printed line contains the file's name too, so it is given as line_hex for the same reason
  // as the path. Its contents are not compared here.
  EXPECT_THAT(out_.str(),
              StartsWith("{\"type\":\"stop\",\"path_hex\":\"" + hex +
                         "\",\"reason\":\"io-error\",\"message\":" + "\"" +
                         IoError::MessageFor(oscode::kAccessDenied) + "\"," + "\"line_hex\":\""));
}

// A failure the program has no words of its own for is told in the system's: on stderr and in the
// protocol's last line when it stops the run, in the sheet's line when the sheet cannot be read.
TEST_F(ConversionJobTest, AFailureOfTheSystemIsToldInTheSystemsOwnWords) {
  struct Case {
    test::FsOp Op;
    int Errno;
    bool Stops;  // the run stops at a.tvx; otherwise a.tvx is left unread and the run goes on
  };
  // The split follows the operation: when a sheet cannot be opened or read, it is skipped with a
  // line of its own and the run ends with the "some not converted" status. When writing, setting
  // times or renaming fails, the whole run stops.
  const Case cases[] = {
      {test::FsOp::Read, EIO, false},
      {test::FsOp::OpenRead, EIO, false},
      {test::FsOp::Write, EIO, true},
      {test::FsOp::SetTimes, ENOSYS, true},  // a file system that cannot set times
      {test::FsOp::Rename, EBUSY, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::FsOpName(c.Op));
    // A folder for each case keeps the cases independent of one another.
    test::TempDir dir;
    dir.Write("a.tvx", test::OldSheet());
    test::FaultyFileSystem faulty(posix_);
    faulty.FailAlways(c.Op, oscode::FromErrno(c.Errno));
    test::OrderingFileSystem sorted(faulty);
    const std::string a = dir.Path() + "/a.tvx";
    // The expected words are taken from strerror at run time, because they differ between systems
    // and locales.
    const std::string text =
        std::string(std::strerror(c.Errno)) + " (errno " + std::to_string(c.Errno) + ")";
    out_.str("");
    err_.str("");

    const int status = Job({"to-a", dir.Path()}, sorted);
    if (c.Stops) {
      EXPECT_EQ(status, exit_status::kRunError);
      EXPECT_EQ(out_.str(), "Преобразование остановлено на файле " + a + ": " + text + "\n");
      EXPECT_THAT(err_.str(), StartsWith("tvxconv: " + a + ": " + text + "\n"));
    } else {
      EXPECT_EQ(status, exit_status::kSomeNotConverted);
      EXPECT_EQ(out_.str(), a + " - не прочитан: " + text + ", пропущен\n");
    }
    EXPECT_THAT(out_.str() + err_.str(), Not(HasSubstr("1117")));
    // Holds for both kinds of case: whether the run stopped or went on, the sheet still has its
    // old header.
    EXPECT_EQ(test::FirstLine(dir.Read("a.tvx")), test::kOldHeader);
  }
}

// The rename happened, and then the folder could not be forced to the disk: the file is
// converted, numbered and counted, and the error says so. Each sheet is in a folder of its own,
// so each rename has a folder sync of its own (renames in one folder may share one).
TEST_F(ConversionJobTest, AFileConvertedBeforeItsFolderFailedToReachTheDiskIsToldConverted) {
  dir_.Write("a.tvx", test::OldSheet());
  dir_.Write("sub1/b.tvx", test::OldSheet());
  dir_.Write("sub2/c.tvx", test::OldSheet());
  test::FaultyFileSystem faulty(posix_);
  // The first folder sync belongs to a.tvx in the start folder, the second to sub1/b.tvx. By then
  // b.tvx has been renamed into place, so it counts as converted, while sub2/c.tvx has not been
  // taken up.
  faulty.FailNth(test::FsOp::SyncFolder, 2, oscode::kAccessDenied);
  test::OrderingFileSystem sorted(faulty);
  const std::string b = dir_.Path() + "/sub1/b.tvx";
  const std::string denied = IoError::MessageFor(oscode::kAccessDenied);
  RunSummary counts;
  // Both a.tvx and b.tvx count, the one whose folder sync failed included, which matches number 2
  // standing before the stop line in the protocol.
  counts.Converted = 2;

  EXPECT_EQ(Job({"to-a", dir_.Path()}, sorted), exit_status::kRunError);
  EXPECT_EQ(out_.str(),
            "1. " + dir_.Path() + "/a.tvx\n2. " + b + "\nПреобразование остановлено на файле " + b +
                ": файл преобразован, но его запись на диск не завершена: " + denied + "\n");
  // Compared as a whole to fix the order: first the file and the reason, then the line on what
  // state the files are in, then the summary.
  EXPECT_EQ(err_.str(),
            "tvxconv: " + b +
                ": converted, but could not be forced to the disk: permission denied (" + denied +
                ")\n"
                "tvxconv: the run stopped there: the files numbered in the protocol "
                "were converted, the others are as they were\n" +
                SummaryText(counts, false));
  EXPECT_EQ(test::FirstLine(dir_.Read("sub1/b.tvx")), test::kAHeader);
  EXPECT_EQ(test::FirstLine(dir_.Read("sub2/c.tvx")), test::kOldHeader);
}

// A dry run gives the sheet the same number and line as a real one would, so what differs is the
// disk, which must match the snapshot.
TEST_F(ConversionJobTest, DryRunPrintsTheLinesAndWritesNothing) {
  dir_.Write("a.tvx", test::OldSheet());
  const auto before = test::Snapshot(dir_.Path());

  EXPECT_EQ(Job({"--dry-run", "to-a", dir_.Path()}), exit_status::kOk);
  EXPECT_EQ(out_.str(), "1. " + dir_.Path() + "/a.tvx\n");
  EXPECT_EQ(test::Snapshot(dir_.Path()), before);
}

// Job writes to the fixture's out_, so this test builds its tools by hand to pass a stream of its
// own. With badbit set, each insertion into that stream fails.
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

TEST_F(ConversionJobTest, AStartFolderThatIsNoFolderIsToldInPlainWords) {
  dir_.Write("plain.txt", "x");
  // The system's own words for a missing path, whichever part of it is missing.
  const std::string missing = IoError::MessageFor(oscode::FromErrno(ENOENT));
  const std::string denied = IoError::MessageFor(oscode::kAccessDenied);
  struct Case {
    std::string Folder;
    int StatFails;  // a code the start folder's Stat fails with, or 0
    std::string Message;
  };
  const Case cases[] = {
      {dir_.Join("nowhere"), 0, dir_.Join("nowhere") + ": no such folder (" + missing + ")"},
      {dir_.Join("nowhere/"), 0, dir_.Join("nowhere/") + ": no such folder (" + missing + ")"},
      {dir_.Join("no/where"), 0, dir_.Join("no/where") + ": no such folder (" + missing + ")"},
      {dir_.Join("gone.tvx"), 0, dir_.Join("gone.tvx") + ": no such file (" + missing + ")"},
      {dir_.Join("plain.txt/"), 0, dir_.Join("plain.txt/") + ": not a folder"},
      {dir_.Path(), oscode::kAccessDenied, dir_.Path() + ": permission denied (" + denied + ")"},
      // A name cannot erase the line it stands on or write on the terminal.
      {dir_.Join("x\r\x1b[2K\x1b[8m"), 0,
       dir_.Join("x??[2K?[8m") + ": no such folder (" + missing + ")"},
      {dir_.Join("plain.txt\xc2\x9b"), 0,
       dir_.Join("plain.txt?") + ": no such folder (" + missing + ")"},
  };
  for (const Case& c : cases) {
    test::FaultyFileSystem faulty(posix_);
    if (c.StatFails != 0)
      faulty.FailAlways(test::FsOp::Stat, c.StatFails);
    EXPECT_EQ(Job({"to-a", c.Folder}, faulty), exit_status::kRunError) << c.Folder;
    // The whole of standard error is this one line: a run that could not begin prints no summary,
    // and the protocol is empty.
    EXPECT_EQ(err_.str(), "tvxconv: " + c.Message + "\n");
    EXPECT_EQ(out_.str(), "");
  }
}

TEST_F(ConversionJobTest, AStartFolderThatCannotBeListedIsNamedAsTyped) {
  test::FaultyFileSystem faulty(posix_);
  // Stat still succeeds here, so the start folder passes the first look and the failure comes
  // later, when its entries are listed.
  faulty.FailAlways(test::FsOp::List, oscode::kAccessDenied);
  EXPECT_EQ(Job({"to-a", dir_.Path()}, faulty), exit_status::kRunError);
  // Not "DIR/": the run adds the slash, the user did not type it.
  EXPECT_THAT(err_.str(), StartsWith("tvxconv: " + dir_.Path() + ": "));
  EXPECT_THAT(err_.str(), HasSubstr(IoError::MessageFor(oscode::kAccessDenied)));
}

TEST_F(ConversionJobTest, RunningOutOfMemoryIsOneLineAndExitsOne) {
  // Memory runs out inside the run, while it lists the start folder.
  class NoMemory final : public ForwardingFileSystem {
   public:
    using ForwardingFileSystem::ForwardingFileSystem;
    // A null handle is passed through as it is, along with the code the inner call set, so a
    // folder that cannot be opened fails in the ordinary way. Wrapping null would hide that
    // failure behind a handle.
    std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override {
      class Folder final : public ForwardingFolderHandle {
       public:
        using ForwardingFolderHandle::ForwardingFolderHandle;
        int List(std::vector<FolderEntry>&) override { throw std::bad_alloc(); }
      };
      auto inner = ForwardingFileSystem::OpenFolder(path, code);
      return inner == nullptr ? nullptr : std::make_unique<Folder>(std::move(inner));
    }
  } noMemory(posix_);
  dir_.Write("a.tvx", test::OldSheet());
  // The exception must not leave RunCommandLine: it has to come back as a status and a message
  // like any other failed run.
  EXPECT_EQ(Job({"to-a", dir_.Path()}, noMemory), exit_status::kRunError);
  EXPECT_THAT(err_.str(), StartsWith("tvxconv: out of memory\n"));
}

// Each run over a fresh tree of one sheet of each kind; what stderr says depends on the options.
TEST_F(ConversionJobTest, SummaryAndDryRunNoticeOnStderrAndQuietSilencesTheSummary) {
  // One file of each kind, so each of these four counts is 1 in every case below, whether or not
  // the run writes.
  RunSummary counts;
  counts.Converted = 1;
  counts.OtherLayout = 1;
  counts.NotSheet = 1;
  counts.Broken = 1;
  const std::string notice = "tvxconv: dry run: nothing was written\n";
  struct Case {
    std::vector<std::string> Options;
    std::string Err;
  };
  const Case cases[] = {
      {{}, SummaryText(counts, false)},
      {{"--quiet"}, ""},
      {{"-q"}, ""},
      {{"--dry-run"}, SummaryText(counts, true) + notice},
      {{"-n", "-q"}, notice},  // quiet leaves the notice: it says the files are unchanged
  };
  int n = 0;
  for (const Case& c : cases) {
    // The folders are run1 to run5. A tree used twice would give other counts, because a real run
    // turns a.tvx into a sheet of the other layout.
    const std::string folder = dir_.MakeFolder("run" + std::to_string(++n));
    test::WriteFileBytes(folder + "/a.tvx", test::OldSheet());
    test::WriteFileBytes(folder + "/b.tvx", test::ASheet());
    test::WriteFileBytes(folder + "/c.tvx", test::NotASheet());
    test::WriteFileBytes(folder + "/d.tvx", test::BrokenSheet());
    std::vector<std::string> args = c.Options;
    args.push_back("to-a");
    args.push_back(folder);

    // The broken file and the one that is no sheet are enough for this status in each case, dry
    // runs included; --quiet does not change it.
    EXPECT_EQ(Job(args), exit_status::kSomeNotConverted) << ::testing::PrintToString(args);
    EXPECT_EQ(err_.str(), c.Err) << ::testing::PrintToString(args);
    // The protocol is never silenced.
    EXPECT_EQ(out_.str(), "1. " + folder + "/a.tvx\n" + folder + "/c.tvx" + kNotSheetFileText +
                              "\n" + folder + "/d.tvx" + kBrokenText + "\n")
        << ::testing::PrintToString(args);
  }
}

// Stops asked before the run, and a protocol that cannot be written. A not-sheet file comes first
// in the walk, so that its line is written (or fails) before any sheet is taken up.
TEST_F(ConversionJobTest, AStopOrALostProtocolEndsTheRunBeforeTheNextFile) {
  // Failing and ReaderGone set the same badbit on the stream. What tells them apart is the
  // OutputClosed callback, which is true for ReaderGone alone.
  enum class Output { Fine, Failing, ReaderGone };
  struct Case {
    const char* Name;
    int Signal;  // asked before the run, or 0
    Output Stdout;
    // For a signal the status is 128 plus its number: SIGINT is 2 and gives 130, SIGTERM 15 gives
    // 143, SIGHUP 1 gives 129. A closed pipe ends like SIGPIPE, 13, with 141, while a full disk is
    // an ordinary run error.
    int Status;
    std::string Says;
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, Output::Fine, 130,
       "tvxconv: SIGINT: stopped after the file in hand; no file was converted\n"},
      {"SIGTERM", SIGTERM, Output::Fine, 143,
       "tvxconv: SIGTERM: stopped after the file in hand; no file was converted\n"},
      {"SIGHUP", SIGHUP, Output::Fine, 129, "tvxconv: SIGHUP: stopped after the file in hand"},
      {"closed pipe", 0, Output::ReaderGone, 141,
       "tvxconv: standard output was closed: stopped after the file in hand; no file was "
       "converted\n"},
      {"full disk", 0, Output::Failing, exit_status::kRunError,
       "tvxconv: the protocol could not be written to standard output\n"
       "tvxconv: the protocol was lost: stopped after the file in hand; no file was converted\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = dir_.MakeFolder(std::string("run ") + c.Name);
    test::WriteFileBytes(folder + "/0.tvx", test::NotASheet());
    test::WriteFileBytes(folder + "/a.tvx", test::OldSheet());
    const auto before = test::Snapshot(folder);
    // A request local to the case, with tools built by hand, since Job would clear the flag before
    // the run could see it.
    StopRequest stop;
    if (c.Signal != 0)
      stop.Ask(c.Signal);
    std::ostringstream out;
    if (c.Stdout != Output::Fine)
      out.setstate(std::ios::badbit);
    err_.str("");
    test::OrderingFileSystem sorted(posix_);
    JobTools tools{sorted, measurer_, lineHeight_};
    tools.Stop = &stop;
    // The callback refers to the case by reference and is called during the run below, while the
    // case is still in scope.
    tools.OutputClosed = [&] { return c.Stdout == Output::ReaderGone; };

    EXPECT_EQ(RunCommandLine({"to-a", folder}, out, err_, tools), c.Status);
    EXPECT_THAT(err_.str(), HasSubstr(c.Says));
    EXPECT_THAT(err_.str(), HasSubstr("Summary:"));  // a stopped run still has its counts
    // In the two output cases nobody asked through this object beforehand, so a set flag shows
    // that the lost output itself was turned into a stop.
    EXPECT_TRUE(stop.Flag.load());
    EXPECT_EQ(test::Snapshot(folder), before);
  }
}

TEST_F(ConversionJobTest, AStopAfterTheLastFileStillGivesTheSignalsStatus) {
  // The run is over before it looks at the flag again: nothing to stop, but the caller asked.
  dir_.Write("a.tvx", test::OldSheet());
  // Asks for the stop from within the listing, after Job has reset the request. The listing is
  // also emptied, so no file follows at which the walk could notice the flag.
  class StopOnList final : public ForwardingFileSystem {
   public:
    StopOnList(FileSystem& inner, StopRequest& stop) : ForwardingFileSystem(inner), stop_(stop) {}
    std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override {
      class Folder final : public ForwardingFolderHandle {
       public:
        Folder(std::unique_ptr<FolderHandle> inner, StopRequest& stop)
            : ForwardingFolderHandle(std::move(inner)), stop_(stop) {}
        int List(std::vector<FolderEntry>& entries) override {
          // The real listing still runs first, so its return code is passed on unchanged.
          const int code = ForwardingFolderHandle::List(entries);
          entries.clear();  // an empty folder: the walk ends at once
          stop_.Ask(SIGINT);
          return code;
        }

       private:
        StopRequest& stop_;
      };
      auto inner = ForwardingFileSystem::OpenFolder(path, code);
      return inner == nullptr ? nullptr : std::make_unique<Folder>(std::move(inner), stop_);
    }

   private:
    StopRequest& stop_;
  } stopping(posix_, stop_);
  // The status is 128 + 2 for SIGINT although the walk ended by itself. For the same reason
  // standard error must not claim that anything was stopped.
  EXPECT_EQ(Job({"to-a", dir_.Path()}, stopping), 130);
  EXPECT_THAT(err_.str(), Not(HasSubstr("stopped")));
}

TEST(CommandLineStatusTest, AFinishedRunExitsThreeWhenAnythingWasNotConverted) {
  struct Case {
    // A pointer to the counter a case sets, so that each row raises one count and leaves the
    // others at zero.
    std::int64_t RunSummary::*Count;
    int Status;
  };
  const Case cases[] = {
      {&RunSummary::Converted, exit_status::kOk},
      {&RunSummary::Adjusted, exit_status::kOk},
      {&RunSummary::OtherLayout, exit_status::kOk},
      {&RunSummary::NotSheet, exit_status::kSomeNotConverted},
      {&RunSummary::Broken, exit_status::kSomeNotConverted},
      {&RunSummary::LeftAlone, exit_status::kSomeNotConverted},
      {&RunSummary::NotEntered, exit_status::kSomeNotConverted},
  };
  // A run that found nothing to do is a success.
  EXPECT_EQ(FinishedRunStatus(RunSummary{}), exit_status::kOk);
  for (const Case& c : cases) {
    RunSummary summary;
    // The member access binds tighter than the pointer-to-member operator, so this reads as
    // summary.*(c.Count).
    summary.*c.Count = 2;
    EXPECT_EQ(FinishedRunStatus(summary), c.Status) << SummaryText(summary, false);
  }
}

// Each count has a value of its own, so two swapped lines would show. The numbers run from one
// digit to four to check that they stay aligned on the right.
TEST(CommandLineSummaryTest, ListsEveryCountOnALineOfItsOwn) {
  RunSummary summary;
  summary.Converted = 1234;
  summary.Adjusted = 5;
  summary.OtherLayout = 6;
  summary.NotSheet = 7;
  summary.Broken = 8;
  summary.LeftAlone = 9;
  summary.NotEntered = 10;
  EXPECT_EQ(SummaryText(summary, false),
            "Summary:\n"
            "  converted                         1234\n"
            "    with data adjustment               5\n"
            "  already in the target layout         6\n"
            "  not sheet files                      7\n"
            "  broken                               8\n"
            "  left alone                           9\n"
            "  folders not entered                 10\n");
  // In a dry run the heading and the wording of the first line change; the number keeps its
  // column.
  EXPECT_THAT(SummaryText(summary, true), StartsWith("Summary of the dry run:\n"
                                                     "  would convert                     1234\n"));
}

// Three forms are needed: none, a single file with its number, and a range. The range works
// because converted files are numbered from 1 without gaps, so 37 files are 1 to 37.
TEST(CommandLineSummaryTest, SaysWhichFilesAStoppedRunConverted) {
  EXPECT_EQ(ConvertedSoFar(0), "no file was converted");
  EXPECT_EQ(ConvertedSoFar(1),
            "1 file was converted (number 1 in the protocol), the others are as they were");
  EXPECT_EQ(ConvertedSoFar(37),
            "37 files were converted (1 to 37 in the protocol), the others are as they were");
  EXPECT_EQ(SignalName(SIGINT), "SIGINT");
  EXPECT_EQ(SignalName(SIGPIPE), "SIGPIPE");
  // A signal without a name in the program falls back to its number.
  EXPECT_EQ(SignalName(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

TEST(CommandLineMessagesTest, SaysInPlainWordsWhatWentWrongThenTheSystemsText) {
  struct Case {
    int Code;
    bool Folder;
    std::string Words;
  };
  // The Folder flag changes the words for kFileNotFound: "no such folder" when it is set, "no such
  // file" when it is not. kPathNotFound speaks of a folder even with the flag off.
  const Case cases[] = {
      {oscode::kFileNotFound, true, "no such folder"},
      {oscode::kFileNotFound, false, "no such file"},
      {oscode::kPathNotFound, false, "no such folder"},
      {oscode::kAccessDenied, false, "permission denied"},
      {oscode::kReadOnly, false, "read-only file system"},
      {oscode::kDiskFull, false, "no space left on the device"},
      {oscode::kNameTooLong, false, "file name too long"},
      {oscode::kTooManyOpenFiles, false, "too many open files"},
      {oscode::kSharingViolation, false, "the file is in use"},
      {oscode::kFileExists, false, "a file of that name exists already"},
  };
  for (const Case& c : cases) {
    const std::string text = IoError::MessageFor(c.Code);
    EXPECT_EQ(PlainWords(c.Code, c.Folder), c.Words) << c.Code;
    EXPECT_EQ(ErrorLine("/x/y", c.Folder, c.Code, text),
              "tvxconv: /x/y: " + c.Words + " (" + text + ")");
  }
  // The words go by the class, whatever system number comes with it.
  const int noEntry = oscode::FromErrno(ENOENT);
  // The code made from ENOENT gives the same words as kFileNotFound. The system's text has
  // brackets of its own around the errno, hence the two closing ones at the end.
  EXPECT_EQ(ErrorLine("/x/", true, noEntry, IoError::MessageFor(noEntry)),
            "tvxconv: /x/: no such folder (" + std::string(std::strerror(ENOENT)) + " (errno " +
                std::to_string(ENOENT) + "))");
  // Not an I/O failure, or a failure without words of ours (EIO, ENOSYS, ...): the message alone.
  EXPECT_EQ(ErrorLine("/x/a.tvx", false, 0, "Integer overflow"),
            "tvxconv: /x/a.tvx: Integer overflow");
  const int io = oscode::FromErrno(EIO);
  // An empty result means the program has no words for this code, and ErrorLine then prints the
  // message bare, without brackets.
  EXPECT_EQ(PlainWords(io, false), "");
  EXPECT_EQ(ErrorLine("/x/a.tvx", false, io, IoError::MessageFor(io)),
            "tvxconv: /x/a.tvx: " + std::string(std::strerror(EIO)) + " (errno " +
                std::to_string(EIO) + ")");
  // The reverse case: words but no message, and no empty brackets after them.
  EXPECT_EQ(ErrorLine("/x/", true, oscode::kAccessDenied, ""), "tvxconv: /x/: permission denied");
}

TEST_F(ConversionJobTest, UsageErrorsExitTwoWithAMessage) {
  // The list covers a missing command or path, unknown names, an unknown letter inside a bundle
  // (-nz), empty or missing values, a suffix with a separator, --null without a list to read, and
  // options given to the wrong command: --verbose belongs to line-height, --json and the backup
  // options to conversions.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"to-b", "x"},
      {"to-a"},
      {"to-a", "--frobnicate", "x"},
      {"to-a", "-nz", "x"},
      {"to-a", "--suffix=", "x"},
      {"to-a", "-S", "old/", "x"},
      {"to-a", "--suffix=.old.tvx", "x"},
      {"to-a", "--null", "x"},
      {"to-a", "--files-from"},
      {"to-a", "--files-from="},
      {"to-a", "--backup-dir=", "x"},
      {"to-a", "x", "--backup-dir"},
      {"line-height", "--backup-dir=d", "Arial,204,10,0,0"},
      {"line-height", "--backup", "Arial,204,10,0,0"},
      {"line-height", "--json", "Arial,204,10,0,0"},
      {"to-a", "--verbose", "x"},
      {"line-height"},
      {"line-height", "--dry-run", "Arial,204,10,0,0"},
      {"line-height", "-q", "Arial,204,10,0,0"},
      {"line-height", "--follow-links", "Arial,204,10,0,0"},
  };
  for (const auto& args : bad) {
    // The status must be the usage one, not the run error that a missing folder gives, so the
    // refusal has to come from the arguments before the folder is looked at.
    EXPECT_EQ(Job(args), exit_status::kUsage) << ::testing::PrintToString(args);
    EXPECT_THAT(err_.str(), StartsWith("tvxconv: "));
    EXPECT_EQ(out_.str(), "");
  }
}

TEST_F(ConversionJobTest, ParsesOptionsAnywhereAndAFolderAfterDoubleDash) {
  // After "--" a leading dash has no meaning, so "-odd" is a path and sets no flag.
  const JobRequest request = ParseJobArguments({"to-old", "--", "-odd"});
  EXPECT_EQ(request.What, JobRequest::Action::Convert);
  EXPECT_EQ(request.Way, Direction::ToOld);
  EXPECT_EQ(request.Paths, std::vector<std::string>{"-odd"});
  EXPECT_FALSE(request.DryRun);
  EXPECT_FALSE(request.Quiet);
  EXPECT_FALSE(request.FollowLinks);

  struct Case {
    std::vector<std::string> Args;
    // A pointer to the flag a case expects to be set, so that one loop can check different members
    // of the parsed request.
    bool JobRequest::*Flag;
  };
  // The bundles -nq and -qn are each checked for their first letter, which would be lost if the
  // last one won. --check sets the same flag as --dry-run.
  const Case cases[] = {
      {{"to-a", "x", "--dry-run"}, &JobRequest::DryRun},
      {{"-n", "to-a", "x"}, &JobRequest::DryRun},
      {{"to-a", "--quiet", "x"}, &JobRequest::Quiet},
      {{"to-a", "x", "-q"}, &JobRequest::Quiet},
      {{"--follow-links", "to-old", "x"}, &JobRequest::FollowLinks},
      {{"to-a", "-nq", "x"}, &JobRequest::DryRun},
      {{"to-a", "-qn", "x"}, &JobRequest::Quiet},
      {{"to-a", "--check", "x"}, &JobRequest::DryRun},
      {{"to-a", "x", "--json"}, &JobRequest::Json},
  };
  for (const Case& c : cases) {
    const JobRequest parsed = ParseJobArguments(c.Args);
    EXPECT_TRUE(parsed.*c.Flag) << ::testing::PrintToString(c.Args);
    EXPECT_EQ(parsed.Paths, std::vector<std::string>{"x"});
  }

  // Values after "=" or as the next argument; --backup's optional one only after "=".
  const JobRequest values = ParseJobArguments({"to-a", "--exclude", "*.bak", "x", "--exclude=o*",
                                               "--files-from", "list", "-0", "--backup", "y"});
  // Repeated --exclude options add up in the order given, whether the value follows "=" or is the
  // next argument.
  EXPECT_EQ(values.Excludes, (std::vector<std::string>{"*.bak", "o*"}));
  EXPECT_EQ(values.FilesFrom, "list");
  EXPECT_TRUE(values.NullSeparated);
  EXPECT_TRUE(values.Backup.Keep);
  EXPECT_EQ(values.Backup.Suffix, "~");
  // "y" comes right after a bare --backup and is still a path; if the optional value were taken
  // from the next argument, it would be missing here.
  EXPECT_EQ(values.Paths, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(ParseJobArguments({"to-a", "--suffix=.orig", "x"}).Backup.Suffix, ".orig");
  EXPECT_FALSE(ParseJobArguments({"to-a", "x"}).Backup.Keep);
  // In a folder of their own the originals keep their names, unless a suffix is asked for.
  const JobRequest inFolder = ParseJobArguments({"to-a", "--backup-dir", "bk", "x"});
  EXPECT_TRUE(inFolder.Backup.Keep);
  EXPECT_EQ(inFolder.Backup.Folder, "bk");
  EXPECT_EQ(inFolder.Backup.Suffix, "");
  // With both options given, the folder decides: the "~" that --backup alone would bring does not
  // appear. An explicit suffix, as in the next check, still wins.
  EXPECT_EQ(ParseJobArguments({"to-a", "--backup", "--backup-dir=bk", "x"}).Backup.Suffix, "");
  EXPECT_EQ(ParseJobArguments({"to-a", "--backup-dir=bk", "-S.o", "x"}).Backup.Suffix, ".o");
  // Only a list of paths is as good as paths named.
  EXPECT_EQ(ParseJobArguments({"to-a", "--files-from=-"}).What, JobRequest::Action::Convert);
}

// As GNU programs lay them out: the version's first line names program, package and version,
// then come the copyright and the licence; the help ends with where to report bugs.
TEST_F(ConversionJobTest, HelpAndVersionGoToStdout) {
  EXPECT_EQ(Job({"--help"}), exit_status::kOk);
  EXPECT_THAT(out_.str(), HasSubstr("tvxconv to-a"));
  EXPECT_THAT(out_.str(), EndsWith("\nReport bugs to: <tvxtonew@users.noreply.invalid>\n"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"to-a", "--version"}, {"-V"}}) {
    // "to-a --version" names no path, which would be a usage error by itself; the request for the
    // version comes first.
    EXPECT_EQ(Job(args), exit_status::kOk);
    EXPECT_THAT(out_.str(), StartsWith(std::string("tvxconv (TvxToNew) ") + TVX_VERSION +
                                       "\nCopyright (C) 2026 TvxToNew developers.\nLicense: "));
  }
}

// The backup words as cp takes them, from the command line and the environment.
TEST_F(ConversionJobTest, BackupsAreAskedForAsCpAsksForThem) {
  using Naming = BackupPolicy::Naming;
  struct Case {
    std::vector<std::string> Args;
    // Two optional texts: the backup control, as in VERSION_CONTROL, then the suffix, as in
    // SIMPLE_BACKUP_SUFFIX. A nullopt stands for a variable that is not set.
    BackupEnvironment Environment;
    bool Keep;
    Naming Names;
    std::string Suffix;
  };
  // A word may be shortened while it stays unique: "nu" can only be numbered, but "n" is refused
  // because never, none and nil share it. An option beats the environment, and an empty control
  // counts as unset. Giving a suffix turns backups on by itself. In the last row nothing asks for
  // backups, so the environment's words are not taken over and the suffix stays "~".
  const Case cases[] = {
      {{"-b"}, {}, true, Naming::SimpleThenNumbered, "~"},
      {{"--backup"}, {}, true, Naming::SimpleThenNumbered, "~"},
      {{"--backup=numbered"}, {}, true, Naming::Numbered, "~"},
      {{"--backup=t"}, {}, true, Naming::Numbered, "~"},
      {{"--backup=nu"}, {}, true, Naming::Numbered, "~"},
      {{"--backup=existing"}, {}, true, Naming::SimpleThenNumbered, "~"},
      {{"--backup=nil"}, {}, true, Naming::SimpleThenNumbered, "~"},
      {{"--backup=simple"}, {}, true, Naming::Simple, "~"},
      {{"--backup=never"}, {}, true, Naming::Simple, "~"},
      {{"--backup=none"}, {}, false, Naming::SimpleThenNumbered, "~"},
      {{"--backup=off"}, {}, false, Naming::SimpleThenNumbered, "~"},
      {{"-b"}, {"numbered", std::nullopt}, true, Naming::Numbered, "~"},
      {{"--backup=simple"}, {"numbered", std::nullopt}, true, Naming::Simple, "~"},
      {{"-b"}, {"", std::nullopt}, true, Naming::SimpleThenNumbered, "~"},
      {{"-b"}, {std::nullopt, ".bak"}, true, Naming::SimpleThenNumbered, ".bak"},
      {{"-S", ".o", "-b"}, {std::nullopt, ".bak"}, true, Naming::SimpleThenNumbered, ".o"},
      {{"--suffix=.o"}, {}, true, Naming::SimpleThenNumbered, ".o"},
      // The environment alone asks for nothing.
      {{}, {"numbered", ".bak"}, false, Naming::SimpleThenNumbered, "~"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.Args;
    // Puts the options under test between the command and the path, so each case needs to list
    // just the options.
    args.insert(args.begin(), "to-a");
    args.emplace_back("x");
    SCOPED_TRACE(::testing::PrintToString(args));
    const JobRequest request = ParseJobArguments(args, c.Environment);
    EXPECT_EQ(request.Backup.Keep, c.Keep);
    EXPECT_EQ(request.Backup.Names, c.Names);
    EXPECT_EQ(request.Backup.Suffix, c.Suffix);
  }
}

// A usage error names the option as the user wrote it, and says what is wrong with it.
TEST_F(ConversionJobTest, UsageErrorsNameTheOptionAsWritten) {
  struct Case {
    std::vector<std::string> Args;
    BackupEnvironment Environment;
    std::string Message;
  };
  // Options are quoted as typed, without their value: "--dry=yes" is understood as a short form of
  // --dry-run, yet the message says '--dry'. "--f" could be --follow-links or --files-from and is
  // called ambiguous. Some messages are given here by their beginning, which is all the comparison
  // needs.
  const Case cases[] = {
      {{"to-a", "--quiet=1", "x"}, {}, "option '--quiet' takes no value"},
      {{"to-a", "--dry-run=yes", "x"}, {}, "option '--dry-run' takes no value"},
      {{"to-a", "--json=1", "x"}, {}, "option '--json' takes no value"},
      {{"to-a", "--dry=yes", "x"}, {}, "option '--dry' takes no value"},
      {{"to-a", "--frob=1", "x"}, {}, "unknown option '--frob'"},
      {{"to-a", "--f", "x"}, {}, "option '--f' is ambiguous"},
      {{"to-a", "-nz", "x"}, {}, "unknown option '-z'"},
      {{"to-a", "x", "-S"}, {}, "option '-S' needs a value"},
      {{"to-a", "x", "--suffix"}, {}, "option '--suffix' needs a value"},
      {{"to-a", "--backup=.orig", "x"},
       {},
       "--backup: unknown backup control '.orig' (none, numbered, existing or simple; a suffix "
       "is given with --suffix=SUFFIX)"},
      {{"to-a", "--backup=n", "x"}, {}, "--backup: unknown backup control 'n'"},
      {{"to-a", "-b", "x"}, {"sometimes", std::nullopt}, "VERSION_CONTROL: unknown backup"},
      {{"to-a", "-b", "x"}, {std::nullopt, "/x"}, "the backup suffix '/x' holds a separator"},
      {{"to-a", "--backup=none", "--backup-dir=d", "x"}, {}, "--backup-dir keeps backups"},
      {{"to-a", "--exclude=*/x", "x"},
       {},
       "--exclude: the pattern '*/x' holds a separator and can never match"},
      {{"to-a", "--exclude=", "x"}, {}, "--exclude: an empty pattern matches no name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    out_.str("");
    err_.str("");
    // Built by hand because Job leaves tools.Environment at its default, and two of the cases need
    // a wrong value from the environment.
    JobTools tools{posix_, measurer_, lineHeight_};
    tools.Environment = c.Environment;
    EXPECT_EQ(RunCommandLine(c.Args, out_, err_, tools), exit_status::kUsage);
    EXPECT_THAT(err_.str(), StartsWith("tvxconv: " + c.Message));
    EXPECT_THAT(err_.str(), EndsWith("\nTry 'tvxconv --help' for more information.\n"));
  }
}

TEST_F(ConversionJobTest, WhatCannotBeWrittenToStdoutExitsOneWithAMessage) {
  // The stub reports success whatever happened to its output, so the error status has to come from
  // RunCommandLine looking at the stream afterwards.
  lineHeight_ = [](const std::string&, bool, std::ostream& out) {
    out << "19\n";
    return exit_status::kOk;
  };
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--version"}, {"line-height", "Arial,204,10,0,0"}}) {
    SCOPED_TRACE(args[0]);
    std::ostringstream full;
    full.setstate(std::ios::badbit);  // like standard output on a full disk
    err_.str("");
    JobTools tools{posix_, measurer_, lineHeight_};
    EXPECT_EQ(RunCommandLine(args, full, err_, tools), exit_status::kRunError);
    EXPECT_EQ(err_.str(), "tvxconv: standard output could not be written\n");
  }
}

TEST(CommandLineHelpTest, ListsEveryOptionTheExitStatusesAndThatToOldIsNoUndo) {
  const std::string help = UsageText();
  // Needles with a line break and leading spaces also pin where the help wraps and how far it
  // indents, so rewrapping those passages means changing them here.
  const char* needles[] = {
      // every option, long and short
      "-n, --dry-run", "-q, --quiet", "--follow-links", "-v, --verbose", "-h, --help",
      "-V, --version", "-b, --backup[=CONTROL]", "-S, --suffix=SUFFIX", "--files-from=FILE",
      "-0, --null", "--exclude=PATTERN", "--json", "--check", "--backup-dir=DIR",
      // what --follow-links changes
      "even one leading\n                      out of a folder named",
      // how backups are named, and which folders are never entered and why
      "NAME.~1~", "VERSION_CONTROL", "SIMPLE_BACKUP_SUFFIX", "never entered", ".svn, old.versions",
      // where a folder of backups keeps the originals, how to undo a run, and that it is not walked
      "DIR/Sheets/a/b.TVX", "straight into DIR", "undoes the run",
      "DIR is\n                      never walked",
      // every exit status
      "\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  128+N ", "130 for Ctrl-C", "141 when",
      // converting back does not restore what the adjustment changed
      "to-old is not an undo of to-a", "does not restore them",
      // when leftovers go, and what the environment changes
      "untouched for 10 minutes", "while its sheet is missing", "TERM is not \"dumb\"",
      "LC_MESSAGES", "line-height exits with 0"};
  for (const char* needle : needles)
    EXPECT_THAT(help, HasSubstr(needle));
  // An option the help names is one the parser takes.
  for (const char* option :
       {"-n", "--dry-run", "-q", "--quiet", "--follow-links", "--backup", "--backup=numbered", "-b",
        "--suffix=.orig", "-S.orig", "--exclude=x", "--json", "--check", "--backup-dir=d"})
    EXPECT_NO_THROW(ParseJobArguments({"to-a", option, "x"})) << option;
  // These two are tried with line-height because a conversion refuses --verbose as a usage error.
  for (const char* option : {"-v", "--verbose"})
    EXPECT_NO_THROW(ParseJobArguments({"line-height", option, "x"})) << option;
  // Walks the help line by line: from is the start of a line and to its line break, so to - from
  // is the length without the break, at most 80. Text after the last break would not be measured.
  for (std::size_t from = 0, to; (to = help.find('\n', from)) != std::string::npos; from = to + 1)
    EXPECT_LE(to - from, 80u) << help.substr(from, to - from);
}

TEST_F(ConversionJobTest, LineHeightPassesTheRecordOnAndReportsItsErrors) {
  std::string seen;
  bool verbose = false;
  // Records what it was given. The quotes around the font name must arrive untouched, since they
  // are part of the record. It refers to locals of this test, so it can be called only while the
  // test runs.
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

  // The error line names the record, "bad", and then the text that failed to parse, "x", which
  // comes from the exception.
  EXPECT_EQ(Job({"line-height", "bad"}), exit_status::kRunError);
  EXPECT_EQ(err_.str(), "tvxconv: bad: 'x' is not a valid integer value\n");

  // With the real measurer, a malformed record is told by the item that is wrong.
  FontMeasurer fonts;
  lineHeight_ = MeasuredLineHeight(fonts);
  // Three items are given, so the message names the fourth as missing; it reports where the record
  // is wrong, not just that it is.
  EXPECT_EQ(Job({"line-height", "Arial,204,10"}), exit_status::kRunError);
  EXPECT_EQ(err_.str(),
            "tvxconv: Arial,204,10: the font record has 3 items; the 4th (style) is missing\n");
  EXPECT_EQ(Job({"line-height", "Arial,204,x,0,0"}), exit_status::kRunError);
  EXPECT_EQ(err_.str(),
            "tvxconv: Arial,204,x,0,0: 'x' is not a valid integer value (item 3, size)\n");
}

// The progress line against a clock the test moves.
class CommandLineProgressTest : public ::testing::Test {
 protected:
  // Reads now_ anew at each call, so a ProgressLine made earlier sees the time the test sets
  // later. The fixture must outlive the line that holds this clock.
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
  // With 1 ms per file, redraws fall at 0, 100 and so on to 900 ms: ten for a thousand files. At
  // 200 ms per file each of the ten is drawn. At 99 ms the files come at 0, 99 and 198, and the
  // second is too close to the first.
  const Case cases[] = {
      {1000, 1, false, 10}, {1000, 1, true, 10},
      {10, 200, true, 10},  {3, 99, true, 2},  // 0, 198: the one at 99 comes too soon
      {1, 0, false, 1},                        // the first one is drawn at once
  };
  for (const Case& c : cases) {
    err_.str("");
    {
      // The line lives in a block of its own, so it has ended and cleared itself before the output
      // is counted.
      ProgressLine line(err_, false, Clock());
      for (int i = 0; i < c.Files; ++i) {
        line.OnProgress(At(i + 1, i, "/a/"));
        // Clearing must not restart the interval. If it did, the next file would be drawn at once
        // and the second case would show 1000 redraws instead of 10.
        if (c.LinePerFile)
          line.Clear();
        now_ += std::chrono::milliseconds(c.MsPerFile);
      }
    }
    // These words occur once in each drawn line and not in the clearing sequence, so counting them
    // counts redraws.
    EXPECT_EQ(Count(err_.str(), " sheet files, "), c.Redraws)
        << c.Files << " files, " << c.MsPerFile << " ms each, line per file " << c.LinePerFile;
  }
}

TEST_F(CommandLineProgressTest, ShowsTheCountsAndClearsItselfBeforeOtherText) {
  // Declared outside the block because dryLine writes to it once more when it is destroyed.
  std::ostringstream dry;
  {
    ProgressLine line(err_, false, Clock());
    ProgressLine dryLine(dry, true, Clock());
    line.Clear();  // nothing shown yet: nothing to clear
    EXPECT_EQ(err_.str(), "");
    line.OnProgress(At(3, 2, "/a/b/"));
    dryLine.OnProgress(At(3, 2, "/a/b/"));
    // The carriage return goes to the start of the terminal line and the escape sequence erases to
    // its end, so each drawing replaces the one before without a line break.
    EXPECT_EQ(err_.str(), "\r\x1b[K3 sheet files, 2 converted: /a/b/");
    EXPECT_EQ(dry.str(), "\r\x1b[K3 sheet files, would convert 2: /a/b/");
    line.Clear();
    line.Clear();  // once is enough
    // Two calls to Clear added one clearing sequence, so the second found nothing shown and wrote
    // nothing.
    EXPECT_EQ(err_.str(), "\r\x1b[K3 sheet files, 2 converted: /a/b/\r\x1b[K");
  }
  // Ending clears a line still shown.
  EXPECT_THAT(dry.str(), EndsWith("/a/b/\r\x1b[K"));
}

TEST_F(CommandLineProgressTest, AFolderNameWritesNoControlCharacterOnTheTerminal) {
  ProgressLine line(err_, false, Clock());
  // The literal is split after \x9b because a hex escape takes as many hex digits as follow, and
  // the "1" would become part of it. Each control character turns into one "?", the two-byte C2 9B
  // included, while the harmless rest such as "]0;title" stays readable.
  line.OnProgress(At(1, 0,
                     "/a/\x1b]0;title\x07\x1b[2J\xc2\x9b"
                     "1m/"));
  EXPECT_EQ(err_.str(), "\r\x1b[K1 sheet files, 0 converted: /a/?]0;title??[2J?1m/");
}

TEST_F(CommandLineProgressTest, ALongFolderLosesWholeCharactersAtItsStart) {
  const std::string cyrillic = "/проекты/станции/насосная/резерв/старые/новые/архив/";
  ProgressLine line(err_, false, Clock());
  // The folder has 52 characters and is shown in 50: three dots and the last 47, so the first five
  // are dropped. Cutting by bytes would remove far more, as each Cyrillic letter takes two.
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
  // The width counts characters and includes the dots. "/abcdefghijk/" has 13, so at width 10 the
  // dots leave room for the last 7, "fghijk/". At width 8 the Cyrillic text keeps its last 5. A
  // text exactly as long as the width is left whole, and at width 3 the dots fill it alone.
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

TEST_F(ConversionJobTest, ProgressOnlyWhereItWasAskedForAndNotWhenQuiet) {
  struct Case {
    bool Terminal;
    const char* Option;
    bool Shown;
  };
  // Both conditions are needed: a terminal that may show progress, and no --quiet. The first two
  // cases are dry runs, so the sheet is still there to convert for the last one, and all three
  // print the same protocol.
  const Case cases[] = {
      {true, "--dry-run", true},
      {false, "--dry-run", false},
      {true, "--quiet", false},  // last: it converts the sheet
  };
  dir_.Write("a.tvx", test::OldSheet());
  for (const Case& c : cases) {
    progress_ = c.Terminal;
    EXPECT_EQ(Job({"to-a", c.Option, dir_.Path()}), exit_status::kOk);
    EXPECT_EQ(err_.str().find("sheet files,") != std::string::npos, c.Shown) << c.Option;
    // Never a protocol line on the progress line's terminal line.
    EXPECT_EQ(out_.str(), "1. " + dir_.Path() + "/a.tvx\n");
  }
}

// Standard output turned into a pipe for a moment, with and without its reader.
TEST(CommandLineSignalsTest, StandardOutputIsClosedOnlyWhenThePipeHasNoReader) {
  // Both buffers are emptied before the switch; otherwise output already waiting could end up in
  // the pipe instead of the real standard output.
  std::fflush(stdout);
  std::cout.flush();
  // Keeps the real standard output open under another descriptor, so that it can be put back after
  // both checks.
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::dup2(ends[1], STDOUT_FILENO);
  ::close(ends[1]);
  // The read end is still open at this point and is closed right after, so the two calls differ in
  // that alone. Nothing is written to the pipe in between, so no SIGPIPE is raised.
  const bool withReader = StandardOutputClosed();
  ::close(ends[0]);
  const bool withoutReader = StandardOutputClosed();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  // The results are checked after standard output is restored, because a failed expectation
  // prints, and that text would go into a pipe without a reader.
  EXPECT_FALSE(withReader);
  EXPECT_TRUE(withoutReader);
}

}  // namespace
}  // namespace tvx
