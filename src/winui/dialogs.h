#pragma once
// Windows only: the dialogs and message boxes the Win32 window asks the user through. The window
// holds only this interface, so a test can answer for the user; SystemDialogs are the system's.

#include <windows.h>

#include <optional>
#include <string>

#include "window/window_session.h"

namespace tvx::ui {

class Dialogs {
 public:
  using SaveAnswer = WindowSession::SaveAnswer;

  virtual ~Dialogs() = default;

  // The open dialog: any file in the folder, or a name typed that need not exist. UTF-8 with "/"
  // between the parts; nothing when cancelled.
  virtual std::optional<std::string> ChooseAnyFile(HWND owner) = 0;
  // The save dialog: a name typed without an extension gets ".txt"; an existing file is chosen
  // without a question. UTF-8 with "/" between the parts; nothing when cancelled.
  virtual std::optional<std::string> ChooseSaveFile(HWND owner) = 0;
  // A message box with an OK button and no icon. Texts are UTF-8.
  virtual void ShowMessage(HWND owner, const std::string& text) = 0;
  // An error box with a stop icon and an OK button.
  virtual void ShowError(HWND owner, const std::string& text) = 0;
  // A question with Yes and No, No the default. True for Yes.
  virtual bool AskYesNo(HWND owner, const std::string& text) = 0;
  // A question with Yes (save), No (discard) and Cancel, Yes the default.
  virtual SaveAnswer AskSaveDiscardCancel(HWND owner, const std::string& text) = 0;
};

}  // namespace tvx::ui
