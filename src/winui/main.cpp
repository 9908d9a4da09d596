// tvxtonew.exe: the window for Windows. Everything is in main_window.cpp, but --help and
// --version, which print instead of opening the window.

#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string>

#include "tvx_version.h"
#include "winui/main_window.h"

namespace {

constexpr const char* kHelp =
    "Usage: tvxtonew [--help | --version]\r\n"
    "\r\n"
    "Opens the TvxToNew window, which converts every .TVX sheet file in a folder and\r\n"
    "all folders below it to format A or back, in place, and shows the protocol.\r\n"
    "tvxconv.exe does the same from the command line.\r\n"
    "\r\n"
    "  -h, --help     print this text\r\n"
    "  -V, --version  print the version\r\n";

// The text the command line asks for instead of the window; empty when it asks for the window.
std::string PrintedInstead() {
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (args == nullptr)
    return {};
  std::string text;
  for (int i = 1; i < count && text.empty(); ++i) {
    if (std::wcscmp(args[i], L"--help") == 0 || std::wcscmp(args[i], L"-h") == 0)
      text = kHelp;
    else if (std::wcscmp(args[i], L"--version") == 0 || std::wcscmp(args[i], L"-V") == 0)
      text = "tvxtonew " TVX_VERSION_STRING "\r\n";
  }
  ::LocalFree(args);
  return text;
}

// A window program has no console of its own: the text goes to a redirected standard output,
// or else to the console of the program that started it, if any.
bool Print(const std::string& text) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS))
    out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  return ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int show) {
  if (const std::string text = PrintedInstead(); !text.empty())
    return Print(text) ? 0 : 1;
  return tvx::ui::RunMainWindow(instance, show);
}
