// tvxconv's options for runs that rewrite files in place: backups, several paths and lists of
// them, exclusions and --check, each as a command line with its protocol, status and the files it
// leaves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/os_codes.h"
#include "base/text_measurer.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "platform/posix/errno_codes.h"
#include "platform/posix/posix_file_system.h"
#include "run/run_fixtures.h"
#include "support/faulty_file_system.h"
#include "support/ordering_file_system.h"
#include "support/temp_dir.h"

namespace tvx {
namespace {

using namespace std::string_literals;

// What a file must hold after the run.
enum class Holds { Old, FormatA, Text, ListOfA, Broken };

// ListOfA gives its text with the "$" still in it, so Check passes the result through Expand both
// when it writes a file and when it builds the wanted bytes. The other contents take the same
// path, and a "$" in a sheet would be replaced alike on both sides.
std::string Bytes(Holds what) {
  switch (what) {
    case Holds::Old:
      return test::OldSheet();
    case Holds::FormatA:
      return test::ASheet();
    case Holds::Text:
      return test::NotASheet();
    case Holds::ListOfA:
      return "$/a.TVX\n";
    case Holds::Broken:  // an old sheet's first line, then nothing it promises
      return test::FirstLine(test::OldSheet()) + "\r\nx\r\n";
  }
  // Reached only by a value that is no enumerator. The switch has no default, so a compiler that
  // warns about missing cases can point here when Holds grows.
  return {};
}

// "$" in a command line, a list or a protocol stands for the test's folder.
std::string Expand(const std::string& text, const std::string& folder) {
  std::string expanded;
  // The folder's text is not scanned again once put in, and there is no way to write a literal
  // "$". With the folder /tmp/t, "$/a.TVX" becomes "/tmp/t/a.TVX".
  for (const char c : text)
    expanded += c == '$' ? folder : std::string(1, c);
  return expanded;
}

// One row of the table. Rows are filled by position, so one that sets Faults or Environment has to
// write out the members before it, if only as "" and nullptr; a row that needs none of them stops
// at After and takes the defaults.
struct Case {
  const char* Name;
  std::map<std::string, Holds> Before;
  std::vector<std::string> Args;
  // Compared with standard output as a whole. Numbers count the sheets converted, or in a dry run
  // those that would be, over the entire run: notes.txt, which is no sheet, gets a line without a
  // number, and old.sheet after it still gets 1. Sheets already in the wanted format get no line.
  std::string Protocol;
  // A run that stops gives kRunError; one that reaches its end but meets a file that is no sheet,
  // or a folder it does not enter, gives kSomeNotConverted. With --check, a sheet still to convert
  // decides: old, broken and foreign files together give 4, converted and broken ones 3, converted
  // and foreign ones 0. A plain dry run, -n, gives kOk even with sheets to convert.
  int Status;
  std::map<std::string, Holds> After;  // every regular file there is afterwards
  // Rows with NUL bytes use an s literal, which keeps its full length; a plain literal would end
  // at the first NUL and lose the second name. In a list of lines, "$/d1\r\n\n$/c.TVX" gives two
  // names: the carriage return is dropped, the blank line is skipped, and the last name needs no
  // line end.
  std::string Input = {};              // standard input
  std::function<void(test::FaultyFileSystem&)> Faults = nullptr;
  // Holds the values of VERSION_CONTROL and SIMPLE_BACKUP_SUFFIX, in that order. {"t", ".bak"}
  // gives a numbered backup, a.TVX.~1~, in which the suffix plays no part; with std::nullopt
  // first, the same suffix gives a.TVX.bak.
  BackupEnvironment Environment = {};
};

// GoogleTest builds this fixture anew for each TEST_F, not for each row, so the rows of a table
// share one dir_ and the test has to clear it between them. Job runs a command line, Files reads
// back what is on disk, and Check ties both to a Case.
class CommandLineOptionsTest : public ::testing::Test {
 protected:
  // Runs the command line inside this process and returns its exit status. args begin with the
  // command, such as to-a, not with a program name. Both streams are emptied first, so out_ and
  // err_ tell of the latest run only.
  int Job(const std::vector<std::string>& args, const std::string& input, FileSystem& files,
          const BackupEnvironment& environment = {}) {
    out_.str("");
    err_.str("");
    std::istringstream in(input);
    JobTools tools{files, measurer_, nullptr};
    // tools keeps only the address of this local stream, which therefore has to outlive the call.
    // The environment is handed over as a value too, so a row can set it without changing the
    // variables of the test process.
    tools.Input = &in;
    tools.Environment = environment;
    return RunCommandLine(args, out_, err_, tools);
  }

