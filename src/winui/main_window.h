#pragma once
// Windows only: the program's one window over Win32, the same window the Qt build shows. The run
// and its questions are a RunController's; this shows them.

#include <windows.h>

#include <memory>

#include "window/settings.h"
#include "window/user_dialogs.h"
#include "winui/report_dialogs.h"

namespace tvx::ui {

class Window;  // the window's state and its message handling, in main_window.cpp

// The window, made and shown; destroyed with this object if it is still open. Its messages come
// through the thread's message loop.
class MainWindow {
 public:
  // Asks the user through `dialogs` and keeps the folder of the last run in `settings` (none
  // keeps nothing). With `reports`, the window's system menu offers the page of what the last
  // run changed, saved where the user chooses and opened in the browser; none offers nothing.
  // All must outlive the window. Throws std::runtime_error when Windows refuses to make it.
  MainWindow(HINSTANCE instance, int show, window::UserDialogs& dialogs,
             window::Settings* settings = nullptr, ReportDialogs* reports = nullptr);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  HWND Hwnd() const;
  // Handles one message of the thread's queue the way the window's loop does: Tab and Shift-Tab
  // move between the controls, Enter and Space press a button.
  void Dispatch(MSG& message) const;

 private:
  std::unique_ptr<Window> window_;
};

// Makes the window with the system's dialogs, shows it and runs the message loop until it is
// closed. The exit status.
int RunMainWindow(HINSTANCE instance, int show);

}  // namespace tvx::ui
