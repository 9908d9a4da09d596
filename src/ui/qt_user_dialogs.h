#pragma once
// The user dialogs as Qt's file dialogs and message boxes. Each file dialog offers the name
// chosen last time when it is shown again.

#include <QPointer>
#include <QWidget>

#include "ui/user_dialogs.h"

namespace tvx::ui {

class QtUserDialogs final : public UserDialogs {
 public:
  // The window the dialogs are modal to; may be set after the window is made.
  void SetParent(QWidget* parent) { parent_ = parent; }

  std::optional<QString> ChooseAnyFile(const QString& title, const QString& filter) override;
  std::optional<QString> ChooseSaveFile(const QString& title, const QString& filter,
                                        const QString& defaultSuffix) override;
  void ShowMessage(const QString& title, const QString& text) override;
  void ShowError(const QString& title, const QString& text) override;

 private:
  QPointer<QWidget> parent_;
  QString lastOpened_;
  QString lastSaved_;
};

}  // namespace tvx::ui
