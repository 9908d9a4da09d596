// The pane of what the conversion changed, offscreen: a sheet told by the run is shown when a
// protocol line of it is selected, its picture and its table; other lines show nothing new.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "adjust/adjustment.h"
#include "base/text_measurer.h"
#include "files/old_format.h"
#include "platform/posix/posix_file_system.h"
#include "run/protocol_lines.h"
#include "sheet/sheet.h"
#include "ui/adjusted_sheets_pane.h"

namespace tvx {

class AdjustedSheetsPaneTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTheSelectedAdjustedSheet() {
    AdjustedSheetsPane pane;
    pane.show();
    Tell(pane, "/r/a.TVX", 40);
    Tell(pane, "/r/b.TVX", 10);
    QTRY_VERIFY(pane.ShowLine(QString("/r/a.TVX") + kDataAdjustedText + "C"));
    QCOMPARE(pane.Shown(), QString("/r/a.TVX"));
    QVERIFY(pane.PictureShown());
    QVERIFY(pane.TableText().contains("ExtBottom 40 → 20"));
    // The numbered line of the other sheet shows that one.
    QVERIFY(pane.ShowLine("2. /r/b.TVX"));
    QVERIFY(pane.TableText().contains("ExtBottom 10 → 5"));
    // A line of a sheet it does not keep, or no sheet's, changes nothing.
    QVERIFY(!pane.ShowLine("3. /r/c.TVX"));
    QVERIFY(!pane.ShowLine("/r/notes.TVX - файл не и.с. TALVIR"));
    QCOMPARE(pane.Shown(), QString("/r/b.TVX"));
  }

  void keepsTheFirstSheetsOfARunAndTheLastRunOnly() {
    AdjustedSheetsPane pane;
    pane.OnRunStart();
    // The run records changes for the pane until the sheets it keeps have been handed on.
    for (std::size_t i = 0; i < AdjustedSheetsPane::kMostSheets; ++i) {
      QVERIFY(pane.WantsMore());
      Tell(pane, "/r/" + std::to_string(i) + ".TVX", 8);
    }
    QVERIFY(!pane.WantsMore());
    Tell(pane, "/r/" + std::to_string(AdjustedSheetsPane::kMostSheets) + ".TVX", 8);
    const QString last = "/r/" + QString::number(AdjustedSheetsPane::kMostSheets - 1) + ".TVX";
    QTRY_VERIFY(pane.ShowLine(last + kDataAdjustedText + "C"));
    QVERIFY(pane.ShowLine(QString("/r/0.TVX") + kDataAdjustedText + "C"));
    QVERIFY(!pane.ShowLine("/r/" + QString::number(AdjustedSheetsPane::kMostSheets) + ".TVX" +
                           kDataAdjustedText + "C"));
    // The next run's sheets take the place of this one's.
    pane.OnRunStart();
    QVERIFY(pane.WantsMore());
    Tell(pane, "/s/x.TVX", 8);
    QTRY_VERIFY(pane.ShowLine("1. /s/x.TVX"));
    QVERIFY(!pane.ShowLine(QString("/r/0.TVX") + kDataAdjustedText + "C"));
  }

  // The sheets come to the window's thread in batches: a run that starts before the last run's
  // have come leaves them shown until its own first sheet comes.
  void aRunsSheetsStayUntilTheNextRunsFirstComes() {
    AdjustedSheetsPane pane;
    pane.OnRunStart();
    Tell(pane, "/r/a.TVX", 8);
    pane.OnRunStart();
    QTRY_VERIFY(pane.ShowLine("1. /r/a.TVX"));
    Tell(pane, "/s/b.TVX", 8);
    QTRY_VERIFY(pane.ShowLine("1. /s/b.TVX"));
    QVERIFY(!pane.ShowLine("1. /r/a.TVX"));
  }

  // The example sheet of a boiler house: every pass, four diagrams. TVX_PANE_SHOT names a PNG
  // to keep of the pane, to look at.
  void drawsAWholeSheet() {
    PosixFileSystem files;
    FixedTextMeasurer measurer{13};
    Sheet sheet;
    int code = 0;
    const std::string path = std::string(TVX_SOURCE_DIR) + "/examples/boiler.TVX";
    QCOMPARE(LoadOld(files.OpenRead(path, code), code, measurer, sheet), kLoaded);
    AdjustmentRecorder recorder;
    const std::string letters = AdjustForFormatA(sheet, &recorder);
    QCOMPARE(letters, std::string("ABCD"));
    AdjustedSheetsPane pane;
    pane.resize(1200, 700);
    pane.show();
    pane.OnAdjusted(AdjustedSheet{path, letters, sheet, recorder.Changes()})();
    QTRY_VERIFY(pane.ShowLine(QString::fromStdString("1. " + path)));
    QVERIFY(pane.PictureShown());
    QVERIFY(pane.TableText().contains("убраны:"));
    QVERIFY(pane.TableText().count("ExtBottom") >= 30);
    // Saved as a page: the sheet's picture and table, the page in place whole.
    QTemporaryDir dir;
    const QString page = dir.filePath("changes.html");
    QVERIFY(pane.SaveReport(page));
    QFile saved(page);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray html = saved.readAll();
    QVERIFY(html.contains("<svg") && html.contains("</html>") && !html.contains("<?xml"));
    QVERIFY(html.contains("убраны:"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{"changes.html"});
    QVERIFY(!pane.SaveReport(dir.filePath("missing/changes.html")));
    if (const QString shot = qEnvironmentVariable("TVX_PANE_SHOT"); !shot.isEmpty()) {
      QTest::qWait(100);  // the layout takes the title's new height
      QVERIFY(pane.grab().save(shot));
    }
  }

 private:
  // A sheet of one question whose lower extent is split by the adjustment, told as a run does:
  // on its thread, then in run order (here both on this one).
  static void Tell(AdjustedSheetsPane& pane, const std::string& path, std::int32_t bottom) {
    Sheet sheet;
    sheet.TextLineHeight = 19;
    Diagram* d = Diagram::Create(0, sheet);
    Element* e = Element::Create(8, &sheet, nullptr);
    e->ExtBottom = bottom;
    e->ExtLeft = e->ExtRight = 30;
    e->Parent = d;
    d->JoinElement(e);
    AdjustmentRecorder recorder;
    const std::string letters = AdjustForFormatA(sheet, &recorder);
    const std::function<void()> inOrder =
        pane.OnAdjusted(AdjustedSheet{path, letters, sheet, recorder.Changes()});
    if (inOrder)
      inOrder();
  }
};

}  // namespace tvx

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tvx::AdjustedSheetsPaneTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "adjusted_sheets_pane_test.moc"
