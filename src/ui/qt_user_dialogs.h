#pragma once
// The user dialogs as Qt's file dialogs and message boxes. Each file dialog offers the name
// chosen last time when it is shown again.

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include "ui/user_dialogs.h"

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

class QtUserDialogs final : public UserDialogs {
 public:
  // The window the dialogs are modal to; may be set after the window is made.
  void SetParent(QWidget* parent) { parent_ = parent; }

  std::optional<QString> ChooseAnyFile(const QString& title, const QString& filter) override;
  std::optional<QString> ChooseSaveFile(const QString& title, const QString& filter,
                                        const QString& defaultSuffix) override;
  void ShowMessage(const QString& title, const QString& text) override;
  void ShowError(const QString& title, const QString& text) override;
  bool AskYesNo(const QString& title, const QString& text) override;
  SaveAnswer AskSaveDiscardCancel(const QString& title, const QString& text) override;

 private:
  QPointer<QWidget> parent_;
  QString lastOpened_;
  QString lastSaved_;
};

}  // namespace tvx::ui
