// tvxconv.exe with its protocol on a console, under wine on a virtual display (scripts/windows):
// the console must show the very lines it writes to a file, Cyrillic names included, which only
// the console path (WriteConsoleW) gets right whatever the console's code page.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace tvx {
namespace {

constexpr SHORT kColumns = 400;  // wider than any line: no line wraps
constexpr SHORT kRows = 100;

// Closes a handle when it goes.
class Owned {
 public:
  explicit Owned(HANDLE handle) : handle_(handle) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr)
      ::CloseHandle(handle_);
  }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Opened so that a child process inherits it.
HANDLE OpenInherited(const wchar_t* name, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::wstring Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return WideFromUtf8(path);
}

// tvxconv.exe with `arguments`, its standard output on `out`, its standard error discarded (the
// progress line and the summary are not the protocol). Its exit status.
DWORD RunTvxconv(const std::string& arguments, HANDLE out) {
  const Owned null(OpenInherited(L"NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null.Get();
  startup.hStdOutput = out;
  startup.hStdError = null.Get();
  // TVX_TVXCONV is a Linux path: wine finds it on the drive of the current folder.
  std::wstring command = L"\"" + Backslashed(TVX_TVXCONV) + L"\" " + WideFromUtf8(arguments);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    ADD_FAILURE() << "tvxconv.exe did not start: " << ::GetLastError();
    return 0xFFFFFFFF;
  }
  const Owned thread(process.hThread);
  const Owned child(process.hProcess);
  ::WaitForSingleObject(child.Get(), INFINITE);
  DWORD status = 0xFFFFFFFF;
  ::GetExitCodeProcess(child.Get(), &status);
  return status;
}

// The rows above the cursor, each without the blanks that fill it to the right edge.
std::vector<std::string> RowsWritten(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(console, &info))
    return {};
  std::vector<std::string> rows;
  std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
  for (SHORT y = 0; y < info.dwCursorPosition.Y; ++y) {
    DWORD got = 0;
    ::ReadConsoleOutputCharacterW(console, row.data(), static_cast<DWORD>(row.size()), COORD{0, y},
                                  &got);
    std::wstring text = row.substr(0, got);
    text.erase(text.find_last_not_of(L' ') + 1);
    rows.push_back(Utf8FromWide(text));
  }
  return rows;
}

TEST(TvxconvConsoleTest, ProtocolOnAConsoleReadsAsTheUtf8ProtocolInAFile) {
  test::TempDir dir;
  // TVX_SOURCE_DIR is a Linux path too.
  const std::string folder = dir.CopyTree(TVX_SOURCE_DIR "/examples", "примеры");
  const std::string arguments = "to-a --dry-run \"" + folder + "\"";

  const std::string file = dir.Join("protocol.txt");
  DWORD fileStatus = 0;
  {
    const Owned out(OpenInherited(Backslashed(file).c_str(), GENERIC_WRITE, CREATE_ALWAYS));
    ASSERT_NE(out.Get(), INVALID_HANDLE_VALUE);
    fileStatus = RunTvxconv(arguments, out.Get());
  }
  const std::vector<std::string> expected = test::SplitLines(test::ReadFileBytes(file), "\n");
  ASSERT_THAT(expected, ::testing::Contains(::testing::HasSubstr("примеры\\проекты\\")))
      << "the protocol names the Cyrillic folder, in UTF-8";

  // A console of the test's own, wide enough that a row is a line.
  ::FreeConsole();
  ASSERT_TRUE(::AllocConsole());
  const Owned console(OpenInherited(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING));
  ASSERT_NE(console.Get(), INVALID_HANDLE_VALUE);
  DWORD mode = 0;
  ASSERT_TRUE(::GetConsoleMode(console.Get(), &mode)) << "no console under wine";
  ASSERT_TRUE(::SetConsoleScreenBufferSize(console.Get(), COORD{kColumns, kRows}));
  EXPECT_EQ(RunTvxconv(arguments, console.Get()), fileStatus);
  EXPECT_EQ(RowsWritten(console.Get()), expected);
  ::FreeConsole();
}

}  // namespace
}  // namespace tvx
