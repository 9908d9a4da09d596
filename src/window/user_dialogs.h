#pragma once
// The dialogs and message boxes a window asks the user through, titled with the program's name.
// The windows and the RunController hold only this interface, so tests answer for the user; each
// front end implements it with its toolkit's own dialogs. Texts are UTF-8.

#include <optional>
#include <string>

#include "window/window_session.h"

namespace tvx::window {

class UserDialogs {
 public:
  using SaveAnswer = WindowSession::SaveAnswer;

  virtual ~UserDialogs() = default;

  // The open dialog behind a conversion button: a folder, any file in it, or a name typed that
  // need not exist. It starts in `startIn` unless that is empty. The name as the file system
  // takes it, "/" between the parts; nothing when cancelled.
  virtual std::optional<std::string> ChooseFolder(const std::string& startIn) = 0;
  // The save dialog, offering `suggestedName`: a name typed without an extension gets ".txt", and
  // choosing an existing file asks first whether to replace it. Nothing when cancelled.
  virtual std::optional<std::string> ChooseSaveFile(const std::string& suggestedName) = 0;
  // A message box with an OK button and no icon.
  virtual void ShowMessage(const std::string& text) = 0;
  // An error box with a stop icon and an OK button.
  virtual void ShowError(const std::string& text) = 0;
  // A question with Yes and No, No the default and Escape. True for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  // A question with Save (Yes), Discard (No) and Cancel, Save the default, Cancel on Escape.
  virtual SaveAnswer AskSaveDiscardCancel(const std::string& text) = 0;
};

}  // namespace tvx::window
