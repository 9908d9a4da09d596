#pragma once
// The dialogs and message boxes a window asks the user through, titled with the program's name.
// The windows and the RunController hold only this interface, so tests answer for the user; each
// front end implements it with its toolkit's own dialogs. Texts are UTF-8.

#include <functional>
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

  // The question before a run, once its folder is chosen: Convert and Cancel, Cancel the default
  // and Escape. `question` gives its text anew while the box is open, since the count of the
  // files goes on meanwhile. True to convert. A front end that does not ask yet converts at once.
  virtual bool AskToConvert(const std::function<std::string()>& question) {
    static_cast<void>(question);
    return true;
  }

  enum class SaveEncoding { Utf8WithBom, CodePage1251, Cancel };
  // Before a protocol is saved whose names code page 1251 cannot hold: save it in UTF-8 with a
  // byte-order mark (the default), in code page 1251 with "?" in their place, or not at all. By
  // default asked as Yes (UTF-8), No (1251) and Cancel.
  virtual SaveEncoding AskSaveEncoding(const std::string& text) {
    switch (AskSaveDiscardCancel(text + "\n\nДа: UTF-8 с BOM. Нет: кодировка 1251 с \"?\".")) {
      case SaveAnswer::Save:
        return SaveEncoding::Utf8WithBom;
      case SaveAnswer::Discard:
        return SaveEncoding::CodePage1251;
      case SaveAnswer::Cancel:
        break;
    }
    return SaveEncoding::Cancel;
  }

  // The run that an open question asked about (whether to stop it) has ended: the box closes
  // itself, and the asking call returns as if answered No. A front end whose boxes cannot be
  // closed so leaves it open.
  virtual void CloseRunQuestion() {}
};

}  // namespace tvx::window
