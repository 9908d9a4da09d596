#include "ui/qt_user_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace tvx::ui {

namespace {

std::optional<QString> Ask(QFileDialog& dialog, QString& last) {
  if (!last.isEmpty())
    dialog.selectFile(last);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  last = dialog.selectedFiles().constFirst();
  return last;
}

}  // namespace

std::optional<QString> QtUserDialogs::ChooseAnyFile(const QString& title, const QString& filter) {
  QFileDialog dialog(parent_, title, QString(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // AnyFile: the user may type a name that does not exist; only its folder part is used.
  dialog.setFileMode(QFileDialog::AnyFile);
  return Ask(dialog, lastOpened_);
}

std::optional<QString> QtUserDialogs::ChooseSaveFile(const QString& title, const QString& filter,
                                                     const QString& defaultSuffix) {
  QFileDialog dialog(parent_, title, QString(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(defaultSuffix);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  return Ask(dialog, lastSaved_);
}

void QtUserDialogs::ShowMessage(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent_);
  box.exec();
}

void QtUserDialogs::ShowError(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent_);
  box.exec();
}

}  // namespace tvx::ui
