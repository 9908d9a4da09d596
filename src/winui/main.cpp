// tvxtonew.exe: the window for Windows. Everything is in main_window.cpp.

#include <windows.h>

#include "winui/main_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int show) {
  return tvx::ui::RunMainWindow(instance, show);
}
