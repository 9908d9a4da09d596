#pragma once
// The user dialogs as Qt's file dialogs and message boxes. The open dialog offers the name chosen
// last time when it is shown again; the save dialog the name suggested, in the folder saved to
// last.

#include <QFileDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/file_system.h"

#include "window/user_dialogs.h"

class QMessageBox;
class QPushButton;

namespace tvx::ui {

// Qt's own open dialog, in which opening a folder chooses it instead of going into it: a folder
// selected in the list, typed in the name field, or, with nothing selected, the folder shown. A
// double click on a folder still goes into it, and ".." typed still goes up. The Open button
// stays enabled, since every entry names a folder to start in. A platform's native dialog could
// not be changed so, so this one never is native. Qt hides folders whose names are not UTF-8; its
// "folder tree" button opens a FolderTreeDialog that shows them, over the file system `files`
// gives.
class FolderOrFileDialog final : public QFileDialog {
  Q_OBJECT

 public:
  using FileSystemMaker = std::function<std::unique_ptr<FileSystem>()>;

  FolderOrFileDialog(QWidget* parent, const QString& title, const QString& filter,
                     FileSystemMaker files);

  void accept() override;

  // The folder chosen in the folder tree, as the file system takes it; nothing when the choice
  // was made in this dialog itself.
  const std::optional<std::string>& TreeChoice() const { return treeChoice_; }
  // Shows the folder tree, opened at the folder this dialog shows; a folder chosen there is this
  // dialog's choice.
  void ChooseInTree();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPushButton* openButton_ = nullptr;
  FileSystemMaker files_;
  std::optional<std::string> treeChoice_;
};

class QtUserDialogs final : public window::UserDialogs {
 public:
  // `files` gives the file system the folder tree lists; none gives the machine's own.
  explicit QtUserDialogs(FolderOrFileDialog::FileSystemMaker files = nullptr);

  // The window the dialogs are modal to; may be set after the window is made.
  void SetParent(QWidget* parent) { parent_ = parent; }
  // Message boxes and questions open below `widget` (the window's summary) where the screen has
  // room for them there, so that they do not cover what it says.
  void SetKeepVisible(QWidget* widget) { keepVisible_ = widget; }

  std::optional<std::string> ChooseFolder(const std::string& startIn) override;
  std::optional<std::string> ChooseSaveFile(const std::string& suggestedName) override;
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  SaveAnswer AskSaveDiscardCancel(const std::string& text) override;
  // Its text follows the count while it is open.
  bool AskToConvert(const std::function<std::string()>& question) override;
  SaveEncoding AskSaveEncoding(const std::string& text) override;
  void CloseRunQuestion() override;

 private:
  FolderOrFileDialog::FileSystemMaker files_;
  // Shows `box` modal, below keepVisible_ where there is room; returns what exec returns.
  int Exec(QMessageBox& box);

  QPointer<QWidget> parent_;
  QPointer<QWidget> keepVisible_;
  QString lastOpened_;
  // The question whether to stop the run, while it is open.
  QPointer<QMessageBox> runQuestion_;
  QString lastSaved_;
};

}  // namespace tvx::ui