  // The regular files below the test's folder and what each holds; a file that holds none of
  // the three shows as its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& [path, state] : test::Snapshot(dir_.Path())) {
      // Only regular files count, so an empty folder made by a run does not show in the
      // comparison. Snapshot's paths start with a slash, and substr(1) turns "/s/a.TVX" into
      // "s/a.TVX", the form used in Before and After.
      if (S_ISREG(state.Mode))
        files[path.substr(1)] = state.Bytes;
    }
    return files;
  }

  // Needs an empty dir_, since After has to account for every regular file found there. The Before
  // files are written straight to disk before any fault is set, so an injected error cannot hit
  // the setup.
  void Check(const Case& c) {
    SCOPED_TRACE(c.Name);
    for (const auto& [name, what] : c.Before)
      dir_.Write(name, Expand(Bytes(what), dir_.Path()));
    std::vector<std::string> args;
    for (const std::string& arg : c.Args)
      args.push_back(Expand(arg, dir_.Path()));
    // Calls go from sorted through faulty to posix_. The rows expect a.TVX to get its number
    // before b.TVX, an order POSIX does not promise for folder entries, hence the ordering layer.
    // Both wrappers are local, so the faults set for one row end with it.
    test::FaultyFileSystem faulty(posix_);
    if (c.Faults)
      c.Faults(faulty);
    test::OrderingFileSystem sorted(faulty);

    // A mismatch here does not end the check: the protocol and the files are still compared.
    // Standard error, which the rows do not pin down, is added to the failure message.
    EXPECT_EQ(Job(args, Expand(c.Input, dir_.Path()), sorted, c.Environment), c.Status)
        << err_.str();
    EXPECT_EQ(out_.str(), Expand(c.Protocol, dir_.Path()));
    std::map<std::string, std::string> want;
    for (const auto& [name, what] : c.After)
      want[name] = Expand(Bytes(what), dir_.Path());
    const std::map<std::string, std::string> got = Files();
    // A converted file's bytes depend on the measurer: its first line tells its layout.
    ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
    // With the sizes equal, finding each wanted name proves that there is no stray file either,
    // such as a leftover temporary one. The count is asserted first because at() throws on a
    // missing name.
    for (const auto& [name, bytes] : want) {
      ASSERT_EQ(got.count(name), 1u) << name;
      EXPECT_EQ(test::FirstLine(got.at(name)), test::FirstLine(bytes)) << name;
      // Old sheets, backups, lists and broken files have to match byte for byte, which shows that
      // a file kept or moved aside was not altered.
      if (c.After.at(name) != Holds::FormatA) {
        EXPECT_EQ(got.at(name), bytes) << name;
      }
    }
  }

  test::TempDir dir_;
  PosixFileSystem posix_;
  FixedTextMeasurer measurer_{13};
  std::ostringstream out_;
  std::ostringstream err_;
};

// The expected messages are built by the same function the program's errors use, so a change of
// wording does not break the rows. kDenied belongs to the code that rows inject through Faults;
// kExists and kNotAFolder belong to errno values that arise from what really lies on disk, so
// their rows need no faults.
const std::string kDenied = IoError::MessageFor(oscode::kAccessDenied);
const std::string kExists = IoError::MessageFor(oscode::FromErrno(EEXIST));
const std::string kNotAFolder = IoError::MessageFor(oscode::FromErrno(ENOTDIR));

