#pragma once
// The user dialogs as Qt's file dialogs and message boxes. The open dialog offers the name chosen
// last time when it is shown again; the save dialog the name suggested, in the folder saved to
// last.

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include "window/user_dialogs.h"

class QPushButton;

namespace tvx::ui {

// Qt's own open dialog, in which opening a folder chooses it instead of going into it: a folder
// selected in the list, typed in the name field, or, with nothing selected, the folder shown. A
// double click on a folder still goes into it, and ".." typed still goes up. The Open button
// stays enabled, since every entry names a folder to start in. A platform's native dialog could
// not be changed so, so this one never is native.
class FolderOrFileDialog final : public QFileDialog {
  Q_OBJECT

 public:
  FolderOrFileDialog(QWidget* parent, const QString& title, const QString& filter);

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPushButton* openButton_ = nullptr;
};

class QtUserDialogs final : public window::UserDialogs {
 public:
  // The window the dialogs are modal to; may be set after the window is made.
  void SetParent(QWidget* parent) { parent_ = parent; }

  std::optional<std::string> ChooseFolder(const std::string& startIn) override;
  std::optional<std::string> ChooseSaveFile(const std::string& suggestedName) override;
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  SaveAnswer AskSaveDiscardCancel(const std::string& text) override;

 private:
  QPointer<QWidget> parent_;
  QString lastOpened_;
  QString lastSaved_;
};

}  // namespace tvx::ui
