#include "ui/qt_user_dialogs.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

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

FolderOrFileDialog::FolderOrFileDialog(QWidget* parent, const QString& title, const QString& filter)
    : QFileDialog(parent, title, QString(), filter) {
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(QFileDialog::AcceptOpen);
  // AnyFile: the user may type a name that does not exist; only its folder part is used.
  setFileMode(QFileDialog::AnyFile);
  if (auto* box = findChild<QDialogButtonBox*>()) {
    openButton_ = box->button(QDialogButtonBox::Open);
    if (openButton_ != nullptr) {
      openButton_->installEventFilter(this);
      // It starts disabled, before the filter could see it.
      openButton_->setEnabled(true);
    }
  }
}

void FolderOrFileDialog::accept() {
  const QStringList files = selectedFiles();
  const auto* name = findChild<QLineEdit*>("fileNameEdit");
  const bool up = name != nullptr && name->text() == QLatin1String("..");
  if (!up && !files.isEmpty() && QFileInfo(files.constFirst()).isDir()) {
    // QFileDialog would go into the folder; here it is the choice.
    QDialog::accept();
    return;
  }
  QFileDialog::accept();
}

bool FolderOrFileDialog::eventFilter(QObject* watched, QEvent* event) {
  // QFileDialog disables Open for the folder shown with nothing selected; undo that at once.
  if (watched == openButton_ && event->type() == QEvent::EnabledChange &&
      !openButton_->isEnabled()) {
    openButton_->setEnabled(true);
  }
  return QFileDialog::eventFilter(watched, event);
}

std::optional<QString> QtUserDialogs::ChooseAnyFile(const QString& title, const QString& filter) {
  FolderOrFileDialog dialog(parent_, title, filter);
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

bool QtUserDialogs::AskYesNo(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent_);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

UserDialogs::SaveAnswer QtUserDialogs::AskSaveDiscardCancel(const QString& title,
                                                            const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text,
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent_);
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Save:
      return SaveAnswer::Save;
    case QMessageBox::Discard:
      return SaveAnswer::Discard;
    default:
      return SaveAnswer::Cancel;
  }
}

}  // namespace tvx::ui
