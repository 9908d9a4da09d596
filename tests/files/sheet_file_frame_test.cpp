/*
 * Checks what both sheet loaders do around the body: open the file, compare its size with a bound,
 * tell the layout from the first line, and close it. The order shows in the statuses: a failed
 * open is kUnreadable, a file over the bound is kTooBig before anything is read, and only then can
 * the header give kNotSheetFile or kOtherLayout. Loads go through faulty_, which can make a chosen
 * call fail and counts the calls, so tests can see what was read and closed.
 */
#include "files/sheet_file_frame.h"

#include "base/os_codes.h"
#include "files/format_a.h"
#include "files/old_format.h"
#include "support/sheet_files_by_path.h"
#include "support/sheet_files_fixture.h"

namespace tvx {
namespace {

using test::FsOp;

class SheetFileFrameTest : public test::SheetFilesTest {
 protected:
  // A body after the header line that each layout reads as an empty sheet.
  static constexpr const char* kOldBody = "0 0 a,b,c,d,e,\"Arial,204,10,0,0\"\r\n";
  // Has one count where the old layout has two, because format A's diagram lines carry their own
  // element counts.
  static constexpr const char* kABody = "0,a,b,c,d,e,\"Arial,204,10,0,0\"\r\n";

  LoadStatus Old(const std::string& path) {
    Sheet sheet;
    return LoadOld(faulty_, path, measurer_, sheet);
  }
  LoadStatus A(const std::string& path) {
    Sheet sheet;
    return LoadA(faulty_, path, measurer_, sheet);
  }
};

// A line that starts with the signature is a sheet header: format A when it ends in a blank and a
// plain A, old otherwise. The comparison is by bytes, so another letter case, UTF-8 or a leading
// byte-order mark gives kNotSheetFile from both loaders.
TEST_F(SheetFileFrameTest, HeaderLineDecidesWhichLoaderReadsOn) {
  const std::string header = OldHeader();
  const std::string signature(kSignature);
  struct Case {
    std::string firstLine;
    LoadStatus old, a;
    const char* why;
  };
  const Case cases[] = {
      {"", kNotSheetFile, kNotSheetFile, "empty first line"},
      {"TALVIR", kNotSheetFile, kNotSheetFile, "shorter than the signature"},
      {"talvir * \xD1\xD5\xC5\xCC\xC0-\xD4\xC0\xC9\xCB 2007-2010", kNotSheetFile, kNotSheetFile,
       "letter case differs"},
      {"TALVIR * СХЕМА-ФАЙЛ 2007-2010", kNotSheetFile, kNotSheetFile, "UTF-8"},
      {"\xEF\xBB\xBF" + header, kNotSheetFile, kNotSheetFile, "byte-order mark"},
      {signature, kLoaded, kOtherLayout, "the bare signature"},
      {header, kLoaded, kOtherLayout, "old header line"},
      {header + " A", kOtherLayout, kLoaded, "format A header line"},
      {header + " A ", kLoaded, kOtherLayout, "blank after the marker"},
      {header + " \xC0", kLoaded, kOtherLayout, "Cyrillic A"},
      {signature + " whatever A", kOtherLayout, kLoaded, "only the ends are tested"},
      {signature + std::string(200000, 'x') + " A", kOtherLayout, kLoaded, "a long line"},
      {header + "\r A", kOtherLayout, kLoaded, "a lone CR before the marker is dropped"},
  };
  for (const Case& c : cases) {
    // The body suits the loader that is expected to read on. The other must stop at the header and
    // answer kOtherLayout, so it never meets a body it could not read.
    const bool oldReads = c.old != kOtherLayout;
    const std::string path =
        dir_.Write("h.tvx", c.firstLine + "\r\n" + (oldReads ? kOldBody : kABody));
    EXPECT_EQ(Old(path), c.old) << c.why;
    EXPECT_EQ(A(path), c.a) << c.why;
  }
  EXPECT_EQ(Old(dir_.Write("e.tvx", "")), kNotSheetFile) << "empty file";
  EXPECT_EQ(Old(dir_.Write("big.tvx", std::string(3 << 20, '\x7F'))), kNotSheetFile)
      << "megabytes without a line end";
  EXPECT_EQ(A(dir_.Join("e.tvx")), kNotSheetFile) << "empty file";
}

// A file that cannot be opened or read says nothing about its content: it is unreadable, with the
// code of the failure, and never broken.
TEST_F(SheetFileFrameTest, FilesThatCannotBeReadAreUnreadableWithTheirCode) {
  const std::string good = dir_.Write("good.tvx", OldHeader() + "\r\n" + kOldBody);
  const std::string folder = dir_.MakeFolder("folder.tvx");
  struct Case {
    std::string path;
    FsOp op;  // the call that fails, with `code`; OpenRead with 0 for none
    int code;
    int readCode;
    const char* why;
  };
  // The first two paths fail by themselves. The others use a file that loads without a fault, as
  // the check after the loop shows, so the injected code must be the cause.
  const Case cases[] = {
      {dir_.Join("missing.tvx"), FsOp::OpenRead, 0, oscode::kFileNotFound, "no such file"},
      {folder, FsOp::OpenRead, 0, oscode::kAccessDenied, "a folder"},
      {good, FsOp::OpenRead, oscode::kSharingViolation, oscode::kSharingViolation,
       "held open by another program"},
      {good, FsOp::OpenRead, oscode::kTooManyOpenFiles, oscode::kTooManyOpenFiles,
       "too many open files"},
      {good, FsOp::FileStat, oscode::kOther, oscode::kOther, "its size cannot be had"},
      {good, FsOp::Read, oscode::kOther, oscode::kOther, "the header line fails to read"},
  };
  for (const Case& c : cases) {
    using PathLoad = LoadStatus (*)(FileSystem&, const std::string&, TextMeasurer&, Sheet&,
                                    LoadDetails*, std::int64_t);
    // A function pointer carries no default arguments, so the call has to pass the details and the
    // bound itself.
    for (const PathLoad load : {PathLoad{LoadOld}, PathLoad{LoadA}}) {
      if (c.code != 0)
        faulty_.FailNth(c.op, 1, c.code);
      Sheet sheet;
      LoadDetails details;
      EXPECT_EQ(load(faulty_, c.path, measurer_, sheet, &details, kAnySize), kUnreadable) << c.why;
      // Real failures carry the platform's own numbers, so codes are compared by class here.
      EXPECT_EQ(oscode::CodeClass(details.ReadCode), c.readCode) << c.why;
      faulty_.ClearFaults();
    }
  }
  // A failing read in the body, after the header line.
  faulty_.FailNth(FsOp::Read, 2, oscode::kOther);
  Sheet sheet;
  LoadDetails details;
  // The 200000 blanks make the body too long for the first read, so a second one is needed and
  // fails. A valid body follows them, so the content gives no reason for a bad status.
  EXPECT_EQ(
      LoadOld(faulty_,
              dir_.Write("big.tvx", OldHeader() + "\r\n" + std::string(200000, ' ') + kOldBody),
              measurer_, sheet, &details),
      kUnreadable);
  EXPECT_EQ(details.ReadCode, oscode::kOther);
  faulty_.ClearFaults();
  EXPECT_EQ(Old(good), kLoaded);
  // The format's own errors stay what they are.
  LoadDetails broken;
  Sheet other;
  EXPECT_EQ(
      LoadOld(faulty_, dir_.Write("b.tvx", OldHeader() + "\r\nx y\r\n"), measurer_, other, &broken),
      kBroken);
  EXPECT_EQ(broken.ReadCode, 0);
}

// A sheet takes a few times its size in memory: a file over the bound is not read at all,
// whatever it holds.
TEST_F(SheetFileFrameTest, AFileLargerThanTheBoundIsNotRead) {
  const std::string old = OldHeader() + "\r\n" + kOldBody;
  const std::string a = AHeader() + "\r\n" + kABody;
  const auto size = [](const std::string& bytes) {
    return static_cast<std::int64_t>(bytes.size());
  };
  struct Case {
    std::string bytes;
    std::int64_t maxBytes;
    LoadStatus old, a;
    const char* why;
  };
  // The bound is inclusive and comes before any look at the content: "text\r\n" has 6 bytes, so a
  // bound of 5 gives kTooBig, not kNotSheetFile. An empty file is not over 0 and gets as far as
  // the header test.
  const Case cases[] = {
      {old, size(old), kLoaded, kOtherLayout, "old sheet at the bound"},
      {old, size(old) - 1, kTooBig, kTooBig, "old sheet one byte over"},
      {a, size(a), kOtherLayout, kLoaded, "format A sheet at the bound"},
      {a, size(a) - 1, kTooBig, kTooBig, "format A sheet one byte over"},
      {"text\r\n", 5, kTooBig, kTooBig, "no sheet file, over the bound"},
      {"", 0, kNotSheetFile, kNotSheetFile, "empty, bound 0"},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.Write("s.tvx", c.bytes);
    using Load = LoadStatus (*)(FileSystem&, const std::string&, TextMeasurer&, Sheet&,
                                LoadDetails*, std::int64_t);
    for (const auto& [load, status] :
         {std::pair<Load, LoadStatus>{LoadOld, c.old}, std::pair<Load, LoadStatus>{LoadA, c.a}}) {
      // The counters run on through all rounds, so each load is measured against the values just
      // before it.
      const int readsBefore = faulty_.Calls(FsOp::Read);
      const int closesBefore = faulty_.Calls(FsOp::Close);
      Sheet sheet;
      EXPECT_EQ(load(faulty_, path, measurer_, sheet, nullptr, c.maxBytes), status) << c.why;
      if (status == kTooBig) {
        EXPECT_EQ(faulty_.Calls(FsOp::Read), readsBefore) << c.why;
      }
      // A file refused for its size has been opened by then, so it needs its close as well.
      EXPECT_EQ(faulty_.Calls(FsOp::Close), closesBefore + 1) << c.why;
    }
  }
}

// Covers an empty line, text where a count belongs, and a record that is absent or has too few
// items.
TEST_F(SheetFileFrameTest, BadSecondLineIsBroken) {
  for (const char* line2 : {"", "x y rec", "0 0", "0 0 a,b"}) {
    EXPECT_EQ(Old(dir_.Write("o.tvx", OldHeader() + "\r\n" + line2 + "\r\n")), kBroken) << line2;
  }
  for (const char* line2 : {"", "x,a,b,c,d,e,\"Arial,204,10,0,0\"", "0,a,b"}) {
    EXPECT_EQ(A(dir_.Write("a.tvx", AHeader() + "\r\n" + line2 + "\r\n")), kBroken) << line2;
  }
}

// Running out of memory, or any fault that is not the format's, says nothing about the file: it is
// raised to the run instead of calling a good sheet broken.
TEST_F(SheetFileFrameTest, ErrorsThatAreNoVerdictOnTheFileAreRaised) {
  // A text height is asked for even when the sheet is empty, so this throws in the middle of a
  // load that would otherwise succeed.
  class FailingMeasurer final : public TextMeasurer {
   public:
    std::int32_t TextHeight(const Font&) override { throw std::bad_alloc(); }
  } failing;
  const std::string old = dir_.Write("o.tvx", OldHeader() + "\r\n" + kOldBody);
  const std::string a = dir_.Write("a.tvx", AHeader() + "\r\n" + kABody);
  Sheet sheet;
  EXPECT_THROW(LoadOld(faulty_, old, failing, sheet), std::bad_alloc);
  Sheet other;
  EXPECT_THROW(LoadA(faulty_, a, failing, other), std::bad_alloc);
}

TEST_F(SheetFileFrameTest, LoadClosesTheFileWhateverTheStatus) {
  // Each file gives the old loader another status: kLoaded, kNotSheetFile, kOtherLayout and
  // kBroken.
  const std::string paths[] = {
      dir_.Write("0.tvx", OldHeader() + "\r\n" + kOldBody),
      dir_.Write("1.tvx", "text\r\n"),
      dir_.Write("2.tvx", AHeader() + "\r\n" + kABody),
      dir_.Write("3.tvx", OldHeader() + "\r\nbroken\r\n"),
  };
  for (const std::string& path : paths)
    Old(path);
  EXPECT_EQ(faulty_.Calls(FsOp::OpenRead), 4);
  EXPECT_EQ(faulty_.Calls(FsOp::Close), 4);
}

TEST_F(SheetFileFrameTest, HeaderLayoutNamesTheLayout) {
  // Starts with the value the first call must change, so a function that left its argument alone
  // would be noticed.
  Layout layout = Layout::FormatA;
  EXPECT_TRUE(HeaderLayout(OldHeader(), layout));
  EXPECT_EQ(layout, Layout::Old);
  EXPECT_TRUE(HeaderLayout(AHeader(), layout));
  EXPECT_EQ(layout, Layout::FormatA);
  EXPECT_FALSE(HeaderLayout("TALVIR", layout));
}

}  // namespace
}  // namespace tvx
