/*
 * Fills the size, type and date columns of Qt's file dialogs with Russian text.
 * ShowColumnsInRussian puts the proxy model into the dialog and sets the column widths; the view's
 * requests then reach data, which answers for those columns and passes the rest on to the model
 * underneath.
 */
#include "ui/russian_file_columns.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>

namespace tvx::ui {

namespace {

// QFileSystemModel's columns.
enum Column { kName = 0, kSize = 1, kType = 2, kModified = 3 };

}  // namespace

QVariant RussianFileColumns::data(const QModelIndex& index, int role) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  // Other roles, such as icons, and a source that is not a QFileSystemModel get the source's own
  // answer.
  if (files == nullptr || role != Qt::DisplayRole || !index.isValid())
    return QIdentityProxyModel::data(index, role);
  const QModelIndex source = mapToSource(index);
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  switch (index.column()) {
    case kSize:
      if (files->isDir(source))
        return QString();
      return russian.formattedDataSize(files->size(source));
    case kType:
      if (files->isDir(source))
        return QStringLiteral("Папка");
      // A file's type keeps the source model's text.
      break;
    case kModified:
      return russian.toString(files->lastModified(source), QLocale::ShortFormat);
    default:
      break;
  }
  return QIdentityProxyModel::data(index, role);
}

void ShowColumnsInRussian(QFileDialog& dialog) {
  dialog.setProxyModel(new RussianFileColumns(&dialog));
  // The size, type and date as wide as they need, so that none is cut ("03.01.2…7"); the name
  // takes the rest.
  if (auto* details = dialog.findChild<QTreeView*>("treeView")) {
    QHeaderView* header = details->header();
    // Otherwise the last column would take up spare width too, instead of leaving it to the name.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(kName, QHeaderView::Stretch);
    for (const int column : {kSize, kType, kModified})
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
}

}  // namespace tvx::ui
