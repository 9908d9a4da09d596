#pragma once
// Windows only: the program's one window over Win32, the same window the Qt build shows. What it
// does lives in WindowSession; this shows it and asks the user with the system's dialogs.

#include <windows.h>

namespace tvx::ui {

// Makes the window, shows it and runs the message loop until it is closed. The exit status.
int RunMainWindow(HINSTANCE instance, int show);

}  // namespace tvx::ui
