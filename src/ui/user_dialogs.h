#pragma once
// The dialogs and message boxes the window asks the user through. The window holds only this
// interface, so tests answer the questions themselves.

#include <QString>
#include <optional>

#include "window/window_session.h"

namespace tvx::ui {

class UserDialogs {
 public:
  using SaveAnswer = WindowSession::SaveAnswer;

  virtual ~UserDialogs() = default;

  // An open dialog in which a folder may be chosen as well as a file, and a typed name need not
  // exist. Nothing when cancelled.
  virtual std::optional<QString> ChooseAnyFile(const QString& title, const QString& filter) = 0;
  // A save-file dialog: a name typed without an extension gets `defaultSuffix`; an existing file
  // is chosen without a question. Nothing when cancelled.
  virtual std::optional<QString> ChooseSaveFile(const QString& title, const QString& filter,
                                                const QString& defaultSuffix) = 0;
  // A message box with an OK button and no icon.
  virtual void ShowMessage(const QString& title, const QString& text) = 0;
  // An error box with a stop icon and an OK button.
  virtual void ShowError(const QString& title, const QString& text) = 0;
  // A question with Yes and No buttons, No the default and Escape. True for Yes.
  virtual bool AskYesNo(const QString& title, const QString& text) = 0;
  // A question with Save, Discard and Cancel buttons, Save the default and Cancel on Escape.
  virtual SaveAnswer AskSaveDiscardCancel(const QString& title, const QString& text) = 0;
};

}  // namespace tvx::ui
