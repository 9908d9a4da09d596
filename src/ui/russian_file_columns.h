#pragma once
// The columns of Qt's file dialogs in Russian whatever the system's locale: Qt's own translation
// names the columns, but fills them through the system locale and its icon provider, which speak
// English on an English system ("2 bytes", "Folder", "16 Dec 2026"). This model sits between the
// dialog and its file system model and gives the sizes, the dates and the word for a folder in
// Russian.

#include <QIdentityProxyModel>

class QFileDialog;

namespace tvx::ui {

class RussianFileColumns final : public QIdentityProxyModel {
  Q_OBJECT

 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override;
};

// Puts a RussianFileColumns, owned by `dialog`, between it and its files. A dialog that is the
// platform's own shows its own columns.
void ShowColumnsInRussian(QFileDialog& dialog);

}  // namespace tvx::ui
