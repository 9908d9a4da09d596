#pragma once
// A chooser of folders that lists them through the program's own file system rather than Qt's:
// Qt takes file names for UTF-8 and hides a folder whose name is not (code page 1251, from an
// old Windows disk), yet a run converts such folders as well as any. Here every folder shows,
// its name read as the protocol reads it, and is chosen by the bytes of its name.

#include <QDialog>
#include <memory>
#include <string>

#include "base/file_system.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace tvx::ui {

class FolderTreeDialog final : public QDialog {
  Q_OBJECT

 public:
  // A tree from the root down, opened down to `startIn` (a path as the file system takes it),
  // or down to the nearest folder above it that can be listed.
  FolderTreeDialog(QWidget* parent, std::unique_ptr<FileSystem> files, const std::string& startIn);

  // The folder selected, as the file system takes it, "/" between the parts and at the end.
  std::string ChosenFolder() const;

 private:
  // Lists the folders in `item`'s folder as its children, once.
  void Fill(QTreeWidgetItem* item);
  // Whether the folder at `path` holds a folder the tree would show.
  bool HasFolders(const std::string& path);

  std::unique_ptr<FileSystem> files_;
  QTreeWidget* tree_ = nullptr;
};

}  // namespace tvx::ui
