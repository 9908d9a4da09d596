// The open dialog behind the conversion buttons, on real folders: a folder can be chosen in it as
// well as a file, whatever the folder holds.

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include "support/temp_dir.h"
#include "ui/app_setup.h"
#include "ui/qt_user_dialogs.h"

namespace tvx::ui {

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

    FolderOrFileDialog dialog(nullptr, "title", "(*)");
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
};

}  // namespace tvx::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tvx::ui::SetUpApplication(app);
  tvx::ui::OpenDialogTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "open_dialog_test.moc"
