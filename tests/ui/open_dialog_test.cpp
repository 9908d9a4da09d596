// The open dialog behind the conversion buttons, on real folders: a folder can be chosen in it as
// well as a file, whatever the folder holds.

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>

#include "platform/posix/posix_file_system.h"
#include "support/temp_dir.h"
#include "ui/app_setup.h"
#include "ui/folder_tree_dialog.h"
#include "ui/qt_settings.h"
#include "ui/qt_user_dialogs.h"

namespace tvx::ui {

namespace {

// "Папка" in code page 1251: no UTF-8, so Qt cannot name it.
const std::string kCp1251Name = "\xCF\xE0\xEF\xEA\xE0";

std::unique_ptr<FileSystem> MachineFiles() {
  return std::make_unique<PosixFileSystem>();
}

// The child of `item` shown as `text`, listed when it is opened.
QTreeWidgetItem* ChildShownAs(QTreeWidgetItem* item, const QString& text) {
  item->setExpanded(true);
  for (int i = 0; i < item->childCount(); ++i) {
    if (item->child(i)->text(0) == text)
      return item->child(i);
  }
  return nullptr;
}

// Once a folder tree is open, chooses in it the folder shown as `text` under its current one
// (the current one itself when `text` is empty); records what the tree offered.
void ChooseInTheTreeWhenOpen(const QString& text, QString& startedAt) {
  QTimer::singleShot(0, [text, &startedAt] {
    auto* tree = qobject_cast<FolderTreeDialog*>(QApplication::activeModalWidget());
    if (tree == nullptr) {
      ChooseInTheTreeWhenOpen(text, startedAt);  // not shown yet
      return;
    }
    auto* view = tree->findChild<QTreeWidget*>("folderTree");
    startedAt = view->currentItem()->text(0);
    if (!text.isEmpty()) {
      QTreeWidgetItem* item = ChildShownAs(view->currentItem(), text);
      if (item == nullptr) {
        tree->reject();
        return;
      }
      view->setCurrentItem(item);
    }
    tree->accept();
  });
}

// Once a file dialog is open, does `act` with it.
void WhenDialogOpen(const std::function<void(QFileDialog&)>& act) {
  QTimer::singleShot(10, [act] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      WhenDialogOpen(act);  // not shown yet
      return;
    }
    act(*dialog);
  });
}

}  // namespace

class OpenDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void choosesAFolderOrAFile_data() {
    QTest::addColumn<QString>("shown");     // the folder the dialog shows first
    QTest::addColumn<QString>("typed");     // the name field's text; empty: nothing typed
    QTest::addColumn<bool>("enter");        // Enter in the name field, else a click on Open
    QTest::addColumn<QString>("expected");  // the choice; empty: the dialog stays open
    QTest::addColumn<QString>("shownAfter");
    // Issue of old: a folder that holds only folders could not be chosen at all.
    QTest::newRow("nothing selected: the folder shown") << "only"
                                                        << "" << false << "only"
                                                        << "";
    QTest::newRow("a folder typed") << ""
                                    << "only" << true << "only"
                                    << "";
    QTest::newRow("a folder typed with its whole path") << "only"
                                                        << "@/only" << true << "only"
                                                        << "";
    QTest::newRow("a file typed") << "files"
                                  << "a.tvx" << true << "files/a.tvx"
                                  << "";
    QTest::newRow("a file chosen with Open") << "files"
                                             << "a.tvx" << false << "files/a.tvx"
                                             << "";
    QTest::newRow("a name that does not exist") << "files"
                                                << "new.tvx" << true << "files/new.tvx"
                                                << "";
    QTest::newRow("two dots still go up") << "only/A"
                                          << ".." << true << ""
                                          << "only";
  }
  void choosesAFolderOrAFile() {
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(bool, enter);
    QFETCH(QString, expected);
    QFETCH(QString, shownAfter);
    const test::TempDir dir;
    dir.Write("only/A/x.txt", "x");
    dir.MakeFolder("only/B");
    dir.Write("files/a.tvx", "a");
    const QString root = QString::fromStdString(dir.Path());
    const auto path = [&root](const QString& relative) {
      return relative.isEmpty() ? root : root + "/" + relative;
    };

    FolderOrFileDialog dialog(nullptr, "title", "(*)", MachineFiles);
    QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
    dialog.setDirectory(path(shown));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The list is filled on a thread of its own; wait for it as a user would.
    auto* list = dialog.findChild<QListView*>("listView");
    QVERIFY(list != nullptr);
    QTRY_VERIFY(list->model()->rowCount(list->rootIndex()) > 0);
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(name != nullptr);
    if (!typed.isEmpty())
      name->setText(typed.startsWith('@') ? root + typed.mid(1) : typed);
    QPushButton* open = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    QTRY_VERIFY(open->isEnabled());
    if (enter) {
      QTest::keyClick(name, Qt::Key_Return);
    } else {
      open->click();
    }
    if (expected.isEmpty()) {
      QVERIFY(dialog.isVisible());
      QTRY_COMPARE(QDir(dialog.directory()).canonicalPath(),
                   QDir(path(shownAfter)).canonicalPath());
      return;
    }
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
    QCOMPARE(dialog.selectedFiles().size(), 1);
    QCOMPARE(QDir::cleanPath(dialog.selectedFiles().constFirst()), path(expected));
  }

  // Every column of the detail view speaks Russian, whatever the system's locale.
  void detailColumnsAreInRussian() {
    const test::TempDir dir;
    dir.MakeFolder("folder");
    dir.Write("two.tvx", "ab");
    FolderOrFileDialog dialog(nullptr, "title", "(*)", MachineFiles);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setDirectory(QString::fromStdString(dir.Path()));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* view = dialog.findChild<QTreeView*>("treeView");
    QVERIFY(view != nullptr);
    QAbstractItemModel* model = view->model();
    QTRY_COMPARE(model->rowCount(view->rootIndex()), 2);
    const QRegularExpression latin("[A-Za-z]");
    for (int column = 0; column < 4; ++column) {
      const QString header = model->headerData(column, Qt::Horizontal).toString();
      QVERIFY2(!header.contains(latin), qPrintable(header));
    }
    for (int row = 0; row < 2; ++row) {
      const QModelIndex name = model->index(row, 0, view->rootIndex());
      const bool folder = name.data().toString() == "folder";
      for (int column = 1; column < 4; ++column) {
        const QString text = model->index(row, column, view->rootIndex()).data().toString();
        QVERIFY2(!text.contains(latin), qPrintable(name.data().toString() + ": " + text));
      }
      if (folder)
        QCOMPARE(model->index(row, 2, view->rootIndex()).data().toString(), QString("Папка"));
      else
        QVERIFY(model->index(row, 1, view->rootIndex()).data().toString().startsWith("2 "));
    }
  }

  // Qt hides a folder whose name is not UTF-8; the folder tree shows it, read as code page
  // 1251, and gives the bytes of its name.
  void folderTreeShowsAndChoosesFoldersNamedInCodePage1251() {
    const test::TempDir dir;
    dir.MakeFolder(kCp1251Name + "/inner");
    dir.MakeFolder("Обычная");
    dir.Write("file.tvx", "x");
    const std::string root = dir.Path();

    FolderTreeDialog tree(nullptr, MachineFiles(), root);
    auto* view = tree.findChild<QTreeWidget*>("folderTree");
    QVERIFY(view != nullptr);
    QTreeWidgetItem* start = view->currentItem();
    QVERIFY(start != nullptr);
    QCOMPARE(tree.ChosenFolder(), root + "/");
    // Folders only, sorted as they read.
    start->setExpanded(true);
    QStringList shown;
    for (int i = 0; i < start->childCount(); ++i)
      shown << start->child(i)->text(0);
    QCOMPARE(shown, QStringList({"Обычная", "Папка"}));
    // An arrow only on a folder that holds folders.
    QCOMPARE(start->child(0)->childIndicatorPolicy(),
             QTreeWidgetItem::DontShowIndicatorWhenChildless);
    QCOMPARE(start->child(1)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    QTreeWidgetItem* inner = ChildShownAs(ChildShownAs(start, "Папка"), "inner");
    QVERIFY(inner != nullptr);
    view->setCurrentItem(inner);
    QCOMPARE(tree.ChosenFolder(), root + "/" + kCp1251Name + "/inner/");
  }

  void openDialogReachesTheFolderTreeAndTakesItsChoice() {
    const test::TempDir dir;
    dir.MakeFolder(kCp1251Name);
    FolderOrFileDialog dialog(nullptr, "title", "(*)", MachineFiles);
    dialog.setDirectory(QString::fromStdString(dir.Path()));
    auto* button = dialog.findChild<QPushButton*>("folderTreeButton");
    QVERIFY(button != nullptr);
    QCOMPARE(button->text(), QString("Дерево папок ..."));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QString startedAt;
    ChooseInTheTreeWhenOpen("Папка", startedAt);
    button->click();
    QCOMPARE(startedAt, QString::fromStdString(dir.Path()).section('/', -1));
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
    QCOMPARE(dialog.TreeChoice(), std::optional<std::string>(dir.Path() + "/" + kCp1251Name + "/"));
  }

  // The folder of the last run, named in code page 1251: Qt's dialog could not show it, so the
  // tree opens there at once.
  void folderOfTheLastRunNamedInCodePage1251OpensTheTree() {
    const test::TempDir dir;
    dir.MakeFolder(kCp1251Name);
    QtUserDialogs dialogs(MachineFiles);
    QString startedAt;
    ChooseInTheTreeWhenOpen(QString(), startedAt);
    const std::optional<std::string> chosen =
        dialogs.ChooseFolder(dir.Path() + "/" + kCp1251Name + "/");
    QCOMPARE(startedAt, QString("Папка"));
    QCOMPARE(chosen, std::optional<std::string>(dir.Path() + "/" + kCp1251Name + "/"));
  }

  // Kept by its bytes, the folder comes back exactly, code page 1251 and all; a folder kept as
  // text by an earlier version is still read.
  void lastFolderIsKeptByItsBytes() {
    QTemporaryDir configFolder;
    QVERIFY(configFolder.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configFolder.path());
    const std::string folder = "/tree/\xD1\xF5\xE5\xEC\xFB/Схемы/";
    {
      QtSettings settings(QSettings::IniFormat);
      settings.SaveLastFolder(folder);
    }
    QCOMPARE(QtSettings(QSettings::IniFormat).LoadLastFolder(), std::optional<std::string>(folder));
    {
      QSettings raw(QSettings::IniFormat, QSettings::UserScope,
                    QCoreApplication::organizationName(), QCoreApplication::applicationName());
      QVERIFY(!raw.contains("LastFolder"));
      raw.remove("LastFolderBytes");
      raw.setValue("LastFolder", QString("/tree/Схемы/"));
    }
    QCOMPARE(QtSettings(QSettings::IniFormat).LoadLastFolder(),
             std::optional<std::string>("/tree/Схемы/"));
    // Saved anew, only the bytes are kept.
    QtSettings(QSettings::IniFormat).SaveLastFolder(folder);
    QSettings raw(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                  QCoreApplication::applicationName());
    QVERIFY(!raw.contains("LastFolder"));
    QCOMPARE(QtSettings(QSettings::IniFormat).LoadLastFolder(), std::optional<std::string>(folder));
  }

  // The question before a run: Enter and Escape, pressed by habit, convert nothing; only the
  // Convert button does. Its text follows the count while it is open.
  void questionBeforeARunConvertsOnlyOnItsButton_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("converts");
    QTest::newRow("Enter") << "enter" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("Convert") << "convert" << true;
    QTest::newRow("Cancel") << "cancel" << false;
    QTest::newRow("Alt with the Latin key of П") << "alt" << true;
  }
  void questionBeforeARunConvertsOnlyOnItsButton() {
    QFETCH(QString, action);
    QFETCH(bool, converts);
    QtUserDialogs dialogs(MachineFiles);
    int asked = 0;
    QString firstText, laterText, defaultButton;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box != nullptr);
      firstText = box->text();
      // The count goes on: the text follows within a moment.
      QTRY_VERIFY(box->text() != firstText);
      laterText = box->text();
      defaultButton = box->defaultButton()->objectName();
      if (action == "enter")
        QTest::keyClick(box, Qt::Key_Return);
      else if (action == "escape")
        QTest::keyClick(box, Qt::Key_Escape);
      else if (action == "alt")
        QTest::keyClick(box, Qt::Key_G, Qt::AltModifier);
      else
        box->findChild<QPushButton*>(action + "Button")->click();
    });
    const bool answer = dialogs.AskToConvert([&asked] {
      return ++asked == 1 ? std::string("Преобразовать 0 (подсчёт…)")
                          : std::string("Преобразовать 12 файлов");
    });
    QCOMPARE(firstText, QString("Преобразовать 0 (подсчёт…)"));
    QCOMPARE(laterText, QString("Преобразовать 12 файлов"));
    QCOMPARE(defaultButton, QString("cancelButton"));
    QCOMPARE(answer, converts);
  }

  // The question whether to stop the run closes itself when the run ends, as if answered No,
  // and a question asked afterwards is not closed by that end.
  void stopQuestionClosesWhenTheRunEnds() {
    QtUserDialogs dialogs(MachineFiles);
    bool wasOpen = false;
    QTimer::singleShot(0, [&] {
      wasOpen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
      dialogs.CloseRunQuestion();
    });
    QVERIFY(!dialogs.AskYesNo("Остановить?"));
    QVERIFY(wasOpen);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    dialogs.CloseRunQuestion();  // no box open: nothing to close
    QTimer::singleShot(0, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        box->button(QMessageBox::Yes)->click();
    });
    QVERIFY(dialogs.AskYesNo("Остановить?"));
  }

  // The name chosen last is offered again in its folder; once it is gone, the folder above is
  // shown with nothing in the name field, so that Enter cannot take a name that is not there.
  void nameChosenLastIsOfferedOnlyWhileItIsThere() {
    const test::TempDir dir;
    dir.Write("Схемы/Старые/x.tvx", "x");
    const QString above = QString::fromStdString(dir.Path()) + "/Схемы";
    const QString last = above + "/Старые";
    QtUserDialogs dialogs(MachineFiles);
    WhenDialogOpen([&last](QFileDialog& dialog) {
      auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
      name->setText(last);
      QTest::keyClick(name, Qt::Key_Return);
    });
    QCOMPARE(dialogs.ChooseFolder(above.toStdString() + "/"),
             std::optional<std::string>(last.toStdString()));
    const auto shownName = [&dialogs, &above] {
      QString shown;
      WhenDialogOpen([&shown](QFileDialog& dialog) {
        shown = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
        dialog.reject();
      });
      dialogs.ChooseFolder(above.toStdString() + "/");
      return shown;
    };
    QCOMPARE(shownName(), QString("Старые"));
    QVERIFY(QDir(last).removeRecursively());
    QCOMPARE(shownName(), QString());
  }

  // A message box opens below the summary it would otherwise cover, where the screen has room.
  void messageBoxesKeepClearOfTheSummary() {
    QWidget window;
    window.setGeometry(100, 100, 830, 486);
    auto* summary = new QLabel("Готово.", &window);
    summary->setGeometry(265, 112, 550, 57);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QtUserDialogs dialogs(MachineFiles);
    dialogs.SetParent(&window);
    dialogs.SetKeepVisible(summary);
    QRect box;
    QTimer::singleShot(50, [&box] {
      auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (shown == nullptr)
        return;
      box = shown->frameGeometry();
      shown->accept();
    });
    // As high as the encoding warning with its lines.
    dialogs.ShowMessage("Протокол сохранен в файле: /p.txt" + std::string(12, '\n') + ".");
    const QRect kept(summary->mapToGlobal(QPoint(0, 0)), summary->size());
    QVERIFY(!box.isNull());
    QVERIFY2(!box.intersects(kept), qPrintable(QString("box at %1").arg(box.top())));
  }
};

}  // namespace tvx::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tvx::ui::SetUpApplication(app);
  tvx::ui::OpenDialogTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "open_dialog_test.moc"