// The rows share nothing but the folder, which is emptied after each, so their order does not
// matter and one can be added anywhere. Rows in which a run stops also show, through After, that
// the sheets it did not reach stayed old.
TEST_F(CommandLineOptionsTest, EachCommandLineGivesItsProtocolStatusAndFiles) {
  using H = Holds;
  // A link refused with this code makes the run fall back on a copy: the rows with noLinks expect
  // the same protocol, status and files as when linking works.
  const auto noLinks = [](test::FaultyFileSystem& faulty) {
    faulty.FailAlways(test::FsOp::Link, oscode::kOther);
  };
  // Backup names depend on what is taken. Plain --backup uses a.TVX~ if that is free, else
  // a.TVX.~1~, then a.TVX.~2~. --backup=numbered begins at ~1~ even when a.TVX~ is free, and
  // --backup=simple stops the run rather than number. In a backup folder no "~" is added at first,
  // and the path begins with the name of the folder given: $/s/sub/b.TVX goes to bk/s/sub/b.TVX,
  // while the single file $/c.TVX goes to new/bk/c.TVX.
  const Case cases[] = {
      {"a backup keeps the replaced original as NAME~",
       {{"a.TVX", H::Old}, {"b.TVX", H::FormatA}},
       {"to-a", "--backup", "$"},
       "1. $/a.TVX\n",
       exit_status::kOk,
       {{"a.TVX", H::FormatA}, {"a.TVX~", H::Old}, {"b.TVX", H::FormatA}}},
      {"a backup suffix of one's own",
       {{"a.TVX", H::Old}},
       {"to-a", "-S", ".orig", "$"},
       "1. $/a.TVX\n",
       exit_status::kOk,
       {{"a.TVX", H::FormatA}, {"a.TVX.orig", H::Old}}},
      {"a backup name taken is kept, and the backup numbered",
       {{"a.TVX", H::Old}, {"a.TVX~", H::Text}},
       {"to-a", "--backup", "$"},
       "1. $/a.TVX\n",
       exit_status::kOk,
       {{"a.TVX", H::FormatA}, {"a.TVX~", H::Text}, {"a.TVX.~1~", H::Old}}},
      {"numbered backups take the first number free",
       {{"a.TVX", H::Old}, {"a.TVX~", H::Text}, {"a.TVX.~1~", H::Text}},
       {"to-a", "--backup", "$"},
       "1. $/a.TVX\n",
       exit_status::kOk,
       {{"a.TVX", H::FormatA}, {"a.TVX~", H::Text}, {"a.TVX.~1~", H::Text}, {"a.TVX.~2~", H::Old}}},
      {"numbered backups always, the first number free",
       {{"a.TVX", H::Old}, {"b.TVX", H::Old}, {"b.TVX.~1~", H::Text}},
       {"to-a", "--backup=numbered", "$"},
       "1. $/a.TVX\n2. $/b.TVX\n",
       exit_status::kOk,
       {{"a.TVX", H::FormatA},
        {"a.TVX.~1~", H::Old},
        {"b.TVX", H::FormatA},
        {"b.TVX.~1~", H::Text},
        {"b.TVX.~2~", H::Old}}},
      {"VERSION_CONTROL chooses for -b, SIMPLE_BACKUP_SUFFIX the suffix",
       {{"a.TVX", H::Old}},
       {"to-a", "-b", "$"},
       "1. $/a.TVX\n",
       exit_status::kOk,
       {{"a.TVX", H::FormatA}, {"a.TVX.~1~", H::Old}},
       "",
       nullptr,
       {"t", ".bak"}},
      {"SIMPLE_BACKUP_SUFFIX names simple backups",
       {{"a.TVX", H::Old}},
       {"to-a", "-b", "$"},
       "1. $/a.TVX\n",
       exit_status::kOk,
       {{"a.TVX", H::FormatA}, {"a.TVX.bak", H::Old}},
       "",
       nullptr,
       {std::nullopt, ".bak"}},
      {"a simple backup whose name is taken stops the run with the sheet as it was",
       {{"a.TVX", H::Old}, {"a.TVX~", H::Text}},
       {"to-a", "--backup=simple", "$"},
       "Преобразование остановлено на файле $/a.TVX: " + kExists + "\n",
       exit_status::kRunError,
       {{"a.TVX", H::Old}, {"a.TVX~", H::Text}}},
      {"no backup with --backup=none",
       {{"a.TVX", H::Old}},
       {"to-a", "--backup=none", "$"},
       "1. $/a.TVX\n",
       exit_status::kOk,
       {{"a.TVX", H::FormatA}}},
      {"where no link can be made the backup is a copy",
       {{"a.TVX", H::Old}},
       {"to-a", "--backup", "$"},
       "1. $/a.TVX\n",
       exit_status::kOk,
       {{"a.TVX", H::FormatA}, {"a.TVX~", H::Old}},
       "",
       noLinks},
      {"a backup that cannot be made stops the run with the sheet as it was",
       {{"a.TVX", H::Old}, {"b.TVX", H::Old}},
       {"to-a", "--backup", "$"},
       "Преобразование остановлено на файле $/a.TVX: " + kDenied + "\n",
       exit_status::kRunError,
       {{"a.TVX", H::Old}, {"b.TVX", H::Old}},
       "",
       [](test::FaultyFileSystem& faulty) {
         // Both ways to a backup have to fail: the link, and the new file a.TVX~ that a copy would
         // need. The run stops at the first sheet, so b.TVX stays old, and a.TVX gets no number
         // because it was never replaced.
         faulty.FailAlways(test::FsOp::Link, oscode::kAccessDenied);
         faulty.FailAlways(test::FsOp::CreateNew, oscode::kAccessDenied, "~");
       }},
      {"a backup whose folder takes no copy stops the run the same way",
       {{"a.TVX", H::Old}},
       {"to-a", "--backup", "$"},
       "Преобразование остановлено на файле $/a.TVX: " + kDenied + "\n",
       exit_status::kRunError,
       {{"a.TVX", H::Old}},
       "",
       [](test::FaultyFileSystem& faulty) {
         // Here the copy's file can be created but not written. After lists a.TVX alone, so the
         // unfinished a.TVX~ has to be gone again when the run stops.
         faulty.FailAlways(test::FsOp::Link, oscode::kOther);
         faulty.FailAlways(test::FsOp::Write, oscode::kAccessDenied, "~");
       }},
      {"a file left alone gets no backup",
       {{"a.TVX", H::FormatA}, {"t.TVX", H::Text}},
       {"to-a", "--backup", "$"},
       "$/t.TVX - файл не и.с. TALVIR\n",
       exit_status::kSomeNotConverted,
       {{"a.TVX", H::FormatA}, {"t.TVX", H::Text}}},
      {"a dry run makes no backup",
       {{"a.TVX", H::Old}},
       {"to-a", "-n", "--backup", "$"},
       "1. $/a.TVX\n",
       exit_status::kOk,
       {{"a.TVX", H::Old}}},
      {"a backup folder keeps the originals at their paths below the folder named's name",
       {{"s/a.TVX", H::Old}, {"s/sub/b.TVX", H::Old}, {"s/c.TVX", H::FormatA}},
       {"to-a", "--backup-dir=$/bk", "$/s"},
       "1. $/s/a.TVX\n2. $/s/sub/b.TVX\n",
       exit_status::kOk,
       {{"s/a.TVX", H::FormatA},
        {"s/sub/b.TVX", H::FormatA},
        {"s/c.TVX", H::FormatA},
        {"bk/s/a.TVX", H::Old},
        {"bk/s/sub/b.TVX", H::Old}}},
      {"a backup folder made with its parents, for a deep tree and a sheet file named",
       {{"d1/x/y/a.TVX", H::Old}, {"c.TVX", H::Old}},
       {"to-a", "--backup-dir", "$/new/bk", "$/d1/", "$/c.TVX"},
       "1. $/d1/x/y/a.TVX\n2. $/c.TVX\n",
       exit_status::kOk,
       {{"d1/x/y/a.TVX", H::FormatA},
        {"c.TVX", H::FormatA},
        {"new/bk/d1/x/y/a.TVX", H::Old},
        {"new/bk/c.TVX", H::Old}}},
      {"a backup name taken in the backup folder is kept, and the backup numbered",
       {{"s/a.TVX", H::Old}, {"bk/s/a.TVX", H::Text}, {"bk/s/a.TVX.~1~", H::Text}},
       {"to-a", "--backup-dir=$/bk", "$/s"},
       "1. $/s/a.TVX\n",
       exit_status::kOk,
       {{"s/a.TVX", H::FormatA},
        {"bk/s/a.TVX", H::Text},
        {"bk/s/a.TVX.~1~", H::Text},
        {"bk/s/a.TVX.~2~", H::Old}}},
      {"a suffix asked for applies in the backup folder too",
       {{"s/a.TVX", H::Old}},
       {"to-a", "--suffix=.orig", "--backup-dir=$/bk", "$/s"},
       "1. $/s/a.TVX\n",
       exit_status::kOk,
       {{"s/a.TVX", H::FormatA}, {"bk/s/a.TVX.orig", H::Old}}},
      {"a backup folder inside the folder named is not walked, and named as not entered",
       {{"s/a.TVX", H::Old}, {"s/bk/kept.TVX", H::Old}},
       {"to-a", "--backup-dir=$/s/bk", "$/s"},
       "1. $/s/a.TVX\n$/s/bk - папка не просмотрена: в ней резервные копии\n",
       exit_status::kSomeNotConverted,
       {{"s/a.TVX", H::FormatA}, {"s/bk/kept.TVX", H::Old}, {"s/bk/s/a.TVX", H::Old}}},
      {"where no link can be made the backup in the backup folder is a copy",
       {{"s/a.TVX", H::Old}},
       {"to-a", "--backup-dir=$/bk", "$/s"},
       "1. $/s/a.TVX\n",
       exit_status::kOk,
       {{"s/a.TVX", H::FormatA}, {"bk/s/a.TVX", H::Old}},
       "",
       noLinks},
      {"a file where a backup's folder must go stops the run with the sheets as they were",
       {{"s/a.TVX", H::Old}, {"s/b.TVX", H::Old}, {"bk/s", H::Text}},
       {"to-a", "--backup-dir=$/bk", "$/s"},
       "Преобразование остановлено на файле $/s/a.TVX: " + kNotAFolder + "\n",
       exit_status::kRunError,
       {{"s/a.TVX", H::Old}, {"s/b.TVX", H::Old}, {"bk/s", H::Text}}},
      {"a backup folder that takes no folder stops the run the same way",
       {{"s/a.TVX", H::Old}, {"bk/other", H::Text}},
       {"to-a", "--backup-dir=$/bk", "$/s"},
       "Преобразование остановлено на файле $/s/a.TVX: " + kDenied + "\n",
       exit_status::kRunError,
       {{"s/a.TVX", H::Old}, {"bk/other", H::Text}},
       "",
       [](test::FaultyFileSystem& faulty) {
         // bk exists already, as it holds the file other, so the run starts and fails only when it
         // has to make bk/s for the first backup. The message therefore names the sheet; in the
         // next row bk itself is unusable, and the message names that folder instead.
         faulty.FailAlways(test::FsOp::CreateFolder, oscode::kAccessDenied, "/bk/");
       }},
      {"a backup folder that cannot be made stops the run before it starts",
       {{"s/a.TVX", H::Old}, {"bk", H::Text}},
       {"to-a", "--backup-dir=$/bk", "$/s"},
       "Преобразование остановлено на папке $/bk/: " + kNotAFolder + "\n",
       exit_status::kRunError,
       {{"s/a.TVX", H::Old}, {"bk", H::Text}}},
      {"a dry run makes no backup folder",
       {{"s/a.TVX", H::Old}},
       {"to-a", "--check", "--backup-dir=$/bk", "$/s"},
       "1. $/s/a.TVX\n",
       exit_status::kWouldConvert,
       {{"s/a.TVX", H::Old}}},
      {"folders and files named, in their order, numbered over the whole run",
       {{"d1/a.TVX", H::Old}, {"d2/b.TVX", H::Old}, {"c.tvx", H::Old}},
       {"to-a", "$/d2", "$/c.tvx", "$/d1/"},
       "1. $/d2/b.TVX\n2. $/c.tvx\n3. $/d1/a.TVX\n",
       exit_status::kOk,
       {{"d1/a.TVX", H::FormatA}, {"d2/b.TVX", H::FormatA}, {"c.tvx", H::FormatA}}},
      {"a file named is taken up whatever its name says",
       {{"notes.txt", H::Text}, {"old.sheet", H::Old}},
       {"to-a", "$/notes.txt", "$/old.sheet"},
       "$/notes.txt - файл не и.с. TALVIR\n1. $/old.sheet\n",
       exit_status::kSomeNotConverted,
       {{"notes.txt", H::Text}, {"old.sheet", H::FormatA}}},
      {"a folder named twice is walked once",
       {{"d/a.TVX", H::Old}},
       {"to-a", "$/d", "$", "$/d"},
       "1. $/d/a.TVX\n",
       exit_status::kOk,
       {{"d/a.TVX", H::FormatA}}},
      {"a path missing among several stops the run before it starts",
       {{"a.TVX", H::Old}},
       {"to-a", "$", "$/gone"},
       "",
       exit_status::kRunError,
       {{"a.TVX", H::Old}}},
      {"names one a line from standard input, after the paths named",
       {{"d1/a.TVX", H::Old}, {"c.TVX", H::Old}, {"e.TVX", H::Old}},
       {"to-a", "$/e.TVX", "--files-from", "-"},
       "1. $/e.TVX\n2. $/d1/a.TVX\n3. $/c.TVX\n",
       exit_status::kOk,
       {{"d1/a.TVX", H::FormatA}, {"c.TVX", H::FormatA}, {"e.TVX", H::FormatA}},
       "$/d1\r\n\n$/c.TVX"},
      {"names ended by NUL bytes, short options grouped",
       {{"a b\n.TVX", H::Old}, {"c.TVX", H::Old}},
       {"to-a", "-q0", "--files-from=-"},
       "1. $/a b?.TVX\n2. $/c.TVX\n",
       exit_status::kOk,
       {{"a b\n.TVX", H::FormatA}, {"c.TVX", H::FormatA}},
       "$/a b\n.TVX\0$/c.TVX\0"s},
      {"names from a file",
       {{"a.TVX", H::Old}, {"b.TVX", H::Old}, {"list", H::ListOfA}},
       {"to-a", "--files-from=$/list", "$/b.TVX"},
       "1. $/b.TVX\n2. $/a.TVX\n",
       exit_status::kOk,
       {{"a.TVX", H::FormatA}, {"b.TVX", H::FormatA}, {"list", H::ListOfA}}},
      {"NUL bytes in a list of lines are a usage error, and nothing is converted",
       {{"a.TVX", H::Old}, {"c.TVX", H::Old}},
       {"to-a", "--files-from=-"},
       "",
       exit_status::kUsage,
       {{"a.TVX", H::Old}, {"c.TVX", H::Old}},
       "$/a.TVX\0$/c.TVX\0"s},
      {"a folder given as the list is a usage error",
       {{"a.TVX", H::Old}},
       {"to-a", "--files-from=$", "$"},
       "",
       exit_status::kUsage,
       {{"a.TVX", H::Old}}},
      {"a list that cannot be read stops the run before it starts",
       {{"a.TVX", H::Old}},
       {"to-a", "--files-from=$/gone", "$"},
       "",
       exit_status::kRunError,
       {{"a.TVX", H::Old}}},
      {"entries whose names match an exclusion are passed over, folders too",
       {{"a.TVX", H::Old}, {"skip.TVX", H::Old}, {"sub/x.TVX", H::Old}, {"keep/y.TVX", H::Old}},
       {"to-a", "--exclude=sk*", "--exclude", "sub", "$"},
       "1. $/a.TVX\n2. $/keep/y.TVX\n",
       exit_status::kOk,
       {{"a.TVX", H::FormatA},
        {"skip.TVX", H::Old},
        {"sub/x.TVX", H::Old},
        {"keep/y.TVX", H::FormatA}}},
      {"a check names what it would convert, writes nothing and exits 4",
       {{"a.TVX", H::Old}, {"b.TVX", H::FormatA}},
       {"to-a", "--check", "$"},
       "1. $/a.TVX\n",
       exit_status::kWouldConvert,
       {{"a.TVX", H::Old}, {"b.TVX", H::FormatA}}},
      {"a quiet check says nothing, and exits 4 whatever else the tree holds",
       {{"a.TVX", H::Old}, {"b.TVX", H::Broken}, {"c.TVX", H::Text}},
       {"to-a", "--check", "-q", "$"},
       "",
       exit_status::kWouldConvert,
       {{"a.TVX", H::Old}, {"b.TVX", H::Broken}, {"c.TVX", H::Text}}},
      {"a check over converted sheets and files that are no sheets exits 0",
       {{"b.TVX", H::FormatA}, {"c.TVX", H::Text}},
       {"to-a", "--check", "$"},
       "$/c.TVX - файл не и.с. TALVIR\n",
       exit_status::kOk,
       {{"b.TVX", H::FormatA}, {"c.TVX", H::Text}}},
      {"a check over converted and broken sheets exits 3",
       {{"b.TVX", H::FormatA}, {"d.TVX", H::Broken}},
       {"to-a", "--check", "-q", "$"},
       "",
       exit_status::kSomeNotConverted,
       {{"b.TVX", H::FormatA}, {"d.TVX", H::Broken}}},
      {"a check with nothing to convert exits 0",
       {{"b.TVX", H::FormatA}},
       {"to-a", "--check", "--backup", "$"},
       "",
       exit_status::kOk,
       {{"b.TVX", H::FormatA}}},
  };
  // A failed ASSERT inside Check returns from Check alone, so the folder is still emptied and the
  // remaining rows still run.
  for (const Case& c : cases) {
    Check(c);
    // Each case starts from an empty folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
      std::filesystem::remove_all(entry.path());
  }
}

