// The window on a small screen, as the offscreen platform makes one from a configuration file
// (ctest passes "-platform offscreen:configfile=..." and a scale factor): every button is whole
// and inside the screen's work area, and the memo gives up the height that is missing.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include "ui/app_setup.h"
#include "ui/main_window.h"
#include "window/user_dialogs.h"
#include "window/window_layout.h"

namespace tvx::ui {
namespace {

// Asked nothing in this test.
class NoDialogs final : public UserDialogs {
 public:
  std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
  std::optional<std::string> ChooseSaveFile(const std::string&) override { return std::nullopt; }
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string&) override {}
  bool AskYesNo(const std::string&) override { return false; }
  SaveAnswer AskSaveDiscardCancel(const std::string&) override { return SaveAnswer::Cancel; }
};

QRect OnScreen(const QWidget* widget) {
  return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

}  // namespace

class ScreenFitTest : public QObject {
  Q_OBJECT

 private slots:
  void everyButtonIsInsideTheWorkArea() {
    NoDialogs dialogs;
    MainWindow window(dialogs, [] { return RunTools(); });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect work = window.screen()->availableGeometry();
    qInfo("work area %dx%d at %d,%d", work.width(), work.height(), work.x(), work.y());
    QTRY_VERIFY2(work.contains(window.frameGeometry()),
                 qPrintable(QString("window at %1,%2, %3x%4")
                                .arg(window.frameGeometry().x())
                                .arg(window.frameGeometry().y())
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())));
    const QList<QAbstractButton*> buttons = window.findChildren<QAbstractButton*>();
    QCOMPARE(buttons.size(), 5);
    for (const QAbstractButton* button : buttons) {
      QVERIFY2(work.contains(OnScreen(button)), qPrintable(button->objectName()));
      QCOMPARE(button->height(), 33);
    }
    // Every control whole, inside the window and apart from the others; the title wrapped whole.
    const QList<QWidget*> controls = {window.findChild<QLabel*>("titleLabel"),
                                      window.findChild<QLabel*>("progressLabel"),
                                      window.findChild<QPlainTextEdit*>("protocolView")};
    QList<QWidget*> all(buttons.begin(), buttons.end());
    all += controls;
    for (qsizetype i = 0; i < all.size(); ++i) {
      QVERIFY2(window.rect().contains(all[i]->geometry()), qPrintable(all[i]->objectName()));
      for (qsizetype j = i + 1; j < all.size(); ++j) {
        QVERIFY2(!all[i]->geometry().intersects(all[j]->geometry()),
                 qPrintable(all[i]->objectName() + " " + all[j]->objectName()));
      }
    }
    const auto* title = window.findChild<QLabel*>("titleLabel");
    QVERIFY(title->heightForWidth(title->width()) <= title->height());
    const auto* memo = window.findChild<QPlainTextEdit*>("protocolView");
    if (window.width() >= window::kWideClientWidth) {
      // The title keeps its place right of the buttons; the memo gave up what was missing, and
      // no more.
      QCOMPARE(title->geometry(), QRect(458, 11, 318, 97));
      QVERIFY(memo->height() >= window::kMinMemoHeight);
      const int lowered = window::kClientHeight - window.height();
      QVERIFY(lowered >= 0);
      if (lowered > 0)
        QCOMPARE(window.frameGeometry().top(), work.top());
    } else {
      // Under the buttons, and the memo shows at least two lines.
      QVERIFY(title->geometry().top() > window.findChild<QAbstractButton*>("saveButton")->y());
      QVERIFY(memo->height() >= window::kNarrowMinMemoHeight);
    }
    // Kept for a look: the window as it stands on this screen.
    if (const QByteArray shot = qgetenv("TVX_SHOT_FILE"); !shot.isEmpty())
      window.grab().save(QString::fromLocal8Bit(shot));
  }
};

}  // namespace tvx::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tvx::ui::SetUpApplication(app);
  tvx::ui::ScreenFitTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "screen_fit_test.moc"
