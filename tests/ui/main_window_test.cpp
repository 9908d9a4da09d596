// The window driven as a user would: buttons clicked, dialogs answered by a script, runs over
// small folder trees of files in memory.

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <deque>
#include <thread>

#include "base/forwarding_file_system.h"
#include "base/os_codes.h"
#include "base/text_measurer.h"
#include "files/load_status.h"
#include "sheet/sheet.h"
#include "support/faulty_file_system.h"
#include "support/memory_file_system.h"
#include "support/ordering_file_system.h"
#include "ui/app_setup.h"
#include "ui/main_window.h"
#include "ui/user_dialogs.h"

namespace tvx::ui {
namespace {

const std::string kFirstText = "Выберите кнопку.\r\n";
const std::string kIntroductionTail =
    "в выбранной и вложенных папках.\r\n"
    "Рекомендуется файлы с преобразованием данных открыть в и.с. Talvir и :\r\n"
    "1. Для листа пункт меню \"Установить шрифт ...\", без изменения шрифта нажать \"Ok\".\r\n"
    "2. Выполнить обновление схем и листа.\r\n"
    "Список преобразованных файлов *.TVX :\r\n"
    "\r\n";
const std::string kToAIntroduction =
    "Преобразовать файлы старого формата (до сентября 2010) к новому (A)\r\n" + kIntroductionTail;
const std::string kToOldIntroduction =
    "Преобразовать нового формата (A) к старому (до сентября 2010)\r\n" + kIntroductionTail;
const std::string kClosing =
    "\r\nДля преобразования файлов в другой папке нажмите кнопку вновь.\r\n";
const QString kOpenTitle = "Откройте необходимую папку ...";
const QString kOpenFilter = "Откройте любой файл в папке ... (*)";

QString Q(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// Answers the dialogs from a script and records what was asked and shown.
class ScriptedDialogs final : public UserDialogs {
 public:
  struct Request {
    QString Title, Filter, Suffix;
  };
  struct Box {
    QString Title, Text;
    bool Error = false;
  };

  std::deque<std::optional<QString>> Answers;
  std::vector<Request> Requests;
  std::vector<Box> Boxes;

  std::optional<QString> ChooseAnyFile(const QString& title, const QString& filter) override {
    return Answer({title, filter, QString()});
  }
  std::optional<QString> ChooseSaveFile(const QString& title, const QString& filter,
                                        const QString& defaultSuffix) override {
    return Answer({title, filter, defaultSuffix});
  }
  void ShowMessage(const QString& title, const QString& text) override {
    Boxes.push_back({title, text, false});
  }
  void ShowError(const QString& title, const QString& text) override {
    Boxes.push_back({title, text, true});
  }

 private:
  std::optional<QString> Answer(Request request) {
    Requests.push_back(std::move(request));
    if (Answers.empty())
      return std::nullopt;  // a question the test did not expect: cancel
    std::optional<QString> answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
};

// Sheet files without diagrams, in each layout.
std::string SheetFile(bool formatA) {
  Sheet sheet;
  std::string text(kHeaderLiteral);
  text += formatA ? std::string(kFormatAMarker) + "\r\n" : std::string("\r\n0 0 ");
  return text + sheet.MakeRec(formatA ? Layout::FormatA : Layout::Old) + "\r\n";
}

bool IsFormatA(const test::MemoryFileSystem& files, const std::string& path) {
  const std::string text = files.Read(path).value_or("");
  const std::size_t end = text.find("\r\n");
  return end != std::string::npos && text.compare(0, end, std::string(kHeaderLiteral) + " A") == 0;
}

// /tree: a.tvx (old), b.TVX (format A), notes.txt;
// /tree/Sub: junk.tvx (not a sheet file);
// /tree/Sub/Deep: c.tvx (old), d.tvx (format A).
// One line per level in either direction, so the protocol does not depend on listing order.
class Tree {
 public:
  explicit Tree(test::MemoryFileSystem& files) {
    files.AddFile(Path("a.tvx"), SheetFile(false));
    files.AddFile(Path("b.TVX"), SheetFile(true));
    files.AddFile(Path("notes.txt"), "notes\r\n");
    files.AddFile(Path("Sub/junk.tvx"), "not a sheet\r\n");
    files.AddFile(Path("Sub/Deep/c.tvx"), SheetFile(false));
    files.AddFile(Path("Sub/Deep/d.tvx"), SheetFile(true));
  }
  std::string Path(const std::string& relative) const { return "/tree/" + relative; }
};

struct Window {
  ScriptedDialogs Dialogs;
  // What every run and save of the window goes through, made before the window so that they
  // outlive its threads: files in memory, faults the test chooses, listings it can hold.
  test::MemoryFileSystem Files;
  test::FaultyFileSystem Faults{Files};
  test::OrderingFileSystem Order{Faults, {}};
  MainWindow Form{Dialogs, [this] {
                    RunTools tools;
                    // Each run owns a link to the file systems above, which all runs share.
                    tools.Files =
                        std::make_unique<ForwardingFileSystem>(static_cast<FileSystem&>(Order));
                    tools.Measurer = std::make_unique<FixedTextMeasurer>(16);
                    return tools;
                  }};

  // Destroyed before the window, so a test that fails with a listing held cannot hang there.
  struct ReleaseOnExit {
    test::OrderingFileSystem& Order;
    ~ReleaseOnExit() { Order.Release(); }
  } Releaser{Order};

  // No file can be made or written from now on.
  void FailCreation() {
    Faults.FailAlways(test::FsOp::OpenWrite, oscode::kAccessDenied);
    Faults.FailAlways(test::FsOp::CreateNew, oscode::kAccessDenied);
  }

  template <class T>
  T* Child(const char* name) {
    return Form.findChild<T*>(name);
  }
  QPushButton* ToA() { return Child<QPushButton>("toFormatAButton"); }
  QPushButton* ToOld() { return Child<QPushButton>("toOldButton"); }
  QPushButton* Save() { return Child<QPushButton>("saveButton"); }
  QPlainTextEdit* Memo() { return Child<QPlainTextEdit>("protocolView"); }

  // Clicks the button and waits for the run it starts to end.
  bool Run(QPushButton* button) {
    QSignalSpy finished(&Form, &MainWindow::RunFinished);
    button->click();
    return finished.wait(30000);
  }
  QString Shown() { return Memo()->toPlainText(); }
};

// The next widget that the Tab key reaches.
QWidget* NextTabStop(QWidget* widget) {
  QWidget* next = widget->nextInFocusChain();
  while (next != widget && !(next->focusPolicy() & Qt::TabFocus))
    next = next->nextInFocusChain();
  return next;
}

QString Displayed(const std::string& protocol) {
  return Q(protocol).replace("\r\n", "\n");
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void applicationSetUp() {
    // The icon is compiled in, and Qt's SVG icon engine draws it: some pixel is opaque.
    QVERIFY(QFile::exists(kIconResource));
    const QImage icon = QApplication::windowIcon().pixmap(QSize(32, 32)).toImage();
    QVERIFY(!icon.isNull());
    bool drawn = false;
    for (int y = 0; y < icon.height() && !drawn; ++y) {
      for (int x = 0; x < icon.width() && !drawn; ++x)
        drawn = qAlpha(icon.pixel(x, y)) == 255;
    }
    QVERIFY(drawn);
    QCOMPARE(QGuiApplication::desktopFileName(), QString(kDesktopId));
    // Qt's own dialog buttons speak the window's language.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Отмена"));
  }

  void layoutTextsAndTabOrder() {
    Window w;
    QCOMPARE(w.Form.windowTitle(), QString("TvxToNew"));
    QCOMPARE(QApplication::applicationDisplayName(), QString("TvxToNew"));
    QCOMPARE(w.Form.pos(), QPoint(97, 165));
    QCOMPARE(w.Form.size(), QSize(830, 446));
    QCOMPARE(w.Child<QLabel>("titleLabel")->text(),
             QString("Преобразование файлов *.TVX интегрированной среды TALVIR в формат (A) от "
                     "сентября 2010 г. или обратно к старому"));
    QCOMPARE(w.Child<QLabel>("titleLabel")->geometry(), QRect(458, 11, 318, 97));
    QVERIFY(w.Child<QLabel>("titleLabel")->wordWrap());
    QCOMPARE(w.ToA()->text(), QString("В папке пребразовать от старого к новому формату (A)"));
    QCOMPARE(w.ToA()->geometry(), QRect(16, 16, 433, 33));
    QCOMPARE(w.ToOld()->text(), QString("В папке пребразовать от нового (A) к старому формату"));
    QCOMPARE(w.ToOld()->geometry(), QRect(15, 64, 433, 33));
    QCOMPARE(w.Save()->text(), QString("Сохранить протокол как ..."));
    QCOMPARE(w.Save()->geometry(), QRect(15, 112, 242, 33));

    QCOMPARE(w.Form.Protocol(), kFirstText);
    QCOMPARE(w.Shown(), QString("Выберите кнопку.\n"));
    QVERIFY(w.Memo()->isReadOnly());
    QCOMPARE(w.Memo()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(w.Memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(w.Memo()->geometry(), QRect(16, 152, 799, 283));

    QCOMPARE(NextTabStop(w.Memo()), static_cast<QWidget*>(w.ToOld()));
    QCOMPARE(NextTabStop(w.ToOld()), static_cast<QWidget*>(w.ToA()));
    QCOMPARE(NextTabStop(w.ToA()), static_cast<QWidget*>(w.Save()));
    QCOMPARE(NextTabStop(w.Save()), static_cast<QWidget*>(w.Memo()));

    // The memo keeps its margins to every edge.
    w.Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.Form));
    w.Form.resize(930, 500);
    QTRY_COMPARE(w.Memo()->geometry(), QRect(16, 152, 899, 337));
  }

  void fontStandIns() {
    Window w;
    struct Case {
      QWidget* widget;
      const char* family;
      int pixels;
      bool bold;
    };
    const Case cases[] = {
        {&w.Form, "Liberation Sans", 11, false},
        {w.Child<QLabel>("titleLabel"), "Liberation Serif", 20, true},
        {w.Memo(), "Liberation Mono", 15, false},
        {w.ToA(), "Liberation Sans", 15, true},
        {w.ToOld(), "Liberation Sans", 15, true},
        {w.Save(), "Liberation Sans", 15, true},
    };
    for (const Case& c : cases) {
      const QFontInfo info(c.widget->font());
      QCOMPARE(info.family(), QString(c.family));
      QCOMPARE(info.pixelSize(), c.pixels);
      QCOMPARE(info.bold(), c.bold);
    }
    // With these faces every caption fits its button, a frame's width to spare on each side.
    for (QPushButton* button : {w.ToA(), w.ToOld(), w.Save()}) {
      const int advance = QFontMetrics(button->font()).horizontalAdvance(button->text());
      QVERIFY2(advance <= button->width() - 8, qPrintable(button->text()));
    }
  }

  void cancellingTheFolderDialogLeavesTheIntroduction_data() {
    QTest::addColumn<bool>("toA");
    QTest::addColumn<QString>("introduction");
    QTest::addColumn<int>("characters");
    QTest::newRow("old to A") << true << Q(kToAIntroduction) << 337;
    QTest::newRow("A to old") << false << Q(kToOldIntroduction) << 331;
  }
  void cancellingTheFolderDialogLeavesTheIntroduction() {
    QFETCH(bool, toA);
    QFETCH(QString, introduction);
    QFETCH(int, characters);
    Window w;
    w.Dialogs.Answers.push_back(std::nullopt);
    (toA ? w.ToA() : w.ToOld())->click();
    QCOMPARE(Q(w.Form.Protocol()), introduction);
    QCOMPARE(Q(w.Form.Protocol()).size(), characters);
    QCOMPARE(w.Shown(), Displayed(w.Form.Protocol()));
    QVERIFY(!w.Form.Running());
    QCOMPARE(w.Dialogs.Requests.size(), std::size_t{1});
    QCOMPARE(w.Dialogs.Requests[0].Title, kOpenTitle);
    QCOMPARE(w.Dialogs.Requests[0].Filter, kOpenFilter);
    QVERIFY(w.Dialogs.Boxes.empty());
  }

  void runWritesTheProtocol_data() {
    QTest::addColumn<bool>("toA");
    QTest::addColumn<QString>("introduction");
    QTest::addColumn<QString>("topFile");
    QTest::addColumn<QString>("deepFile");
    QTest::newRow("old to A") << true << Q(kToAIntroduction) << "a.tvx"
                              << "Sub/Deep/c.tvx";
    QTest::newRow("A to old") << false << Q(kToOldIntroduction) << "b.TVX"
                              << "Sub/Deep/d.tvx";
  }
  void runWritesTheProtocol() {
    QFETCH(bool, toA);
    QFETCH(QString, introduction);
    QFETCH(QString, topFile);
    QFETCH(QString, deepFile);
    Window w;
    Tree tree(w.Files);
    w.Dialogs.Answers.push_back(Q(tree.Path("notes.txt")));
    QVERIFY(w.Run(toA ? w.ToA() : w.ToOld()));

    const std::string expected = introduction.toStdString() + "1. " +
                                 tree.Path(topFile.toStdString()) + "\r\n" +
                                 tree.Path("Sub/junk.tvx") + " - файл не и.с. TALVIR\r\n" + "2. " +
                                 tree.Path(deepFile.toStdString()) + "\r\n" + kClosing;
    QCOMPARE(Q(w.Form.Protocol()), Q(expected));
    QCOMPARE(w.Shown(), Displayed(expected));
    QCOMPARE(IsFormatA(w.Files, tree.Path(topFile.toStdString())), toA);
    QCOMPARE(IsFormatA(w.Files, tree.Path(deepFile.toStdString())), toA);
    QVERIFY(w.Dialogs.Boxes.empty());

    // Saved: one byte a character in code page 1251, CR LF kept, no byte-order mark.
    const std::string saved = tree.Path("protocol.txt");
    w.Dialogs.Answers.push_back(Q(saved));
    w.Save()->click();
    const std::string bytes = w.Files.Read(saved).value_or("");
    QCOMPARE(static_cast<qsizetype>(bytes.size()), Q(expected).size());
    QVERIFY(bytes.rfind("\xCF\xF0\xE5\xEE\xE1\xF0\xE0\xE7\xEE\xE2\xE0\xF2\xFC ", 0) == 0);
    QVERIFY(bytes.find(" - \xF4\xE0\xE9\xEB \xED\xE5 \xE8.\xF1. TALVIR\r\n") != std::string::npos);
    QVERIFY(bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0);
  }

  void runWithoutLinesLeavesTwoEmptyLinesBeforeTheClosingText() {
    Window w;
    w.Files.AddFolder("/empty");
    w.Dialogs.Answers.push_back("/empty/anything");
    QVERIFY(w.Run(w.ToA()));
    QCOMPARE(Q(w.Form.Protocol()), Q(kToAIntroduction + kClosing));
    const QStringList lines = Q(w.Form.Protocol()).split("\r\n");
    QCOMPARE(lines.size(), 10);  // six lines, two empty ones, the closing text, the final CR LF
    QCOMPARE(lines[6], QString());
    QCOMPARE(lines[7], QString());
    QCOMPARE(lines[8], QString("Для преобразования файлов в другой папке нажмите кнопку вновь."));
  }

  void typedNameThatDoesNotExistGivesItsFolder() {
    Window w;
    Tree tree(w.Files);
    w.Dialogs.Answers.push_back(Q(tree.Path("Sub/Deep/no such file")));
    QVERIFY(w.Run(w.ToA()));
    QCOMPARE(Q(w.Form.Protocol()),
             Q(kToAIntroduction + "1. " + tree.Path("Sub/Deep/c.tvx") + "\r\n" + kClosing));
  }

  void savingBeforeAnyRunWritesTheFirstLine() {
    const QString path = "/saved/протокол.txt";
    Window w;
    w.Files.AddFile(path.toStdString(), "an older, longer protocol file\r\n");
    w.Dialogs.Answers.push_back(path);
    w.Save()->click();
    QCOMPARE(w.Files.Read(path.toStdString()).value_or(""),
             std::string("\xC2\xFB\xE1\xE5\xF0\xE8\xF2\xE5 \xEA\xED\xEE\xEF\xEA\xF3.\r\n", 18));
    QCOMPARE(w.Dialogs.Requests.size(), std::size_t{1});
    QCOMPARE(w.Dialogs.Requests[0].Title, QString("Сохранить как ..."));
    QCOMPARE(w.Dialogs.Requests[0].Filter, QString("Текстовый файл *.txt (*.txt)"));
    QCOMPARE(w.Dialogs.Requests[0].Suffix, QString("txt"));
    QCOMPARE(w.Dialogs.Boxes.size(), std::size_t{1});
    QCOMPARE(w.Dialogs.Boxes[0].Title, QString("TvxToNew"));
    QCOMPARE(w.Dialogs.Boxes[0].Text, "Протокол сохранен в файле: " + path);
    QVERIFY(!w.Dialogs.Boxes[0].Error);

    // A cancelled save dialog writes nothing and shows nothing.
    w.Save()->click();
    QCOMPARE(w.Dialogs.Boxes.size(), std::size_t{1});
  }

  void failingSaveShowsTheErrorAndNoClosingText() {
    Window w;
    Tree tree(w.Files);
    w.FailCreation();
    w.Dialogs.Answers.push_back(Q(tree.Path("a.tvx")));
    const auto before = w.Files.Snapshot();
    QVERIFY(w.Run(w.ToA()));
    QCOMPARE(Q(w.Form.Protocol()), Q(kToAIntroduction));
    QCOMPARE(w.Dialogs.Boxes.size(), std::size_t{1});
    QCOMPARE(w.Dialogs.Boxes[0].Title, QString("TvxToNew"));
    QCOMPARE(w.Dialogs.Boxes[0].Text, QString("File access denied"));
    QVERIFY(w.Dialogs.Boxes[0].Error);
    QVERIFY(w.Files.Snapshot() == before);
    QVERIFY(!IsFormatA(w.Files, tree.Path("Sub/Deep/c.tvx")));

    // The window goes on: a protocol that cannot be written shows its error and no confirmation.
    QVERIFY(w.ToA()->isEnabled() && w.ToOld()->isEnabled() && w.Save()->isEnabled());
    w.Dialogs.Answers.push_back(Q(tree.Path("protocol.txt")));
    w.Save()->click();
    QCOMPARE(w.Dialogs.Boxes.size(), std::size_t{2});
    QCOMPARE(w.Dialogs.Boxes[1].Text, QString("File access denied"));
    QVERIFY(w.Dialogs.Boxes[1].Error);
    QVERIFY(!w.Files.Exists(tree.Path("protocol.txt")));
  }

  void secondRunReplacesTheFirst() {
    Window w;
    Tree tree(w.Files);
    w.Dialogs.Answers.push_back(Q(tree.Path("a.tvx")));
    QVERIFY(w.Run(w.ToA()));
    w.Dialogs.Answers.push_back(Q(tree.Path("a.tvx")));
    QVERIFY(w.Run(w.ToOld()));
    // a.tvx and c.tvx came back; b.TVX and d.tvx were in format A from the start.
    const std::string protocol = w.Form.Protocol();
    QVERIFY(protocol.rfind(kToOldIntroduction, 0) == 0);
    QCOMPARE(protocol.find(kToAIntroduction), std::string::npos);
    QCOMPARE(
        Q(protocol).count(QRegularExpression("^\\d+\\. /", QRegularExpression::MultilineOption)),
        4);
    QCOMPARE(Q(protocol).count(Q(kClosing)), 1);
    QCOMPARE(w.Shown(), Displayed(protocol));
  }

  void runKeepsTheWindowAliveAndShowsLinesAsTheyCome() {
    Window w;
    Tree tree(w.Files);
    w.Order.HoldListing(tree.Path("Sub/Deep"));
    w.Dialogs.Answers.push_back(Q(tree.Path("a.tvx")));
    QSignalSpy finished(&w.Form, &MainWindow::RunFinished);
    w.ToA()->click();
    QVERIFY(w.Order.WaitHeld(std::chrono::seconds(20)));

    QVERIFY(w.Form.Running());
    QVERIFY(!w.ToA()->isEnabled());
    QVERIFY(!w.ToOld()->isEnabled());
    QVERIFY(!w.Save()->isEnabled());
    // The start folder's files are handled before any folder two levels down is listed.
    QTRY_VERIFY(
        w.Shown().startsWith(Displayed(kToAIntroduction + "1. " + tree.Path("a.tvx") + "\r\n")));
    QTRY_VERIFY(!w.Child<QLabel>("progressLabel")->text().isEmpty());
    // A click on a disabled button, or a handler called anyway, starts nothing.
    w.Form.convertToOld();
    w.Form.saveProtocol();
    QVERIFY(w.Dialogs.Requests.size() == 1);

    w.Order.Release();
    QVERIFY(finished.wait(30000));
    QVERIFY(w.ToA()->isEnabled() && w.ToOld()->isEnabled() && w.Save()->isEnabled());
    QVERIFY(w.Child<QLabel>("progressLabel")->text().isEmpty());
    QVERIFY(w.Form.Protocol().size() >= kClosing.size() &&
            w.Form.Protocol().compare(w.Form.Protocol().size() - kClosing.size(), kClosing.size(),
                                      kClosing) == 0);
  }

  void closingDuringRunStopsAfterTheFileInHand() {
    Window w;
    Tree tree(w.Files);
    w.Form.show();
    w.Order.HoldListing(tree.Path("Sub/Deep"));
    w.Dialogs.Answers.push_back(Q(tree.Path("a.tvx")));
    w.ToA()->click();
    QVERIFY(w.Order.WaitHeld(std::chrono::seconds(20)));
    std::thread releaser([&w] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      w.Order.Release();
    });
    w.Form.close();  // waits for the run to stop
    releaser.join();
    QVERIFY(!w.Form.Running());
    QVERIFY(!w.Form.isVisible());
    QVERIFY(IsFormatA(w.Files, tree.Path("a.tvx")));
    QVERIFY(!IsFormatA(w.Files, tree.Path("Sub/Deep/c.tvx")));
  }
};

}  // namespace tvx::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tvx::ui::SetUpApplication(app);
  tvx::ui::MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