// A backup that cannot be made is told as such, with the sheet's path: the sheet itself was fine.
// And a link in the place of a folder of backups is not followed: the backup would land wherever
// it leads.
TEST_F(CommandLineOptionsTest, ABackupThatCannotBeMadeIsToldAndNoLinkLeadsItAway) {
  dir_.Write("s/a.TVX", test::OldSheet());
  dir_.Write("outside/keep", "x");
  ASSERT_EQ(::mkdir(dir_.Join("bk").c_str(), 0755), 0);
  // The backup of s/a.TVX belongs at bk/s/a.TVX, so the link takes the place of the very folder
  // the run needs. Followed, it would put the backup at outside/a.TVX.
  ASSERT_EQ(::symlink(dir_.Join("outside").c_str(), dir_.Join("bk/s").c_str()), 0);

  EXPECT_EQ(Job({"to-a", "--backup-dir=" + dir_.Join("bk"), dir_.Join("s")}, "", posix_),
            exit_status::kRunError);
  // The message has to name the sheet, not the path of the backup that failed. The pattern ends
  // before the reason, which is left open.
  EXPECT_THAT(err_.str(), ::testing::HasSubstr("tvxconv: " + dir_.Join("s/a.TVX") +
                                               ": its original could not be kept, so it was "
                                               "left as it was: "));
  EXPECT_EQ(test::FirstLine(dir_.Read("s/a.TVX")), test::FirstLine(test::OldSheet()));
  // The file keep is the one entry expected; a backup written through the link would make a
  // second.
  EXPECT_EQ(test::Snapshot(dir_.Join("outside")).size(), 1u) << "a backup went through the link";
}

