#include "ui/folder_tree_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "base/os_codes.h"
#include "window/window_session.h"

namespace tvx::ui {

namespace {

// Where an item keeps its folder's path: the bytes as the file system takes them.
constexpr int kPathRole = Qt::UserRole;
// Whether its children have been listed.
constexpr int kFilledRole = Qt::UserRole + 1;

QString Q(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString Q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

std::string PathOf(const QTreeWidgetItem* item) {
  return item->data(0, kPathRole).toByteArray().toStdString();
}

QTreeWidgetItem* MakeItem(const std::string& path, const std::string& shown) {
  auto* item = new QTreeWidgetItem(QStringList(Q(window::WindowSession::Readable(shown))));
  item->setData(0, kPathRole, QByteArray::fromStdString(path));
  item->setData(0, kFilledRole, false);
  // Whether it holds folders is known once it is opened.
  item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return item;
}

// The names on the way from the root to `path`: "/a/b/" gives "a", "b".
std::vector<std::string> PartsOf(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end > at)
      parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

}  // namespace

FolderTreeDialog::FolderTreeDialog(QWidget* parent, std::unique_ptr<FileSystem> files,
                                   const std::string& startIn)
    : QDialog(parent), files_(std::move(files)) {
  setWindowTitle(Q(window::text::kFolderTreeTitle));
  resize(520, 560);
  auto* layout = new QVBoxLayout(this);
  auto* hint = new QLabel(Q(window::text::kFolderTreeHint), this);
  hint->setWordWrap(true);
  layout->addWidget(hint);

  tree_ = new QTreeWidget(this);
  tree_->setObjectName("folderTree");
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setSortingEnabled(false);
  layout->addWidget(tree_);
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { Fill(item); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  QPushButton* open = buttons->button(QDialogButtonBox::Open);
  connect(tree_, &QTreeWidget::currentItemChanged, open,
          [open](QTreeWidgetItem* current) { open->setEnabled(current != nullptr); });
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    // A folder without folders in it has nothing to open: a double click chooses it.
    if (item->childCount() == 0)
      accept();
  });

  auto* root = MakeItem("/", "/");
  tree_->addTopLevelItem(root);
  QTreeWidgetItem* current = root;
  root->setExpanded(true);
  // Down to the start folder, as far as each step can be listed.
  for (const std::string& part : PartsOf(startIn)) {
    Fill(current);
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < current->childCount() && next == nullptr; ++i) {
      if (PathOf(current->child(i)) == PathOf(current) + part + "/")
        next = current->child(i);
    }
    if (next == nullptr)
      break;
    current = next;
    current->setExpanded(true);
  }
  tree_->setCurrentItem(current);
  tree_->scrollToItem(current);
  tree_->setFocus();
}

std::string FolderTreeDialog::ChosenFolder() const {
  const QTreeWidgetItem* item = tree_->currentItem();
  return item == nullptr ? std::string() : PathOf(item);
}

bool FolderTreeDialog::HasFolders(const std::string& path) {
  int code = oscode::kOk;
  std::vector<FolderEntry> entries;
  const std::unique_ptr<FolderHandle> folder = files_->OpenFolder(path, code);
  // One that cannot be listed keeps its arrow: opening it shows that it is empty.
  if (folder == nullptr || folder->List(entries) != oscode::kOk)
    return true;
  for (const FolderEntry& entry : entries) {
    if (entry.Name.empty() || entry.Name.front() == '.')
      continue;
    if (entry.Type == EntryType::Folder)
      return true;
    FileInfo info;
    if ((entry.Type == EntryType::Unknown || entry.Type == EntryType::Link) &&
        files_->Stat(path + entry.Name, info) == oscode::kOk && info.IsFolder)
      return true;
  }
  return false;
}

void FolderTreeDialog::Fill(QTreeWidgetItem* item) {
  if (item->data(0, kFilledRole).toBool())
    return;
  item->setData(0, kFilledRole, true);
  const std::string path = PathOf(item);
  int code = oscode::kOk;
  std::vector<FolderEntry> entries;
  const std::unique_ptr<FolderHandle> folder = files_->OpenFolder(path, code);
  if (folder == nullptr || folder->List(entries) != oscode::kOk)
    entries.clear();  // a folder that cannot be listed shows nothing in it
  std::vector<std::pair<QString, std::string>> names;
  for (const FolderEntry& entry : entries) {
    // Hidden ones stay hidden, as in the file dialog.
    if (entry.Name.empty() || entry.Name.front() == '.')
      continue;
    bool isFolder = entry.Type == EntryType::Folder;
    if (entry.Type == EntryType::Unknown || entry.Type == EntryType::Link) {
      FileInfo info;
      isFolder = files_->Stat(path + entry.Name, info) == oscode::kOk && info.IsFolder;
    }
    if (isFolder)
      names.emplace_back(Q(window::WindowSession::Readable(entry.Name)), entry.Name);
  }
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    return QString::localeAwareCompare(a.first, b.first) < 0;
  });
  for (const auto& [shown, name] : names) {
    QTreeWidgetItem* child = MakeItem(path + name + "/", name);
    // An arrow only where there is a folder to open.
    if (!HasFolders(path + name + "/"))
      child->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    item->addChild(child);
  }
  if (names.empty())
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

}  // namespace tvx::ui
