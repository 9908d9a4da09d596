// The Windows platform on real files: run under wine by scripts/windows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/errors.h"
#include "base/forwarding_file_system.h"
#include "base/os_codes.h"
#include "base/paths.h"
#include "base/text_measurer.h"
#include "files/load_status.h"
#include "platform/font_measurer.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_codes.h"
#include "platform/windows/windows_file_system.h"
#include "run/folder_run.h"
#include "run/protocol_lines.h"
#include "run/protocol_sink.h"
#include "run/safe_save.h"
#include "support/file_server_file_system.h"
#include "support/run_folder.h"
#include "support/save_by_path.h"
#include "support/temp_dir.h"

namespace tvx {
namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

TEST(WindowsTimeTest, FileTimeAndTimespecAgreeExactly) {
  constexpr std::int64_t kEpoch = 116'444'736'000'000'000;
  const struct {
    std::int64_t fileTime;
    std::int64_t seconds;
    long nanoseconds;
  } cases[] = {
      {kEpoch, 0, 0},
      {kEpoch + 1, 0, 100},
      {kEpoch + 12'345'678'901, 1234, 567'890'100},
      {kEpoch - 1, -1, 999'999'900},  // before 1970: the nanoseconds stay positive
      {0, -11'644'473'600, 0},
  };
  for (const auto& c : cases) {
    const timespec time = TimespecFromFileTime(c.fileTime);
    EXPECT_EQ(time.tv_sec, c.seconds) << c.fileTime;
    EXPECT_EQ(time.tv_nsec, c.nanoseconds) << c.fileTime;
    EXPECT_EQ(FileTimeFromTimespec(time), c.fileTime);
  }
}

TEST(WideTextTest, ConvertsAndSplitsInWholeCharacters) {
  const std::string cyrillic = "проекты\\схема.TVX";
  EXPECT_EQ(Utf8FromWide(WideFromUtf8(cyrillic)), cyrillic);
  EXPECT_EQ(WideFromUtf8("я"), std::wstring(1, wchar_t{0x44F}));
  const struct {
    std::string text;
    std::size_t whole;
  } cases[] = {
      {"abc", 3},
      {"ab\xD0", 2},      // the first byte of "я" waits for the second
      {"ab\xD1\x8F", 4},  // "я" whole
      {"a\xE2\x82", 1},   // two of the three bytes of "€"
      {"a\xF0\x9F\x98\x80", 5},
      {"\x80\x80", 2},  // no character starts here: nothing to wait for
      {"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WholeUtf8Prefix(c.text), c.whole) << c.text;
}

// The system's text for a code, as FormatMessageW gives it without its line break.
std::string FormattedText(DWORD native) {
  wchar_t text[512] = {};
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, native,
                       0, text, static_cast<DWORD>(std::size(text)), nullptr);
  std::string utf8 = Utf8FromWide(std::wstring_view(text, length));
  while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' '))
    utf8.pop_back();
  return utf8;
}

// The class is what the run decides by; the Win32 code stays in the code, so the message is the
// system's own text for it, with its number.
TEST(WindowsCodesTest, NativeCodesMapToAClassAndKeepTheSystemsText) {
  const struct {
    DWORD native;
    int codeClass;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, oscode::kFileNotFound},
      {ERROR_PATH_NOT_FOUND, oscode::kPathNotFound},
      {ERROR_INVALID_NAME, oscode::kInvalidName},
      {ERROR_DIRECTORY, oscode::kPathNotFound},
      {ERROR_TOO_MANY_OPEN_FILES, oscode::kTooManyOpenFiles},
      {ERROR_ACCESS_DENIED, oscode::kAccessDenied},
      {ERROR_WRITE_PROTECT, oscode::kReadOnly},
      {ERROR_SHARING_VIOLATION, oscode::kSharingViolation},
      {ERROR_LOCK_VIOLATION, oscode::kSharingViolation},
      {ERROR_FILE_EXISTS, oscode::kFileExists},
      {ERROR_ALREADY_EXISTS, oscode::kFileExists},
      {ERROR_DISK_FULL, oscode::kDiskFull},
      {ERROR_HANDLE_DISK_FULL, oscode::kDiskFull},
      {ERROR_FILENAME_EXCED_RANGE, oscode::kNameTooLong},
      {ERROR_NOT_ENOUGH_MEMORY, oscode::kOther},
      {ERROR_CRC, oscode::kOther},
      {ERROR_NOT_SUPPORTED, oscode::kOther},
  };
  for (const auto& c : cases) {
    const int code = oscode::FromWin32(c.native);
    EXPECT_EQ(oscode::CodeClass(code), c.codeClass) << c.native;
    EXPECT_EQ(oscode::NativeOf(code), static_cast<int>(c.native));
    const std::string text = FormattedText(c.native);
    EXPECT_FALSE(text.empty()) << c.native;
    EXPECT_EQ(IoError::MessageFor(code), text + " (error " + std::to_string(c.native) + ")");
  }
  EXPECT_EQ(oscode::FromWin32(ERROR_SUCCESS), oscode::kOk);
  // A code the system has no text for still shows its number.
  EXPECT_THAT(IoError::MessageFor(oscode::FromWin32(0x3FFF0)), HasSubstr("(error 262128)"));
}

// The names the folder at `path` lists, through its handle; the code of a failure.
int ListNames(FileSystem& fs, const std::string& path, std::vector<std::string>& names) {
  names.clear();
  int code = -1;
  const std::unique_ptr<FolderHandle> folder = fs.OpenFolder(path, code);
  if (folder == nullptr)
    return code;
  std::vector<FolderEntry> entries;
  code = folder->List(entries);
  for (const FolderEntry& entry : entries)
    names.push_back(entry.Name);
  return code;
}

class WindowsFileSystemTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return dir_.Path() + "\\" + relative; }

  test::TempDir dir_;
  WindowsFileSystem fs_;
};

