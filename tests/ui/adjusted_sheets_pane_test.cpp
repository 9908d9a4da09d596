// The pane of what the conversion changed, offscreen: a sheet told by the run is shown when a
// protocol line of it is selected, its picture and its table; other lines show nothing new.

#include <QApplication>
#include <QTest>

#include "adjust/adjustment.h"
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

  void keepsOnlyTheLastSheets() {
    AdjustedSheetsPane pane;
    for (std::size_t i = 0; i <= AdjustedSheetsPane::kMostSheets; ++i)
      Tell(pane, "/r/" + std::to_string(i) + ".TVX", 8);
    QTRY_VERIFY(pane.ShowLine("/r/" + QString::number(AdjustedSheetsPane::kMostSheets) + ".TVX" +
                              kDataAdjustedText + "C"));
    QVERIFY(!pane.ShowLine(QString("/r/0.TVX") + kDataAdjustedText + "C"));
    QVERIFY(pane.ShowLine(QString("/r/1.TVX") + kDataAdjustedText + "C"));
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