// The backup is the original as it was: its bytes, permission bits and last-write time, whether
// it was linked or, where no link can be made, copied.
TEST_F(CommandLineOptionsTest, ABackupKeepsTheOriginalsTimesAndPermissions) {
  for (const bool linked : {true, false}) {
    SCOPED_TRACE(linked ? "linked" : "copied");
    const std::string path = dir_.Write("a.TVX", test::OldSheet());
    // The time has a nanosecond part and the mode is not the common 0644, so a copy that kept
    // whole seconds or took default permissions would differ. The state to compare with is read
    // back from disk afterwards, so it has whatever precision the file system stores.
    test::SetModeAndTime(path, 0640, timespec{1'300'000'000, 123'456'789});
    const test::FileState original = test::Snapshot(dir_.Path()).at("/a.TVX");
    test::FaultyFileSystem faulty(posix_);
    if (!linked)
      faulty.FailAlways(test::FsOp::Link, oscode::kOther);

    EXPECT_EQ(Job({"to-a", "--backup", dir_.Path()}, "", faulty), exit_status::kOk);
    const auto after = test::Snapshot(dir_.Path());
    EXPECT_EQ(after.at("/a.TVX~"), original);
    // Shows that the sheet really was converted; without this, a run that left it alone and merely
    // duplicated it would pass.
    EXPECT_NE(after.at("/a.TVX").Bytes, original.Bytes);
    struct stat backup {};
    ASSERT_EQ(::stat(dir_.Join("a.TVX~").c_str(), &backup), 0);
    // A linked backup shares its file with a.TVX until the converted sheet takes over that name. A
    // count of one shows that the two have parted and that no other name still leads to the
    // original.
    EXPECT_EQ(backup.st_nlink, 1u);
    // Frees the name for the second pass. Were it still taken, that backup would become a.TVX.~1~,
    // and the comparison would look at the first pass's file.
    std::remove(dir_.Join("a.TVX~").c_str());
  }
}

// Folders and sheet files named by paths longer than the kernel takes in one call are converted,
// as the walk converts what lies that deep below a shorter path.
TEST_F(CommandLineOptionsTest, PathsNamedLongerThanTheSystemsLimitAreConverted) {
  // 200 characters keep each name under the usual limit of 255 for a single name, so only the
  // length of the whole path is put to the test.
  const std::string step(200, 'd');
  std::string deep = dir_.Path();
  int folder = ::open(dir_.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  // Each step adds 201 characters with its slash, until the path passes Linux's limit of 4096 by a
  // wide margin. From a folder path of 20 characters, 24 steps give 4844, and the 25th ends the
  // loop at 5045.
  while (deep.size() < 5000) {
    // The tree is built relative to an open folder, because a call given the whole path would fail
    // once it grew too long. The child is opened before its parent is closed, so one descriptor at
    // a time leads the way down.
    ASSERT_EQ(::mkdirat(folder, step.c_str(), 0755), 0);
    const int next = ::openat(folder, step.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    ASSERT_GE(next, 0);
    folder = next;
    deep += "/" + step;
  }
  for (const char* name : {"a.TVX", "b.TVX"}) {
    // folder now refers to the deepest folder, and its descriptor is the way to reach it, so both
    // sheets are created before it is closed.
    const int file = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(file, 0);
    const std::string bytes = test::OldSheet();
    ASSERT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(file);
  }
  ::close(folder);

  // Converts b.TVX alone, by its own long path. a.TVX beside it stays old and is left for the next
  // run.
  EXPECT_EQ(Job({"to-a", "-q", deep + "/b.TVX"}, "", posix_), exit_status::kOk) << err_.str();
  EXPECT_EQ(out_.str(), "1. " + deep + "/b.TVX\n");
  // Now the folder is named. b.TVX is already converted and gets no line, so a.TVX takes number 1,
  // which also shows that the first run did not touch it.
  EXPECT_EQ(Job({"to-a", "-q", deep}, "", posix_), exit_status::kOk) << err_.str();
  EXPECT_EQ(out_.str(), "1. " + deep + "/a.TVX\n");
  // Through a link and back up a folder, both resolved name by name.
  ASSERT_EQ(::symlink(step.c_str(), dir_.Join("link").c_str()), 0);
  // Cuts off dir_ and the first step, leaving text that starts with the slash before the second
  // step. Put after the link, which stands for that first step, it leads to the same deepest
  // folder.
  const std::string below = deep.substr(dir_.Path().size() + 1 + step.size());
  // Proves that the path is over the system's limit, without which the runs above would show
  // nothing special. The call has to fail for the next run as well, since that run still needs
  // b.TVX.
  ASSERT_EQ(::unlinkat(AT_FDCWD, (deep + "/b.TVX").c_str(), 0), -1);  // too long for one call
  // The ".." climbs from the deepest folder to its parent, and step leads back down, so this is
  // b.TVX again. It goes back with to-old because another to-a would find it converted and print
  // no numbered line.
  EXPECT_EQ(Job({"to-old", "-q", dir_.Join("link") + below + "/../" + step + "/b.TVX"}, "", posix_),
            exit_status::kOk)
      << err_.str();
  // Only the two ends of the line are checked, so the test does not fix how the part with the link
  // and ".." is written in the protocol.
  EXPECT_THAT(out_.str(), ::testing::EndsWith(step + "/b.TVX\n"));
  EXPECT_THAT(out_.str(), ::testing::StartsWith("1. "));
  std::filesystem::remove_all(dir_.Join(step));
}

}  // namespace
}  // namespace tvx