TEST_F(WindowsFileSystemTest, ListsCyrillicNamesAndTellsMissingFilesFromMissingFolders) {
  dir_.Write("схема.TVX", "x");
  dir_.MakeFolder("проекты");
  std::vector<std::string> names;
  ASSERT_EQ(ListNames(fs_, dir_.Path(), names), oscode::kOk);
  EXPECT_THAT(names, UnorderedElementsAre("схема.TVX", "проекты"));
  // "/" is taken as a separator too.
  ASSERT_EQ(ListNames(fs_, dir_.Path() + "/проекты/", names), oscode::kOk);
  EXPECT_TRUE(names.empty());

  FileInfo info;
  EXPECT_EQ(oscode::CodeClass(fs_.Stat(Path("нет.TVX"), info)), oscode::kFileNotFound);
  EXPECT_EQ(oscode::CodeClass(fs_.Stat(Path("нет\\x.TVX"), info)), oscode::kPathNotFound);
  EXPECT_EQ(oscode::CodeClass(ListNames(fs_, Path("нет"), names)), oscode::kFileNotFound);
  EXPECT_EQ(oscode::CodeClass(ListNames(fs_, Path("нет\\x"), names)), oscode::kPathNotFound);
  ASSERT_EQ(fs_.Stat(Path("проекты"), info), oscode::kOk);
  EXPECT_TRUE(info.IsFolder);
  ASSERT_EQ(fs_.Stat(Path("схема.TVX"), info), oscode::kOk);
  EXPECT_TRUE(info.IsRegular);
  EXPECT_EQ(info.Size, 1);
  EXPECT_EQ(info.Links, 1u);
}

TEST_F(WindowsFileSystemTest, OpensOnlyRegularFilesAndPlainNamesInAFolder) {
  dir_.Write("a.TVX", "abc");
  dir_.MakeFolder("sub");
  int code = oscode::kOk;
  EXPECT_EQ(fs_.OpenRead(Path("sub"), code), nullptr);
  EXPECT_EQ(oscode::CodeClass(code), oscode::kAccessDenied);

  auto folder = fs_.OpenFolder(dir_.Path(), code);
  ASSERT_NE(folder, nullptr) << code;
  EXPECT_EQ(folder->OpenRead("sub", code), nullptr);
  EXPECT_EQ(oscode::CodeClass(code), oscode::kAccessDenied);
  // Refused as names Windows cannot hold, not as names gone: a run says so.
  for (const char* name : {"sub\\a.TVX", "sub/a.TVX", "..", "a.TVX:stream", "", "a?.TVX"}) {
    EXPECT_EQ(folder->OpenRead(name, code), nullptr) << name;
    EXPECT_EQ(oscode::CodeClass(code), oscode::kInvalidName) << name;
  }
  auto file = folder->OpenRead("a.TVX", code);
  ASSERT_NE(file, nullptr) << code;
  char buffer[8];
  std::size_t got = 0;
  ASSERT_EQ(file->Read(buffer, sizeof buffer, got), oscode::kOk);
  EXPECT_EQ(std::string(buffer, got), "abc");
  EXPECT_EQ(file->Close(), oscode::kOk);

  EXPECT_EQ(folder->CreateNew("a.TVX", 0600, code), nullptr);
  EXPECT_EQ(oscode::CodeClass(code), oscode::kFileExists);
}

TEST_F(WindowsFileSystemTest, NewFileTakesTimesAndReadOnlyThroughItsHandle) {
  int code = oscode::kOk;
  auto folder = fs_.OpenFolder(dir_.Path(), code);
  ASSERT_NE(folder, nullptr) << code;
  auto file = folder->CreateNew("new.tmp", 0600, code);
  ASSERT_NE(file, nullptr) << code;
  ASSERT_EQ(file->Write("hello", 5), oscode::kOk);
  const timespec access{1'300'000'000, 123'456'700};
  const timespec write{1'283'299'200, 999'999'900};
  ASSERT_EQ(file->SetTimes(access, write), oscode::kOk);
  ASSERT_EQ(file->SetMode(0444), oscode::kOk);
  ASSERT_EQ(file->Sync(), oscode::kOk);
  FileInfo info;
  ASSERT_EQ(file->Stat(info), oscode::kOk);
  ASSERT_EQ(file->Close(), oscode::kOk);
  EXPECT_EQ(info.WriteTime.tv_sec, write.tv_sec);
  EXPECT_EQ(info.WriteTime.tv_nsec, write.tv_nsec);
  EXPECT_EQ(info.AccessTime.tv_sec, access.tv_sec);
  EXPECT_EQ(info.AccessTime.tv_nsec, access.tv_nsec);
  EXPECT_EQ(info.Mode, 0444u);
  FileInfo byName;
  ASSERT_EQ(folder->Stat("new.tmp", byName), oscode::kOk);
  EXPECT_EQ(byName.Inode, info.Inode);
  EXPECT_EQ(byName.Device, info.Device);
  EXPECT_EQ(byName.Size, 5);
}

TEST_F(WindowsFileSystemTest, SaveInPlaceReplacesTheOriginalAndKeepsItsTimes) {
  const std::string path = dir_.Write("проекты\\схема.TVX", "old");
  FileInfo loaded;
  ASSERT_EQ(fs_.Stat(path, loaded), oscode::kOk);
  SaveInPlace(fs_, path, loaded,
              [](FileHandle& file) { ASSERT_EQ(file.Write("new content", 11), oscode::kOk); });
  EXPECT_EQ(test::ReadFileBytes(path), "new content");
  FileInfo saved;
  ASSERT_EQ(fs_.Stat(path, saved), oscode::kOk);
  EXPECT_EQ(saved.WriteTime.tv_sec, loaded.WriteTime.tv_sec);
  EXPECT_EQ(saved.WriteTime.tv_nsec, loaded.WriteTime.tv_nsec);
  std::vector<std::string> names;
  ASSERT_EQ(ListNames(fs_, dir_.Path() + "\\проекты", names), oscode::kOk);
  EXPECT_THAT(names, UnorderedElementsAre("схема.TVX"));  // no new file left beside it
}

class Lines final : public ProtocolLineSink {
 public:
  void AppendLine(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// What Windows keeps of a file beside its bytes that a replace must not lose.
struct Kept {
  DWORD Attributes = 0;
  std::int64_t WriteTime = 0;  // FILETIME ticks
  bool operator==(const Kept&) const = default;
};

void PrintTo(const Kept& kept, std::ostream* out) {
  *out << "attributes " << std::hex << kept.Attributes << std::dec << ", written at "
       << kept.WriteTime;
}

Kept KeptOf(const std::string& path) {
  const HANDLE file = ::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  FILE_BASIC_INFO basic{};
  const bool got = file != INVALID_HANDLE_VALUE &&
                   ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
  if (file != INVALID_HANDLE_VALUE)
    ::CloseHandle(file);
  if (!got)
    throw std::runtime_error("cannot read the attributes of " + path);
  return {basic.FileAttributes, static_cast<std::int64_t>(basic.LastWriteTime.QuadPart)};
}

void GiveAttributes(const std::string& path, DWORD attributes, std::int64_t writeTime) {
  const HANDLE file = ::CreateFileW(WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  FILE_BASIC_INFO basic{};
  basic.LastWriteTime.QuadPart = writeTime;
  basic.FileAttributes = attributes;
  const bool set = file != INVALID_HANDLE_VALUE &&
                   ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
  if (file != INVALID_HANDLE_VALUE)
    ::CloseHandle(file);
  if (!set)
    throw std::runtime_error("cannot set the attributes of " + path);
}

void MakeReadOnly(const std::string& path, std::int64_t writeTime) {
  GiveAttributes(path, FILE_ATTRIBUTE_READONLY, writeTime);
}

std::string OldSheet() {
  return std::string(kHeaderLiteral) +
         "\r\n1 1 \xC8\xEC\xFF,,,,01.09.2010,\"\"\"MS Sans Serif\"\",1,8,0,0\"\r\n"
         "0 1 a,b,c,\r\n0 10 20 0 0 0 0 0 -1 -1 -1 0 ,,,,,,,\r\n";
}

// 2010-09-01 03:34:56.7890123 UTC: an odd number of 100 ns ticks.
constexpr std::int64_t kOddWriteTime = 129'277'856'967'890'123;

TEST_F(WindowsFileSystemTest, ReadOnlySheetIsConvertedAndStaysReadOnlyWithItsWriteTime) {
  const std::string path = dir_.Write("схемы\\a.TVX", OldSheet());
  MakeReadOnly(path, kOddWriteTime);
  const Kept before = KeptOf(path);
  ASSERT_NE(before.Attributes & FILE_ATTRIBUTE_READONLY, 0u);
  FixedTextMeasurer measurer(13);
  Lines protocol;
  RunEnv env{fs_, measurer, protocol};
  const RunSummary summary = RunFolder(Direction::ToA, Path("схемы"), env).Summary;

  EXPECT_EQ(summary.Converted, 1);
  EXPECT_THAT(protocol.lines, ::testing::ElementsAre("1. " + Path("схемы\\a.TVX")));
  const std::string bytes = test::ReadFileBytes(path);
  EXPECT_EQ(bytes.substr(0, bytes.find("\r\n")), std::string(kHeaderLiteral) + " A");
  EXPECT_EQ(KeptOf(path), before);
  std::vector<std::string> names;
  ASSERT_EQ(ListNames(fs_, Path("схемы"), names), oscode::kOk);
  EXPECT_THAT(names, UnorderedElementsAre("a.TVX"));
}

// Hidden, system, archive and not-indexed stay as the original had them (wine keeps hidden and
// system; what it keeps of the others, as read before the run, stays too).
TEST_F(WindowsFileSystemTest, ConvertedSheetKeepsItsHiddenSystemAndOtherAttributes) {
  const DWORD cases[] = {
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE,
      FILE_ATTRIBUTE_SYSTEM,
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY,
      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
      FILE_ATTRIBUTE_NORMAL,
  };
  FixedTextMeasurer measurer(13);
  for (const DWORD attributes : cases) {
    SCOPED_TRACE(attributes);
    const std::string folder = "атрибуты " + std::to_string(attributes);
    const std::string path = dir_.Write(folder + "\\a.TVX", OldSheet());
    GiveAttributes(path, attributes, kOddWriteTime);
    const Kept before = KeptOf(path);
    Lines protocol;
    RunEnv env{fs_, measurer, protocol};
    EXPECT_EQ(RunFolder(Direction::ToA, Path(folder), env).Summary.Converted, 1);
    EXPECT_NE(test::ReadFileBytes(path), OldSheet());
    EXPECT_EQ(KeptOf(path), before);
  }
}

// The save goes on with the handle the load read through, which remembers the sheet writable:
// a sheet made read-only after its load, before the save puts the new file in place, is left
// alone as changed (the attribute moves its change time), read-only and with its content.
TEST_F(WindowsFileSystemTest, SheetMadeReadOnlyAfterItsLoadIsLeftAloneAsItIs) {
  class ReadOnlyBeforeSave final : public ForwardingFileSystem {
   public:
    ReadOnlyBeforeSave(FileSystem& inner, std::string sheet)
        : ForwardingFileSystem(inner), sheet_(std::move(sheet)) {}
    std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override {
      auto real = Inner().OpenFolder(path, code);
      return real ? std::make_unique<Folder>(std::move(real), sheet_) : nullptr;
    }

   private:
    class Folder final : public ForwardingFolderHandle {
     public:
      Folder(std::unique_ptr<FolderHandle> inner, const std::string& sheet)
          : ForwardingFolderHandle(std::move(inner)), sheet_(sheet) {}
      std::unique_ptr<FileHandle> CreateNew(const std::string& name, std::uint32_t mode,
                                            int& code) override {
        EXPECT_TRUE(::SetFileAttributesW(WidePath(sheet_).c_str(), FILE_ATTRIBUTE_READONLY));
        return ForwardingFolderHandle::CreateNew(name, mode, code);
      }

     private:
      const std::string& sheet_;
    };
    std::string sheet_;
  };

  const std::string path = dir_.Write("a.TVX", OldSheet());
  ReadOnlyBeforeSave meddling(fs_, path);
  FixedTextMeasurer measurer(13);
  Lines protocol;
  RunEnv env{meddling, measurer, protocol};
  const RunSummary summary = RunFolder(Direction::ToA, dir_.Path(), env).Summary;

  EXPECT_EQ(summary.Converted, 0);
  EXPECT_EQ(summary.LeftAlone, 1);
  EXPECT_THAT(protocol.lines,
              ::testing::ElementsAre(Path("a.TVX") + std::string(kChangedDuringRunText)));
  EXPECT_EQ(test::ReadFileBytes(path), OldSheet());
  EXPECT_NE(KeptOf(path).Attributes & FILE_ATTRIBUTE_READONLY, 0u);
  std::vector<std::string> names;
  ASSERT_EQ(ListNames(fs_, dir_.Path(), names), oscode::kOk);
  EXPECT_THAT(names, UnorderedElementsAre("a.TVX"));
}

// Someone holds the new file open without sharing (a virus scanner, say) when the save would put
// it in place: the replace fails, and the read-only original must come out of it as it was.
TEST_F(WindowsFileSystemTest, FailedReplaceLeavesTheReadOnlyOriginalAsItWas) {
  class HoldingNewFiles final : public ForwardingFileSystem {
   public:
    using ForwardingFileSystem::ForwardingFileSystem;
    std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override {
      auto real = Inner().OpenFolder(path, code);
      return real ? std::make_unique<Folder>(std::move(real), path) : nullptr;
    }

   private:
    class Folder final : public ForwardingFolderHandle {
     public:
      Folder(std::unique_ptr<FolderHandle> inner, std::string path)
          : ForwardingFolderHandle(std::move(inner)), path_(std::move(path)) {}
      int Replace(const std::string& from, const std::string& to, FileHandle& replaced) override {
        const HANDLE held = ::CreateFileW(WidePath(path_ + "\\" + from).c_str(), GENERIC_READ, 0,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(held, INVALID_HANDLE_VALUE) << from;
        const int code = ForwardingFolderHandle::Replace(from, to, replaced);
        ::CloseHandle(held);
        return code;
      }

     private:
      std::string path_;
    };
  };

  const std::string path = dir_.Write("a.TVX", "old");
  MakeReadOnly(path, kOddWriteTime);
  const Kept before = KeptOf(path);
  FileInfo loaded;
  ASSERT_EQ(fs_.Stat(path, loaded), oscode::kOk);
  HoldingNewFiles holding(fs_);
  try {
    SaveInPlace(holding, path, loaded,
                [](FileHandle& file) { ASSERT_EQ(file.Write("new", 3), oscode::kOk); });
    FAIL() << "saved";
  } catch (const LeftAloneError& e) {
    // Held by another program: left alone, as a sheet held open is.
    EXPECT_EQ(e.Why(), LeftAloneError::Reason::InUse);
  }
  EXPECT_EQ(test::ReadFileBytes(path), "old");
  EXPECT_EQ(KeptOf(path), before);
  std::vector<std::string> names;
  ASSERT_EQ(ListNames(fs_, dir_.Path(), names), oscode::kOk);
  EXPECT_THAT(names, UnorderedElementsAre("a.TVX"));  // the read-only new file removed too
}

// Every path shown names its folders with "\\" alone, whatever the user typed between them.
TEST_F(WindowsFileSystemTest, RunShowsPathsWithBackslashWhateverSeparatorTheUserGave) {
  dir_.Write("дерево/ветка/notes.TVX", "not a sheet at all\r\n");
  std::string forward = dir_.Path();
  std::replace(forward.begin(), forward.end(), '\\', '/');
  FixedTextMeasurer measurer(13);
  for (const std::string& start :
       {forward + "/дерево", dir_.Path() + "/дерево/", dir_.Path() + "\\дерево\\"}) {
    Lines protocol;
    RunEnv env{fs_, measurer, protocol};
    env.Options.DryRun = true;
    RunFolder(Direction::ToA, start, env);
    EXPECT_THAT(protocol.lines,
                ::testing::ElementsAre(Path("дерево\\ветка\\notes.TVX") + kNotSheetFileText))
        << start;
  }
}

// The sheet as another program holds it open: how the run treats it, nothing lost either way.
struct Holder {
  const char* Name;
  DWORD Sharing;
  bool Converted = false;  // the held sheet: the holder lets it be replaced
};

// A handle another program keeps on the file while the run works.
class HeldOpen {
 public:
  HeldOpen(const std::string& path, DWORD sharing)
      : handle_(::CreateFileW(WidePath(path).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                              0, nullptr)) {}
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  ~HeldOpen() {
    if (Held())
      ::CloseHandle(handle_);
  }
  bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Held without any sharing the sheet cannot even be read; held with read sharing only it is read
// and converted, but cannot be replaced. Either way it is named as in use, left as it was and
// counted, and the run goes on to the next sheet.
TEST_F(WindowsFileSystemTest, SheetHeldOpenByAnotherProgramIsNamedInUseAndTheRunGoesOn) {
  const Holder holders[] = {
      {"no sharing", 0},
      {"read sharing", FILE_SHARE_READ},
      {"every sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
  };
  FixedTextMeasurer measurer(13);
  for (const Holder& holder : holders) {
    SCOPED_TRACE(holder.Name);
    const std::string folder = std::string("занят ") + std::to_string(holder.Sharing);
    dir_.Write(folder + "\\held.TVX", OldSheet());
    dir_.Write(folder + "\\free.TVX", OldSheet());
    const std::string held = Path(folder + "\\held.TVX");
    const std::string free = Path(folder + "\\free.TVX");
    Lines protocol;
    RunResult result;
    {
      const HeldOpen open(held, holder.Sharing);
      ASSERT_TRUE(open.Held());
      RunEnv env{fs_, measurer, protocol};
      result = RunFolder(Direction::ToA, Path(folder), env);
    }
    EXPECT_FALSE(result.Failure) << result.Failure->Message;
    EXPECT_NE(test::ReadFileBytes(free), OldSheet());
    if (holder.Converted) {
      EXPECT_EQ(result.Summary.Converted, 2);
      EXPECT_NE(test::ReadFileBytes(held), OldSheet());
    } else {
      EXPECT_EQ(result.Summary.Converted, 1);
      EXPECT_EQ(result.Summary.LeftAlone, 1);
      EXPECT_THAT(protocol.lines, ::testing::UnorderedElementsAre(held + kInUseText, "1. " + free));
      EXPECT_EQ(test::ReadFileBytes(held), OldSheet());
    }
    // Nothing of the replace is left beside them: no "rf*.tmp" of ReplaceFileW's, empty or
    // holding the original, and no original kept aside under a name of ours.
    std::vector<std::string> names;
    ASSERT_EQ(ListNames(fs_, Path(folder), names), oscode::kOk);
    EXPECT_THAT(names, UnorderedElementsAre("held.TVX", "free.TVX"));
  }
}

TEST(WidePathTest, GivesTheLongFormWithEveryNameAsWritten) {
  const struct {
    const char* path;
    const wchar_t* wide;
  } cases[] = {
      {"C:\\a\\.\\b\\..\\c ", L"\\\\?\\C:\\a\\c "},  // the trailing space stays
      {"C:/a/CON.TVX", L"\\\\?\\C:\\a\\CON.TVX"},    // a file, not the console
      {"C:\\a\\b.\\", L"\\\\?\\C:\\a\\b."},
      {"C:\\..\\a", L"\\\\?\\C:\\a"},  // no climbing above the root
      {"C:\\", L"\\\\?\\C:\\"},
      {"\\\\server\\share\\x\\..\\y", L"\\\\?\\UNC\\server\\share\\y"},
      // A share's and a drive's root, however written, is the root folder.
      {"\\\\server\\share", L"\\\\?\\UNC\\server\\share\\"},
      {"//server/share/", L"\\\\?\\UNC\\server\\share\\"},
      {"C:/", L"\\\\?\\C:\\"},
      {"\\\\?\\C:", L"\\\\?\\C:\\"},
      {"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},  // taken literally, as given
  };
  for (const auto& c : cases)
    EXPECT_EQ(WidePath(c.path), c.wide) << c.path;

  // A relative path joins the current folder's.
  wchar_t current[MAX_PATH];
  ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, current), 0u);
  std::wstring expected = L"\\\\?\\" + std::wstring(current);
  if (!expected.ends_with(L'\\'))
    expected += L'\\';
  EXPECT_EQ(WidePath("x\\nul.tvx"), expected + L"x\\nul.tvx");
}

// Creates the file or folder under exactly this name, through the long form; false if the file
// system will not have it.
bool CreateLiterally(const std::string& path, bool folder, const std::string& bytes = "") {
  const std::wstring wide = WidePath(path);
  if (folder)
    return ::CreateDirectoryW(wide.c_str(), nullptr) != 0 ||
           ::GetLastError() == ERROR_ALREADY_EXISTS;
  const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  const bool wrote =
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  ::CloseHandle(file);
  return wrote;
}

std::string ReadLiterally(const std::string& path) {
  const HANDLE file = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return "(cannot be opened)";
  std::string bytes(64 * 1024, '\0');
  DWORD got = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  ::CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

// Names that plain Windows paths change: a device's name, with or without an extension, opens the
// device, and a trailing space is dropped (a trailing dot too, but the walk enters no folder with
// a dot in its name on any platform, and a sheet's name ends in ".TVX"). Each must still be the
// file it names, below as well as in such a folder. Wine 8 creates every one of them through the
// long form, as Windows does; wine's final path of a folder drops its trailing space, Windows'
// keeps it.
TEST_F(WindowsFileSystemTest, NamesWindowsTreatsSpeciallyAreTheFilesTheyName) {
  const struct {
    const char* folder;  // "" for the start folder
    const char* sheet;
  } sheets[] = {
      {"", "CON.TVX"},
      {"", "NUL.tvx"},
      {"", "aux.TVX"},
      {"", "com1.tvx"},
      {"", "lpt9.TVX"},
      {"пробел ", "a.TVX"},
      {"два пробела  ", "CON.TVX"},
      {"пробел \\ниже ", "b.TVX"},
  };
  const std::string start = dir_.MakeFolder("особые");
  // A plain file named like the console is no sheet, and stays as it is.
  ASSERT_TRUE(CreateLiterally(Path("особые\\con"), false, "plain"));
  std::vector<std::string> paths;
  for (const auto& sheet : sheets) {
    std::string folder = Path("особые");
    if (*sheet.folder != '\0') {
      folder += "\\" + std::string(sheet.folder);
      ASSERT_TRUE(CreateLiterally(folder, true)) << folder;
    }
    paths.push_back(folder + "\\" + sheet.sheet);
    ASSERT_TRUE(CreateLiterally(paths.back(), false, OldSheet())) << paths.back();
  }
  FixedTextMeasurer measurer(13);
  Lines protocol;
  RunEnv env{fs_, measurer, protocol};
  const RunResult result = RunFolder(Direction::ToA, start, env);
  EXPECT_FALSE(result.Failure) << result.Failure->Path << ": " << result.Failure->Message;
  EXPECT_EQ(result.Summary.Converted, static_cast<std::int64_t>(paths.size()));
  EXPECT_EQ(result.Summary.NotEntered, 0);
  for (const std::string& path : paths) {
    EXPECT_THAT(protocol.lines, ::testing::Contains(::testing::EndsWith(". " + path)));
    const std::string bytes = ReadLiterally(path);
    EXPECT_EQ(bytes.substr(0, bytes.find("\r\n")), std::string(kHeaderLiteral) + " A") << path;
  }
  EXPECT_EQ(ReadLiterally(Path("особые\\con")), "plain");

  // The temporary folder's removal goes by plain paths: these names go first, by their own.
  for (const std::string& path : paths)
    ::DeleteFileW(WidePath(path).c_str());
  ::DeleteFileW(WidePath(Path("особые\\con")).c_str());
  for (auto sheet = std::rbegin(sheets); sheet != std::rend(sheets); ++sheet) {
    if (*sheet->folder != '\0')
      ::RemoveDirectoryW(WidePath(Path("особые\\" + std::string(sheet->folder))).c_str());
  }
}

// A folder on the local disk tells its volume local and names its file system, through its
// handle.
TEST_F(WindowsFileSystemTest, AFolderOnTheDiskTellsItsVolumeLocal) {
  int code = oscode::kOk;
  const auto folder = fs_.OpenFolder(dir_.MakeFolder("volume"), code);
  ASSERT_NE(folder, nullptr) << code;
  VolumeInfo volume;
  ASSERT_EQ(folder->AskVolume(volume), oscode::kOk);
  EXPECT_FALSE(volume.Remote);
  EXPECT_FALSE(volume.Kind.empty());
}

// A sheet at any length of path, around the plain form's limit of 260 characters and far beyond
// it, in a run on a disk and in one on a file server, which widens. Wine takes plain paths of up
// to 259 characters where Windows stops at 259 with the terminating zero counted, so the test
// checks the lengths on both sides of it.
TEST_F(WindowsFileSystemTest, SheetsAreReachedAtAnyLengthOfPath) {
  test::FileServerFileSystem server(fs_);
  // Start folders of one length, so that their paths are as long. A narrow run after a widened
  // one in the same process, too: that order once met "access denied" under wine.
  for (const std::string top : {"disk", "wide", "next"}) {
    SCOPED_TRACE(top);
    FileSystem& files = top == "wide" ? static_cast<FileSystem&>(server) : fs_;
    const std::string start = dir_.MakeFolder(top);
    std::vector<std::string> paths;
    std::vector<std::string> made;  // folders, outer first
    // In characters, as Windows counts them.
    const std::size_t base = WideFromUtf8(Path(top + "\\")).size();
    for (const std::size_t length : {255u, 259u, 260u, 261u, 262u, 300u, 400u}) {
      // Folders of at most 200 characters whose names fill the length, then "\a.TVX".
      std::size_t left = length - base - 6;
      std::string folder = Path(top);
      for (char letter = 'a'; left > 0; ++letter) {
        const std::size_t name = std::min<std::size_t>(left, 200);
        folder.push_back('\\');
        folder.append(name, letter);
        made.push_back(folder);
        ASSERT_TRUE(CreateLiterally(folder, true)) << folder.size();
        left -= name;
        if (left > 0)
          --left;  // the separator before the next name
      }
      paths.push_back(folder + "\\a.TVX");
      ASSERT_EQ(WideFromUtf8(paths.back()).size(), length);
      ASSERT_TRUE(CreateLiterally(paths.back(), false, OldSheet())) << length;
    }
    FixedTextMeasurer measurer(13);
    Lines protocol;
    RunEnv env{files, measurer, protocol};
    const RunResult result = RunFolder(Direction::ToA, start, env);
    EXPECT_FALSE(result.Failure) << result.Failure->Path << ": " << result.Failure->Message;
    EXPECT_EQ(result.Summary.Converted, static_cast<std::int64_t>(paths.size()));
    for (const std::string& path : paths) {
      const std::string bytes = ReadLiterally(path);
      EXPECT_EQ(bytes.substr(0, bytes.find("\r\n")), std::string(kHeaderLiteral) + " A") << path;
    }
    EXPECT_EQ(server.Open(), 0) << "files or folders left open";
    if (top == "wide") {
      EXPECT_GT(server.OpeningThreads(), env.Options.Threads) << "the run did not widen";
    }
    // The temporary folder's removal goes by plain paths: these go first, through the long form.
    for (const std::string& path : paths)
      ::DeleteFileW(WidePath(path).c_str());
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
      ::RemoveDirectoryW(WidePath(*folder).c_str());
  }
}

// A file is put in place of an original still held open, as a run holds it, at every length of
// path around the plain form's limit, and nothing appears outside its folder meanwhile. Wine's
// ReplaceFileW moves the replaced file aside under a temporary name made in buffers of the plain
// form's size: a little past 250 characters that name runs on into whatever lies beyond its
// buffer, and further on it is made in a folder higher up.
TEST_F(WindowsFileSystemTest, AFileIsReplacedInItsFolderAtEveryLengthOfPathAroundThePlainLimit) {
  // In characters of the long form, as the calls take it, up to the separator after the
  // temporary folder.
  const std::size_t base = WidePath(Path("x")).size() - 1;
  for (std::size_t length = 240; length <= 272; ++length) {
    SCOPED_TRACE(length);
    // The folder's name fills the length, then "\a.TVX".
    const std::string name(length - base - 6, 'f');
    const std::string folderPath = Path(name);
    ASSERT_TRUE(CreateLiterally(folderPath, true));
    const std::string path = folderPath + "\\a.TVX";
    ASSERT_EQ(WidePath(path).size(), length);
    ASSERT_TRUE(CreateLiterally(path, false, "old"));
    int code = -1;
    std::unique_ptr<FolderHandle> folder = fs_.OpenFolder(folderPath, code);
    ASSERT_NE(folder, nullptr) << code;
    std::unique_ptr<FileHandle> original = folder->OpenRead("a.TVX", code);
    ASSERT_NE(original, nullptr) << code;
    {
      const std::unique_ptr<FileHandle> made = folder->CreateNew(".a.TVX.new", 0666, code);
      ASSERT_NE(made, nullptr) << code;
      ASSERT_EQ(made->Write("new", 3), oscode::kOk);
    }
    EXPECT_EQ(folder->Replace(".a.TVX.new", "a.TVX", *original), oscode::kOk);
    std::vector<std::string> names;
    ASSERT_EQ(ListNames(fs_, dir_.Path(), names), oscode::kOk);
    EXPECT_THAT(names, UnorderedElementsAre(name)) << "beside the sheet's folder";
    original.reset();
    EXPECT_EQ(ReadLiterally(path), "new");
    ASSERT_EQ(ListNames(fs_, folderPath, names), oscode::kOk);
    EXPECT_THAT(names, UnorderedElementsAre("a.TVX")) << "in the sheet's folder";
    // The temporary folder's removal goes by plain paths: these go first, through the long form,
    // once the folder's handle, which keeps it, is closed.
    folder.reset();
    for (const std::string& left : names)
      ::DeleteFileW(WidePath(folderPath + "\\" + left).c_str());
    ASSERT_TRUE(::RemoveDirectoryW(WidePath(folderPath).c_str()));
  }
}

// Needs the prefix scripts/windows makes: wine's fonts, and the Liberation families for the
// Windows faces.
TEST(GdiMeasurerTest, MeasuresCellHeightsAsTheLinuxBuildDoes) {
  FontMeasurer measurer;
  const struct {
    const char* name;
    std::uint8_t charset;
    std::int32_t height;
    std::uint8_t style;
    std::int32_t cell;
  } cases[] = {
      {"Times New Roman", 204, -13, Font::kBold, 15},
      {"Arial", 204, 17, 0, 17},
      {"Courier New", 204, -13, 0, 15},
      {"MS Sans Serif", 204, -11, 0, 13},
  };
  for (const auto& c : cases) {
    Font font;
    font.Name = c.name;
    font.Charset = c.charset;
    font.Height = c.height;
    font.Style = c.style;
    EXPECT_EQ(measurer.TextHeight(font), c.cell) << c.name;
    EXPECT_EQ(measurer.Describe(font).File, "(GDI)");
  }
}

}  // namespace
}  // namespace tvx
