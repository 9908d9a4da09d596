// The window driven as a user would: buttons clicked, dialogs answered by a script, runs over
// small folder trees of files in memory.

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <utility>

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
#include "ui/qt_settings.h"
#include "window/user_dialogs.h"
#include "window/window_layout.h"
#include "window/window_session.h"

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
const std::string kStopped =
    "\r\nПреобразование остановлено пользователем; остальные файлы не изменены.\r\n";
const QString kStopQuestion =
    "Преобразование еще идет. Остановить его после текущего файла и закрыть окно?";
const QString kUnsavedQuestion =
    "Протокол не сохранен, а в нем список преобразованных файлов.\n"
    "Сохранить протокол перед закрытием окна?";

QString Q(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// Answers the dialogs from a script and records what was asked and shown. A question the script
// has no answer for gets the answer that changes nothing: cancel, No, Cancel.
class ScriptedDialogs final : public UserDialogs {
 public:
  struct Request {
    QString Kind;       // "open" or "save"
    QString Suggested;  // the name the save dialog offered
    QString StartIn;    // the folder the open dialog started in; empty where it would
  };
  struct Box {
    QString Text;
    bool Error = false;
  };

  std::deque<std::optional<QString>> Answers;
  std::deque<bool> YesNoAnswers;
  std::deque<SaveAnswer> SaveAnswers;
  // The question before a run is answered Convert unless the script says otherwise: most tests
  // are about the runs.
  std::deque<bool> ConvertAnswers;
  // Called once, as the next question before a run is asked.
  std::function<void(const std::function<std::string()>& question)> WhileAskingToConvert;
  std::deque<SaveEncoding> EncodingAnswers;
  std::vector<QString> ConvertQuestions;
  int RunQuestionsClosed = 0;
  // Called while a question is open, as if the user took a while to answer.
  std::function<void()> WhileAsking;
  std::vector<Request> Requests;
  std::vector<Box> Boxes;
  std::vector<Box> Questions;

  std::optional<std::string> ChooseFolder(const std::string& startIn) override {
    return Answer({"open", QString(), Q(startIn)});
  }
  std::optional<std::string> ChooseSaveFile(const std::string& suggestedName) override {
    return Answer({"save", Q(suggestedName), QString()});
  }
  void ShowMessage(const std::string& text) override { Boxes.push_back({Q(text), false}); }
  void ShowError(const std::string& text) override { Boxes.push_back({Q(text), true}); }
  bool AskYesNo(const std::string& text) override {
    Questions.push_back({Q(text), false});
    if (WhileAsking)
      WhileAsking();
    return Next(YesNoAnswers, false);
  }
  SaveAnswer AskSaveDiscardCancel(const std::string& text) override {
    Questions.push_back({Q(text), false});
    if (WhileAsking)
      WhileAsking();
    return Next(SaveAnswers, SaveAnswer::Cancel);
  }
  bool AskToConvert(const std::function<std::string()>& question) override {
    if (WhileAskingToConvert)
      std::exchange(WhileAskingToConvert, nullptr)(question);
    ConvertQuestions.push_back(Q(question()));
    return Next(ConvertAnswers, true);
  }
  SaveEncoding AskSaveEncoding(const std::string& text) override {
    Questions.push_back({Q(text), false});
    return Next(EncodingAnswers, SaveEncoding::Cancel);
  }
  void CloseRunQuestion() override { ++RunQuestionsClosed; }

 private:
  std::optional<std::string> Answer(Request request) {
    Requests.push_back(std::move(request));
    if (Answers.empty())
      return std::nullopt;  // a question the test did not expect: cancel
    std::optional<QString> answer = Answers.front();
    Answers.pop_front();
    if (!answer)
      return std::nullopt;
    return answer->toStdString();
  }
  template <class T>
  static T Next(std::deque<T>& answers, T otherwise) {
    if (answers.empty())
      return otherwise;
    T answer = answers.front();
    answers.pop_front();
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
// /tree/sub: junk.tvx (not a sheet file);
// /tree/sub/Deep: c.tvx (old), d.tvx (format A).
// One line per level in either direction, so the protocol does not depend on listing order.
class Tree {
 public:
  explicit Tree(test::MemoryFileSystem& files) {
    files.AddFile(Path("a.tvx"), SheetFile(false));
    files.AddFile(Path("b.TVX"), SheetFile(true));
    files.AddFile(Path("notes.txt"), "notes\r\n");
    files.AddFile(Path("sub/junk.tvx"), "not a sheet\r\n");
    files.AddFile(Path("sub/Deep/c.tvx"), SheetFile(false));
    files.AddFile(Path("sub/Deep/d.tvx"), SheetFile(true));
  }
  std::string Path(const std::string& relative) const { return "/tree/" + relative; }
};

struct Window {
  ScriptedDialogs Dialogs;
  // What every run and save of the window goes through, made before the window so that they
  // outlive its threads: files in memory, faults the test chooses, listings it can hold. Two
  // holds, so that a test can stop a run twice: Order first, then Later.
  test::MemoryFileSystem Files;
  test::FaultyFileSystem Faults{Files};
  test::OrderingFileSystem Later{Faults, {}};
  test::OrderingFileSystem Order{Later, {}};
  window::Settings* KeptIn = nullptr;
  MainWindow Form{Dialogs,
                  [this] {
                    RunTools tools;
                    // Each run owns a link to the file systems above, which all runs share; the
                    // count before it goes through the run's handles, and its holds.
                    tools.Files =
                        std::make_unique<ForwardingFileSystem>(static_cast<FileSystem&>(Order));
                    tools.Measurer = std::make_unique<FixedTextMeasurer>(16);
                    return tools;
                  },
                  KeptIn};

  Window() = default;
  explicit Window(window::Settings* settings) : KeptIn(settings) {}

  // Destroyed before the window, so a test that fails with a listing held cannot hang there.
  struct ReleaseOnExit {
    test::OrderingFileSystem& Order;
    test::OrderingFileSystem& Later;
    ~ReleaseOnExit() {
      Order.Release();
      Later.Release();
    }
  } Releaser{Order, Later};

  // No file can be made or written from now on.
  void FailCreation() {
    Faults.FailAlways(test::FsOp::OpenWrite, oscode::kAccessDenied);
    Faults.FailAlways(test::FsOp::CreateNew, oscode::kAccessDenied);
    Faults.FailAlways(test::FsOp::CreateFolder, oscode::kAccessDenied);  // a staging folder too
  }

  template <class T>
  T* Child(const char* name) {
    return Form.findChild<T*>(name);
  }
  QPushButton* ToA() { return Child<QPushButton>("toFormatAButton"); }
  QPushButton* ToOld() { return Child<QPushButton>("toOldButton"); }
  QPushButton* Save() { return Child<QPushButton>("saveButton"); }
  QPushButton* Stop() { return Child<QPushButton>("stopButton"); }
  QCheckBox* KeepOriginals() { return Child<QCheckBox>("keepOriginalsBox"); }
  QPlainTextEdit* Memo() { return Child<QPlainTextEdit>("protocolView"); }
  QLabel* Progress() { return Child<QLabel>("progressLabel"); }
  QScrollBar* MemoBar() { return Memo()->verticalScrollBar(); }

  // The protocol of the last run, not saved, is discarded when the next run asks.
  void Discard() {
    if (Form.ProtocolUnsaved())
      Dialogs.SaveAnswers.push_back(UserDialogs::SaveAnswer::Discard);
  }
  // Clicks the button and waits for the run it starts to end.
  bool Run(QPushButton* button) {
    Discard();
    QSignalSpy finished(&Form, &MainWindow::RunFinished);
    button->click();
    return finished.wait(30000);
  }
  // Clicks the button, choosing `chosen`, and waits until the run holds at a listing of Order.
  // The count before the run lists through the run's handles: the hold begins once it is done.
  bool StartHeld(QPushButton* button, const std::string& chosen, const std::string& held) {
    Dialogs.WhileAskingToConvert = [this, held](const std::function<std::string()>& question) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (question().find("подсчёт") != std::string::npos &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Order.HoldListing(held);
    };
    Discard();
    Dialogs.Answers.push_back(Q(chosen));
    button->click();
    return Order.WaitHeld(std::chrono::seconds(20));
  }
  QString Shown() { return Memo()->toPlainText(); }
};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether the label's text fits it whole, wrapped as the label wraps it.
bool FitsWhole(const QLabel* label) {
  const QRect room(QPoint(0, 0), label->contentsRect().size());
  // Unwrapped, a label breaks its lines only at its line ends.
  const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
  const QRect needed = label->fontMetrics().boundingRect(room, flags, label->text());
  return needed.width() <= room.width() && needed.height() <= room.height();
}

// The next widget that the Tab key reaches.
QWidget* NextTabStop(QWidget* widget) {
  QWidget* next = widget->nextInFocusChain();
  while (next != widget && !(next->focusPolicy() & Qt::TabFocus))
    next = next->nextInFocusChain();
  return next;
}

// Alt with a letter, through the shortcuts as a key of the keyboard goes. Cyrillic letters have
// no key of their own in QTest's table, so the event carries the letter as its key and text.
void AltWith(QWidget* widget, QChar letter) {
  const auto key = static_cast<Qt::Key>(letter.unicode());
  QTest::sendKeyEvent(QTest::Press, widget, key, QString(letter), Qt::AltModifier);
  QTest::sendKeyEvent(QTest::Release, widget, key, QString(letter), Qt::AltModifier);
}

// The memo shows the protocol's lines; its last line end ends the last line, not an empty one.
QString Displayed(const std::string& protocol) {
  QString shown = Q(protocol).replace("\r\n", "\n");
  if (shown.endsWith("\n"))
    shown.chop(1);
  return shown;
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
    // The window of old, 40 pixels lower for the stop button under the memo.
    QCOMPARE(w.Form.size(), QSize(830, 486));
    QCOMPARE(w.Child<QLabel>("titleLabel")->text(),
             QString("Преобразование файлов *.TVX интегрированной среды TALVIR в формат (A) от "
                     "сентября 2010 г. или обратно к старому"));
    QCOMPARE(w.Child<QLabel>("titleLabel")->geometry(), QRect(458, 11, 318, 97));
    QVERIFY(w.Child<QLabel>("titleLabel")->wordWrap());
    QCOMPARE(w.ToA()->text(), QString("В папке пребразовать от старого к &новому формату (A)"));
    QCOMPARE(w.ToA()->geometry(), QRect(16, 16, 433, 33));
    QCOMPARE(w.ToOld()->text(), QString("В папке пребразовать от нового (A) к &старому формату"));
    QCOMPARE(w.ToOld()->geometry(), QRect(15, 64, 433, 33));
    QCOMPARE(w.Save()->text(), QString("Сохранить &протокол как ..."));
    QCOMPARE(w.Save()->geometry(), QRect(15, 112, 242, 33));
    QCOMPARE(w.Stop()->text(), QString("&Остановить преобразование"));
    QCOMPARE(w.Stop()->geometry(), QRect(15, 442, 242, 33));
    QVERIFY(!w.Stop()->isEnabled());
    QVERIFY(w.ToA()->isEnabled() && w.ToOld()->isEnabled() && w.Save()->isEnabled());
    QCOMPARE(w.Progress()->geometry(), QRect(265, 112, 550, 57));
    QVERIFY(w.Progress()->text().isEmpty());

    QCOMPARE(w.Form.Protocol(), kFirstText);
    QCOMPARE(w.Shown(), QString("Выберите кнопку."));
    QVERIFY(w.Memo()->isReadOnly());
    QCOMPARE(w.Memo()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(w.Memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(w.Memo()->geometry(), QRect(16, 176, 799, 259));

    // Tab follows the screen, top to bottom and left to right.
    QCOMPARE(NextTabStop(w.ToA()), static_cast<QWidget*>(w.ToOld()));
    QCOMPARE(NextTabStop(w.ToOld()), static_cast<QWidget*>(w.Save()));
    QCOMPARE(NextTabStop(w.Save()), static_cast<QWidget*>(w.Memo()));
    QCOMPARE(NextTabStop(w.Memo()), static_cast<QWidget*>(w.Stop()));
    QCOMPARE(NextTabStop(w.Stop()), static_cast<QWidget*>(w.KeepOriginals()));
    QCOMPARE(NextTabStop(w.KeepOriginals()), static_cast<QWidget*>(w.ToA()));
    // The check box stands right of the stop button, in line with it and the progress line.
    QCOMPARE(w.KeepOriginals()->text(), QString("Сохранять &исходные файлы"));
    QCOMPARE(w.KeepOriginals()->geometry(), QRect(265, 442, 320, 33));
    QVERIFY(!w.KeepOriginals()->isChecked());

    // The memo keeps its margins to every edge, the stop button its place under it.
    w.Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.Form));
    w.Form.resize(930, 540);
    QTRY_COMPARE(w.Memo()->geometry(), QRect(16, 176, 899, 313));
    QCOMPARE(w.Stop()->geometry(), QRect(15, 496, 242, 33));
    QCOMPARE(w.KeepOriginals()->geometry(), QRect(265, 496, 320, 33));
    QCOMPARE(w.Progress()->geometry(), QRect(265, 112, 650, 57));
  }

  void minimumSizeKeepsEveryControlWhole() {
    Window w;
    Tree tree(w.Files);
    // A folder whose name alone is wider than the progress line.
    const std::string longFolder = tree.Path(std::string(150, 'x'));
    w.Files.AddFile(longFolder + "/e.tvx", SheetFile(false));
    w.Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.Form));
    // As high as it must be to show the memo's two lines under the title, which goes under the
    // buttons.
    w.Form.resize(100, 100);
    QTRY_COMPARE(w.Form.width(), window::kMinClientWidth);
    QTRY_COMPARE(w.Memo()->height(), window::kNarrowMinMemoHeight);
    QVERIFY(w.Child<QLabel>("titleLabel")->y() > w.Save()->geometry().bottom());

    const QList<QWidget*> controls = {w.Child<QLabel>("titleLabel"),
                                      w.ToA(),
                                      w.ToOld(),
                                      w.Save(),
                                      w.Stop(),
                                      w.KeepOriginals(),
                                      w.Progress(),
                                      w.Memo()};
    for (qsizetype i = 0; i < controls.size(); ++i) {
      const QRect place = controls[i]->geometry();
      QVERIFY2(w.Form.rect().contains(place), qPrintable(controls[i]->objectName()));
      for (qsizetype j = i + 1; j < controls.size(); ++j) {
        QVERIFY2(!place.intersects(controls[j]->geometry()),
                 qPrintable(controls[i]->objectName() + " " + controls[j]->objectName()));
      }
    }
    QVERIFY(FitsWhole(w.Child<QLabel>("titleLabel")));

    // During a run in that folder its name is shortened, never the counts before it.
    QVERIFY(w.StartHeld(w.ToA(), longFolder + "/e.tvx", longFolder));
    // The counts on a line, the folder on the next, cut from the left to the part the run is in.
    QTRY_VERIFY(w.Progress()->text().contains("Папка"));
    QTRY_VERIFY(w.Progress()->text().startsWith(
        "Обработано файлов: 0 из 1 (0 %), преобразовано: 0.\nПапка: " + QString(QChar(0x2026))));
    QVERIFY(w.Progress()->text().endsWith("xxxx/"));
    QVERIFY(FitsWhole(w.Progress()));
    // The bar under them, from the count.
    const auto* bar = w.Child<QProgressBar>("progressBar");
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->value(), 0);
    QVERIFY(!bar->geometry().intersects(w.Memo()->geometry()));
    QSignalSpy finished(&w.Form, &MainWindow::RunFinished);
    w.Order.Release();
    QVERIFY(finished.wait(30000));

    // A summary with large counts still fits, on three lines, at the window's first width.
    w.Form.resize(window::kClientWidth, window::kClientHeight);
    QTRY_COMPARE(w.Progress()->width(), 550);
    RunSummary large;
    large.Converted = 123456;
    large.Adjusted = 123456;
    large.OtherLayout = 123456;
    large.NotSheet = 123456;
    large.Broken = 123456;
    large.LeftAlone = 123456;
    large.Stopped = true;
    w.Progress()->setText(Q(WindowSession::SummaryText(large)));
    QVERIFY(FitsWhole(w.Progress()));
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
        {w.Stop(), "Liberation Sans", 15, true},
        {w.KeepOriginals(), "Liberation Sans", 15, true},
        // The progress line and the summary are as large as the rest.
        {w.Progress(), "Liberation Sans", 15, false},
    };
    for (const Case& c : cases) {
      const QFontInfo info(c.widget->font());
      QCOMPARE(info.family(), QString(c.family));
      QCOMPARE(info.pixelSize(), c.pixels);
      QCOMPARE(info.bold(), c.bold);
    }
    // With these faces every caption fits its button, a frame's width to spare on each side.
    for (QPushButton* button : {w.ToA(), w.ToOld(), w.Save(), w.Stop()}) {
      const int advance = QFontMetrics(button->font()).horizontalAdvance(button->text());
      QVERIFY2(advance <= button->width() - 8, qPrintable(button->text()));
    }
    // The check box's caption fits beside its box.
    QCheckBox* keep = w.KeepOriginals();
    QVERIFY(keep->sizeHint().width() <= keep->width());
  }

  void openDialogStartsInTheFolderOfTheLastRunAfterARestart() {
    // The settings go to a temporary folder, never the user's own.
    QTemporaryDir configFolder;
    QVERIFY(configFolder.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configFolder.path());
    const std::string folder = "/tree/Схемы/";
    {
      QtSettings settings(QSettings::IniFormat);
      Window w(&settings);
      w.Files.AddFile(folder + "x.tvx", SheetFile(false));
      w.Dialogs.Answers.push_back(Q(folder + "x.tvx"));
      QVERIFY(w.Run(w.ToA()));
      QCOMPARE(w.Dialogs.Requests.back().StartIn, QString());
    }
    // Kept under the program's own names.
    QVERIFY(QFile::exists(configFolder.filePath("TvxToNew/TvxToNew.ini")));
    QtSettings settings(QSettings::IniFormat);
    Window w(&settings);
    w.Files.AddFile(folder + "x.tvx", SheetFile(false));
    w.ToOld()->click();
    QCOMPARE(w.Dialogs.Requests.back().Kind, QString("open"));
    QCOMPARE(w.Dialogs.Requests.back().StartIn, Q(folder));
  }

  void keepingTheOriginalsIsRememberedAndKeepsThemBesideTheSheets() {
    QTemporaryDir configFolder;
    QVERIFY(configFolder.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configFolder.path());
    {
      QtSettings settings(QSettings::IniFormat);
      Window w(&settings);
      Tree tree(w.Files);
      QVERIFY(!w.KeepOriginals()->isChecked());
      w.KeepOriginals()->click();
      QVERIFY(w.KeepOriginals()->isChecked());
      // Not to be changed while a run goes on: it is for the next run.
      QVERIFY(w.StartHeld(w.ToA(), tree.Path("a.tvx"), tree.Path("sub")));
      QVERIFY(!w.KeepOriginals()->isEnabled());
      QSignalSpy finished(&w.Form, &MainWindow::RunFinished);
      w.Order.Release();
      QVERIFY(finished.wait(30000));
      QVERIFY(w.KeepOriginals()->isEnabled());
      QCOMPARE(w.Files.Read(tree.Path("a.tvx~")), SheetFile(false));
      QCOMPARE(w.Files.Read(tree.Path("sub/Deep/c.tvx~")), SheetFile(false));
      QVERIFY(IsFormatA(w.Files, tree.Path("a.tvx")));
      // The question said so, and the summary says where they are.
      QVERIFY(w.Dialogs.ConvertQuestions.back().endsWith(
          "Исходные файлы останутся рядом, с \"~\" в конце имени."));
      QVERIFY(
          w.Progress()->text().endsWith("Исходные файлы оставлены рядом, с \"~\" в конце имени."));
      QVERIFY(FitsWhole(w.Progress()));
    }
    QtSettings settings(QSettings::IniFormat);
    Window w(&settings);
    QVERIFY(w.KeepOriginals()->isChecked());
    w.KeepOriginals()->click();
    Tree tree(w.Files);
    w.Dialogs.Answers.push_back(Q(tree.Path("a.tvx")));
    QVERIFY(w.Run(w.ToA()));
    QVERIFY(!w.Files.Exists(tree.Path("a.tvx~")));
    QVERIFY(!w.Progress()->text().contains("Исходные"));
    QVERIFY(
        w.Dialogs.ConvertQuestions.back().endsWith("каждый файл будет заменен преобразованным."));
    QVERIFY(!QtSettings(QSettings::IniFormat).LoadKeepOriginals());
  }

  void droppedFolderIsWhereTheNextOpenDialogStarts_data() {
    QTest::addColumn<QUrl>("dropped");
    QTest::addColumn<QString>("startIn");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("folder") << QUrl::fromLocalFile("/tree/sub") << "/tree/sub" << true;
    QTest::newRow("file") << QUrl::fromLocalFile("/tree/sub/junk.tvx") << "/tree/sub/" << true;
    QTest::newRow("not a local file") << QUrl("https://example.org/tree/") << "" << false;
  }
  void droppedFolderIsWhereTheNextOpenDialogStarts() {
    QFETCH(QUrl, dropped);
    QFETCH(QString, startIn);
    QFETCH(bool, accepted);
    Window w;
    Tree tree(w.Files);
    QVERIFY(w.Form.acceptDrops());
    QMimeData data;
    data.setUrls({dropped});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w.Form, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w.Form, &drop);
    QCOMPARE(drop.isAccepted(), accepted);
    // Nothing starts by itself.
    QVERIFY(!w.Form.Running());
    QVERIFY(w.Dialogs.Requests.empty());
    QCOMPARE(Q(w.Form.Protocol()), Q(kFirstText));
    w.ToA()->click();
    QCOMPARE(w.Dialogs.Requests.size(), std::size_t{1});
    QCOMPARE(w.Dialogs.Requests.back().StartIn, startIn);
  }

  void cancellingTheFolderDialogKeepsTheProtocol_data() {
    QTest::addColumn<bool>("runFirst");
    QTest::addColumn<bool>("toA");
    QTest::newRow("before any run, old to A") << false << true;
    QTest::newRow("before any run, A to old") << false << false;
    QTest::newRow("after a run that converted files, old to A") << true << true;
    QTest::newRow("after a run that converted files, A to old") << true << false;
  }
  void cancellingTheFolderDialogKeepsTheProtocol() {
    QFETCH(bool, runFirst);
    QFETCH(bool, toA);
    Window w;
    Tree tree(w.Files);
    w.Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.Form));
    if (runFirst) {
      w.Dialogs.Answers.push_back(Q(tree.Path("a.tvx")));
      QVERIFY(w.Run(w.ToA()));
    }
    const std::string protocol = w.Form.Protocol();
    const QString status = w.Progress()->text();
    w.Discard();
    w.Dialogs.Answers.push_back(std::nullopt);
    (toA ? w.ToA() : w.ToOld())->click();
    QCOMPARE(Q(w.Form.Protocol()), Q(runFirst ? protocol : kFirstText));
    QCOMPARE(w.Shown(), Displayed(w.Form.Protocol()));
    QCOMPARE(w.Progress()->text(), status);
    QVERIFY(!w.Form.Running());
    QVERIFY(!w.Stop()->isEnabled());
    QCOMPARE(w.Dialogs.Requests.back().Kind, QString("open"));
    QVERIFY(w.Dialogs.Boxes.empty());
    // The converted files' protocol is still unsaved: closing asks for it, as the click did.
    QCOMPARE(w.Form.close(), !runFirst);
    QCOMPARE(static_cast<int>(w.Dialogs.Questions.size()), runFirst ? 2 : 0);
  }

  void runWritesTheProtocol_data() {
    QTest::addColumn<bool>("toA");
    QTest::addColumn<QString>("introduction");
    QTest::addColumn<QString>("topFile");
    QTest::addColumn<QString>("deepFile");
    QTest::newRow("old to A") << true << Q(kToAIntroduction) << "a.tvx"
                              << "sub/Deep/c.tvx";
    QTest::newRow("A to old") << false << Q(kToOldIntroduction) << "b.TVX"
                              << "sub/Deep/d.tvx";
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
                                 tree.Path("sub/junk.tvx") + " - файл не и.с. TALVIR\r\n" + "2. " +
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

  void chosenNameGivesTheStartFolder_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("lines");
    const QString deep = "1. /tree/sub/Deep/c.tvx\r\n";
    QTest::newRow("a file: its folder") << "/tree/sub/Deep/d.tvx" << deep;
    QTest::newRow("a typed name that does not exist: its folder")
        << "/tree/sub/Deep/no such file" << deep;
    QTest::newRow("a folder: that folder") << "/tree/sub/Deep" << deep;
    QTest::newRow("a folder with a final slash") << "/tree/sub/Deep/" << deep;
    QTest::newRow("a folder that holds a folder")
        << "/tree/sub"
        << "/tree/sub/junk.tvx - файл не и.с. TALVIR\r\n" + deep;
    QTest::newRow("a link to a folder: the folder under the link's name") << "/link"
                                                                          << "1. /link/c.tvx\r\n";
  }
  void chosenNameGivesTheStartFolder() {
    QFETCH(QString, chosen);
    QFETCH(QString, lines);
    Window w;
    Tree tree(w.Files);
    w.Files.AddLink("/link", "/tree/sub/Deep");
    w.Dialogs.Answers.push_back(chosen);
    QVERIFY(w.Run(w.ToA()));
    QCOMPARE(Q(w.Form.Protocol()), Q(kToAIntroduction) + lines + Q(kClosing));
    QVERIFY(w.Dialogs.Boxes.empty());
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
    QCOMPARE(w.Dialogs.Requests[0].Kind, QString("save"));
    // Before any run the name offered holds only the date.
    QVERIFY(QRegularExpression("^Протокол \\d{4}-\\d{2}-\\d{2}\\.txt$")
                .match(w.Dialogs.Requests[0].Suggested)
                .hasMatch());
    QCOMPARE(w.Dialogs.Boxes.size(), std::size_t{1});
    QCOMPARE(w.Dialogs.Boxes[0].Text, "Протокол сохранен в файле: " + path);
    QVERIFY(!w.Dialogs.Boxes[0].Error);

    // A cancelled save dialog writes nothing and shows nothing.
    w.Save()->click();
    QCOMPARE(w.Dialogs.Boxes.size(), std::size_t{1});
  }

  void failingSaveShowsTheErrorAndEndsTheProtocolWithIt() {
    Window w;
    Tree tree(w.Files);
    w.FailCreation();
    w.Dialogs.Answers.push_back(Q(tree.Path("a.tvx")));
    const auto before = w.Files.Snapshot();
    QVERIFY(w.Run(w.ToA()));
    QCOMPARE(Q(w.Form.Protocol()),
             Q(kToAIntroduction) +
                 "Преобразование остановлено на файле /tree/a.tvx: File access denied\r\n");
    QCOMPARE(w.Dialogs.Boxes.size(), std::size_t{1});
    QCOMPARE(w.Dialogs.Boxes[0].Text,
             QString("Не удалось сохранить файл /tree/a.tvx: File access denied.\n"
                     "Остальные файлы не преобразованы."));
    QVERIFY(w.Dialogs.Boxes[0].Error);
    QVERIFY(w.Files.Snapshot() == before);
    QVERIFY(!IsFormatA(w.Files, tree.Path("sub/Deep/c.tvx")));

    // The window goes on: a protocol that cannot be written shows its error and no confirmation.
    QVERIFY(w.ToA()->isEnabled() && w.ToOld()->isEnabled() && w.Save()->isEnabled());
    QVERIFY(!w.Stop()->isEnabled());
    w.Dialogs.Answers.push_back(Q(tree.Path("protocol.txt")));
    w.Save()->click();
    QCOMPARE(w.Dialogs.Boxes.size(), std::size_t{2});
    QCOMPARE(w.Dialogs.Boxes[1].Text,
             QString("Не удалось сохранить протокол в файле /tree/protocol.txt: "
                     "File access denied."));
    QVERIFY(w.Dialogs.Boxes[1].Error);
    QVERIFY(!w.Files.Exists(tree.Path("protocol.txt")));
  }

  void errorBoxNamesTheFileAndWhatWasNotConverted_data() {
    QTest::addColumn<QString>("chosen");
    // 0: no save in Deep, 1: /tree cannot be listed, 2: the first folder forced to the disk fails
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("status");
    QTest::newRow("a save after one converted file")
        << "/tree" << 0
        << "Не удалось сохранить файл /tree/sub/Deep/c.tvx: File access denied.\n"
           "Остальные файлы не преобразованы."
        << "1. /tree/a.tvx\r\n/tree/sub/junk.tvx - файл не и.с. TALVIR\r\n"
           "Преобразование остановлено на файле /tree/sub/Deep/c.tvx: File access denied\r\n"
        << "Прервано ошибкой. Преобразовано файлов: 1 (пронумерованы в протоколе).";
    QTest::newRow("a file put in place whose folder did not reach the disk")
        << "/tree" << 2
        << "Файл /tree/a.tvx преобразован, но его запись на диск не завершена: File access "
           "denied.\nОстальные файлы не преобразованы."
        << "1. /tree/a.tvx\r\nПреобразование остановлено на файле /tree/a.tvx: файл "
           "преобразован, но его запись на диск не завершена: File access denied\r\n"
        << "Прервано ошибкой. Преобразовано файлов: 1 (пронумерованы в протоколе).";
    QTest::newRow("a start folder that cannot be listed")
        << "/tree/a.tvx" << 1
        << "Не удалось открыть папку /tree/: File access denied.\n"
           "Ни один файл не преобразован."
        << "Преобразование остановлено на папке /tree/: File access denied\r\n"
        << "Прервано ошибкой. Преобразовано файлов: 0 (пронумерованы в протоколе).";
  }
  void errorBoxNamesTheFileAndWhatWasNotConverted() {
    QFETCH(QString, chosen);
    QFETCH(int, fault);
    QFETCH(QString, box);
    QFETCH(QString, lines);
    QFETCH(QString, status);
    Window w;
    Tree tree(w.Files);
    if (fault == 0) {
      w.Faults.FailAlways(test::FsOp::CreateNew, oscode::kAccessDenied, "Deep");
      w.Faults.FailAlways(test::FsOp::OpenWrite, oscode::kAccessDenied, "Deep");
    } else if (fault == 1) {
      w.Faults.FailAlways(test::FsOp::List, oscode::kAccessDenied, "/tree");
    } else {
      w.Faults.FailNth(test::FsOp::SyncFolder, 1, oscode::kAccessDenied);
    }
    w.Dialogs.Answers.push_back(chosen);
    QVERIFY(w.Run(w.ToA()));
    QCOMPARE(w.Dialogs.Boxes.size(), std::size_t{1});
    QVERIFY(w.Dialogs.Boxes[0].Error);
    QCOMPARE(w.Dialogs.Boxes[0].Text, box);
    QCOMPARE(Q(w.Form.Protocol()), Q(kToAIntroduction) + lines);
    QCOMPARE(w.Progress()->text(), status);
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
    QSignalSpy finished(&w.Form, &MainWindow::RunFinished);
    QVERIFY(w.StartHeld(w.ToA(), tree.Path("a.tvx"), tree.Path("sub/Deep")));

    QVERIFY(w.Form.Running());
    QVERIFY(!w.ToA()->isEnabled());
    QVERIFY(!w.ToOld()->isEnabled());
    QVERIFY(!w.Save()->isEnabled());
    QVERIFY(w.Stop()->isEnabled());
    // The start folder's files are handled before any folder two levels down is listed.
    QTRY_VERIFY(
        w.Shown().startsWith(Displayed(kToAIntroduction + "1. " + tree.Path("a.tvx") + "\r\n")));
    QTRY_VERIFY(w.Progress()->text().startsWith("Обработано файлов: "));
    // A click on a disabled button, or a handler called anyway, starts nothing.
    w.Form.convertToOld();
    w.Form.saveProtocol();
    QVERIFY(w.Dialogs.Requests.size() == 1);

    w.Order.Release();
    QVERIFY(finished.wait(30000));
    QVERIFY(w.ToA()->isEnabled() && w.ToOld()->isEnabled() && w.Save()->isEnabled());
    QVERIFY(!w.Stop()->isEnabled());
    QVERIFY(EndsWith(w.Form.Protocol(), kClosing));
  }

  void summaryStaysOnTheProgressLine() {
    Window w;
    Tree tree(w.Files);
    w.Files.AddFile(tree.Path("sub/broken.tvx"), std::string(kHeaderLiteral) + "\r\nx y z\r\n");
    w.Dialogs.Answers.push_back(Q(tree.Path("a.tvx")));
    QVERIFY(w.Run(w.ToA()));
    QCOMPARE(w.Progress()->text(),
             QString("Готово. Преобразовано: 2 (с преобразованием данных: 0), уже в нужном "
                     "формате: 2, не файлы и.с. TALVIR: 1, нарушена структура: 1, оставлено как "
                     "было: 0."));
    QVERIFY(FitsWhole(w.Progress()));

    // Each count in its place; folders not entered are counted when there are any.
    RunSummary summary;
    summary.Converted = 1;
    summary.Adjusted = 2;
    summary.OtherLayout = 3;
    summary.NotSheet = 4;
    summary.Broken = 5;
    summary.LeftAlone = 6;
    summary.NotEntered = 7;
    summary.Stopped = true;
    QCOMPARE(Q(WindowSession::SummaryText(summary)),
             QString("Остановлено. Преобразовано: 1 (с преобразованием данных: 2), уже в нужном "
                     "формате: 3, не файлы и.с. TALVIR: 4, нарушена структура: 5, оставлено как "
                     "было: 6, папок не просмотрено: 7."));

    // A new run clears it while it goes.
    QVERIFY(w.StartHeld(w.ToOld(), tree.Path("a.tvx"), tree.Path("sub")));
    QVERIFY(!w.Progress()->text().startsWith("Готово"));
  }

  void stopFinishesTheFileInHandAndSaysSo() {
    Window w;
    Tree tree(w.Files);
    QVERIFY(w.StartHeld(w.ToA(), tree.Path("a.tvx"), tree.Path("sub")));
    QSignalSpy finished(&w.Form, &MainWindow::RunFinished);
    w.Stop()->click();
    // Once asked to stop, the run is still going but cannot be asked again.
    QVERIFY(!w.Stop()->isEnabled());
    QVERIFY(!w.ToA()->isEnabled() && !w.ToOld()->isEnabled() && !w.Save()->isEnabled());
    w.Order.Release();
    QVERIFY(finished.wait(30000));

    QCOMPARE(Q(w.Form.Protocol()), Q(kToAIntroduction + "1. /tree/a.tvx\r\n" + kStopped));
    QCOMPARE(w.Shown(), Displayed(w.Form.Protocol()));
    QVERIFY(IsFormatA(w.Files, tree.Path("a.tvx")));
    QVERIFY(!IsFormatA(w.Files, tree.Path("sub/Deep/c.tvx")));
    QVERIFY(w.Progress()->text().startsWith("Остановлено. Преобразовано: 1 "));
    QVERIFY(w.Dialogs.Boxes.empty());
    QVERIFY(w.ToA()->isEnabled() && !w.Stop()->isEnabled());
  }

  void closingDuringRunAsks_data() {
    QTest::addColumn<QString>("held");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("endWhileAsking");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("protocolEnd");
    QTest::addColumn<int>("questions");
    // No: the run goes on to its end, and the window stays.
    QTest::newRow("no") << "/tree/sub" << false << false << false << Q(kClosing) << 1;
    // Yes: the file in hand is finished, then the window asks for the protocol of a.tvx.
    QTest::newRow("yes after a converted file")
        << "/tree/sub" << true << false << true << Q(kStopped) << 2;
    // Yes before any file was converted: nothing to save, so no second question.
    QTest::newRow("yes before any file") << "/tree/" << true << false << true << Q(kStopped) << 1;
    // The run ends while the question is open: closing goes on as after a run.
    QTest::newRow("run ended meanwhile") << "/tree/sub" << true << true << true << Q(kClosing) << 2;
  }
  void closingDuringRunAsks() {
    QFETCH(QString, held);
    QFETCH(bool, yes);
    QFETCH(bool, endWhileAsking);
    QFETCH(bool, closed);
    QFETCH(QString, protocolEnd);
    QFETCH(int, questions);
    Window w;
    Tree tree(w.Files);
    w.Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.Form));
    QVERIFY(w.StartHeld(w.ToA(), tree.Path("a.tvx"), held.toStdString()));
    QSignalSpy finished(&w.Form, &MainWindow::RunFinished);
    w.Dialogs.YesNoAnswers.push_back(yes);
    w.Dialogs.SaveAnswers.push_back(UserDialogs::SaveAnswer::Discard);
    if (endWhileAsking) {
      w.Dialogs.WhileAsking = [&] {
        w.Dialogs.WhileAsking = nullptr;
        w.Order.Release();
        QVERIFY(finished.wait(30000));
      };
    }
    QVERIFY(w.Form.close() == endWhileAsking);
    QCOMPARE(w.Dialogs.Questions[0].Text, kStopQuestion);
    if (!endWhileAsking) {
      // The window waits for the file in hand; the run is still held.
      QVERIFY(w.Form.isVisible());
      QCOMPARE(w.Stop()->isEnabled(), !yes);
      w.Order.Release();
      QVERIFY(finished.wait(30000));
    }
    QTRY_COMPARE(w.Form.isVisible(), !closed);
    QVERIFY(!w.Form.Running());
    QVERIFY(EndsWith(w.Form.Protocol(), protocolEnd.toStdString()));
    QCOMPARE(static_cast<int>(w.Dialogs.Questions.size()), questions);
    if (questions == 2)
      QCOMPARE(w.Dialogs.Questions[1].Text, kUnsavedQuestion);
    // A question the run's end has made stale closes itself.
    QCOMPARE(w.Dialogs.RunQuestionsClosed, endWhileAsking ? 1 : 0);
    QCOMPARE(IsFormatA(w.Files, tree.Path("a.tvx")), held != "/tree/");
    QCOMPARE(IsFormatA(w.Files, tree.Path("sub/Deep/c.tvx")), protocolEnd == Q(kClosing));
  }

  void closingAfterRunAsksToSaveTheProtocol_data() {
    QTest::addColumn<QString>("tree");  // "converted": a.tvx and c.tvx; "nothing": only format A
    QTest::addColumn<bool>("savedFirst");
    QTest::addColumn<int>("answer");  // a SaveAnswer
    QTest::addColumn<QString>("saveAs");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("written");
    const int save = static_cast<int>(UserDialogs::SaveAnswer::Save);
    const int discard = static_cast<int>(UserDialogs::SaveAnswer::Discard);
    const int cancel = static_cast<int>(UserDialogs::SaveAnswer::Cancel);
    QTest::newRow("save") << "converted" << false << save << "/p.txt" << 1 << true << true;
    QTest::newRow("save, then cancel the file dialog")
        << "converted" << false << save << "" << 1 << false << false;
    QTest::newRow("save to a file that cannot be written")
        << "converted" << false << save << "/locked/p.txt" << 1 << false << false;
    QTest::newRow("discard") << "converted" << false << discard << "" << 1 << true << false;
    QTest::newRow("cancel") << "converted" << false << cancel << "" << 1 << false << false;
    QTest::newRow("saved already") << "converted" << true << cancel << "" << 0 << true << false;
    QTest::newRow("nothing converted") << "nothing" << false << cancel << "" << 0 << true << false;
    QTest::newRow("no run yet") << "" << false << cancel << "" << 0 << true << false;
  }
  void closingAfterRunAsksToSaveTheProtocol() {
    QFETCH(QString, tree);
    QFETCH(bool, savedFirst);
    QFETCH(int, answer);
    QFETCH(QString, saveAs);
    QFETCH(int, questions);
    QFETCH(bool, closed);
    QFETCH(bool, written);
    Window w;
    w.Faults.FailAlways(test::FsOp::OpenWrite, oscode::kAccessDenied, "/locked/");
    w.Faults.FailAlways(test::FsOp::CreateNew, oscode::kAccessDenied, "/locked/");
    w.Files.AddFile("/t/b.TVX", SheetFile(true));
    if (tree == "converted")
      w.Files.AddFile("/t/a.tvx", SheetFile(false));
    w.Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.Form));
    if (!tree.isEmpty()) {
      w.Dialogs.Answers.push_back("/t");
      QVERIFY(w.Run(w.ToA()));
    }
    if (savedFirst) {
      w.Dialogs.Answers.push_back("/first.txt");
      w.Save()->click();
      QVERIFY(w.Files.Exists("/first.txt"));
    }
    const std::string protocol = w.Form.Protocol();
    w.Dialogs.SaveAnswers.push_back(static_cast<UserDialogs::SaveAnswer>(answer));
    w.Dialogs.Answers.push_back(saveAs.isEmpty() ? std::nullopt : std::optional<QString>(saveAs));
    QCOMPARE(w.Form.close(), closed);
    QCOMPARE(w.Form.isVisible(), !closed);
    QCOMPARE(static_cast<int>(w.Dialogs.Questions.size()), questions);
    if (questions == 1) {
      QCOMPARE(w.Dialogs.Questions[0].Text, kUnsavedQuestion);
    }
    QCOMPARE(w.Files.Exists(saveAs.toStdString()), written);
    // Whatever the answer, the protocol is as it was.
    QCOMPARE(w.Form.Protocol(), protocol);
    if (written) {
      QCOMPARE(w.Dialogs.Boxes.back().Text, QString("Протокол сохранен в файле: /p.txt"));
    }
    if (saveAs == "/locked/p.txt") {
      QVERIFY(w.Dialogs.Boxes.back().Error);
      // Asked again, the window closes once the protocol is saved.
      w.Dialogs.SaveAnswers.push_back(UserDialogs::SaveAnswer::Save);
      w.Dialogs.Answers.push_back("/p.txt");
      QVERIFY(w.Form.close());
      QVERIFY(w.Files.Exists("/p.txt"));
    }
  }

  void memoFollowsNewLinesUnlessScrolledUp() {
    Window w;
    // Enough numbered lines in each of two folders to scroll the memo; a folder is listed when
    // the walk meets it, so the files come first.
    for (int i = 0; i < 40; ++i)
      w.Files.AddFile("/m/top" + std::to_string(i) + ".tvx", SheetFile(false));
    for (int i = 0; i < 40; ++i)
      w.Files.AddFile("/m/under/mid" + std::to_string(i) + ".tvx", SheetFile(false));
    w.Files.AddFile("/m/under/next/last.tvx", SheetFile(false));
    w.Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.Form));
    w.Later.HoldListing("/m/under/next");
    QVERIFY(w.StartHeld(w.ToA(), "/m", "/m/under"));

    // The bar at its end: the memo follows.
    QTRY_VERIFY(w.Shown().contains("40. /m/top9.tvx"));
    QVERIFY(w.MemoBar()->maximum() > 0);
    QCOMPARE(w.MemoBar()->value(), w.MemoBar()->maximum());

    // Scrolled up: the new lines come below, out of sight.
    w.MemoBar()->setValue(3);
    w.Order.Release();
    QVERIFY(w.Later.WaitHeld(std::chrono::seconds(20)));
    QTRY_VERIFY(w.Shown().contains("80. /m/under/mid9.tvx"));
    QCOMPARE(w.MemoBar()->value(), 3);

    // The end of the run is shown all the same.
    QSignalSpy finished(&w.Form, &MainWindow::RunFinished);
    w.Later.Release();
    QVERIFY(finished.wait(30000));
    QVERIFY(EndsWith(w.Form.Protocol(), kClosing));
    QCOMPARE(w.MemoBar()->value(), w.MemoBar()->maximum());
  }

  // Followed to its end, the memo shows what a jump there shows: moving its pixels by whole ones
  // at each scroll, a scale factor above 1 left the top line a fraction of a pixel off, cut. Run
  // at 1.25 too (CMakeLists.txt).
  void memoFollowedToItsEndShowsItsLinesWhole() {
    Window w;
    // Every third line long enough to wrap: the top line can be a block's second one.
    for (int i = 0; i < 60; ++i) {
      const std::string name(i % 3 == 0 ? 80 : 5, 'a');
      w.Files.AddFile("/m/f" + std::to_string(i % 7) + "/" + name + std::to_string(i) + ".tvx",
                      SheetFile(false));
    }
    w.Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.Form));
    w.Dialogs.Answers.push_back("/m");
    QVERIFY(w.Run(w.ToA()));
    QTest::qWait(50);  // the second scroll, once the lines at the end are laid out
    QWidget* viewport = w.Memo()->viewport();
    const QImage followed = viewport->grab().toImage();
    viewport->setUpdatesEnabled(false);
    w.MemoBar()->setValue(0);
    w.MemoBar()->setValue(w.MemoBar()->maximum());
    viewport->setUpdatesEnabled(true);
    QVERIFY(viewport->grab().toImage() == followed);
  }

  void namesThatAreNotUtf8ShowAsCodePage1251AndSaveTheirBytes() {
    // Схема, Мусор and Лист in code page 1251, in a UTF-8 folder Архив.
    const std::string schema = "\xD1\xF5\xE5\xEC\xE0";
    const std::string junk = "\xCC\xF3\xF1\xEE\xF0";
    const std::string list = "\xCB\xE8\xF1\xF2";
    Window w;
    w.Files.AddFile("/old/" + schema + ".tvx", SheetFile(false));
    w.Files.AddFile("/old/" + junk + ".tvx", "not a sheet\r\n");
    w.Files.AddFile("/old/Архив/" + list + ".tvx", SheetFile(false));
    w.Dialogs.Answers.push_back("/old");
    QVERIFY(w.Run(w.ToA()));
    const std::string lines =
        "/old/Мусор.tvx - файл не и.с. TALVIR\r\n1. /old/Схема.tvx\r\n2. /old/Архив/Лист.tvx\r\n";
    QCOMPARE(Q(w.Form.Protocol()), Q(kToAIntroduction + lines + kClosing));
    QCOMPARE(w.Shown(), Displayed(w.Form.Protocol()));
    QVERIFY(IsFormatA(w.Files, "/old/" + schema + ".tvx"));

    w.Dialogs.Answers.push_back("/p.txt");
    w.Save()->click();
    const std::string saved = w.Files.Read("/p.txt").value_or("");
    QVERIFY(saved.find("\r\n/old/" + junk + ".tvx - \xF4\xE0\xE9\xEB") != std::string::npos);
    QVERIFY(saved.find("\r\n1. /old/" + schema + ".tvx\r\n") != std::string::npos);
    QVERIFY(saved.find("\r\n2. /old/\xC0\xF0\xF5\xE8\xE2/" + list + ".tvx\r\n") !=
            std::string::npos);
  }

  void enterPressesTheFocusedButton() {
    Window w;
    Tree tree(w.Files);
    w.Form.show();
    QApplication::setActiveWindow(&w.Form);
    QVERIFY(QTest::qWaitForWindowActive(&w.Form));
    // Each button opens its dialog, here cancelled.
    struct Case {
      QPushButton* button;
      Qt::Key key;
      QString kind;
    };
    const Case cases[] = {
        {w.ToA(), Qt::Key_Return, "open"},
        {w.ToOld(), Qt::Key_Enter, "open"},
        {w.Save(), Qt::Key_Return, "save"},
    };
    for (const Case& c : cases) {
      c.button->setFocus();
      QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(c.button));
      const std::size_t before = w.Dialogs.Requests.size();
      QTest::keyClick(QApplication::focusWidget(), c.key);
      QCOMPARE(w.Dialogs.Requests.size(), before + 1);
      QCOMPARE(w.Dialogs.Requests.back().Kind, c.kind);
    }

    // The stop button too; a run starts with the focus on the memo, so a second Enter cannot
    // stop it.
    QVERIFY(w.StartHeld(w.ToA(), tree.Path("a.tvx"), tree.Path("sub")));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Memo()));
    w.Stop()->setFocus();
    QSignalSpy finished(&w.Form, &MainWindow::RunFinished);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    w.Order.Release();
    QVERIFY(finished.wait(30000));
    QVERIFY(EndsWith(w.Form.Protocol(), kStopped));
  }

  // Nothing is converted before the user has seen which folder and how many files: cancelled,
  // the protocol and the files stay as they were.
  void questionBeforeARunNamesTheFolderAndTheCountAndCancelChangesNothing() {
    Window w;
    Tree tree(w.Files);
    w.Dialogs.ConvertAnswers.push_back(false);
    w.Dialogs.Answers.push_back(Q(tree.Path("a.tvx")));
    w.ToA()->click();
    QCOMPARE(w.Dialogs.ConvertQuestions.size(), std::size_t{1});
    const QString asked = w.Dialogs.ConvertQuestions[0];
    QVERIFY2(asked.startsWith("Преобразовать ") && asked.contains(" файл") &&
                 asked.contains("*.TVX в папке /tree/ и вложенных в формат A?"),
             qPrintable(asked));
    QVERIFY(!w.Form.Running());
    QCOMPARE(w.Form.Protocol(), kFirstText);
    QVERIFY(!IsFormatA(w.Files, tree.Path("a.tvx")));
    QVERIFY(w.ToA()->isEnabled());
  }

  // As closing does, a new run asks before it replaces the protocol of converted files.
  void newRunAsksBeforeItReplacesAnUnsavedProtocol() {
    Window w;
    Tree tree(w.Files);
    w.Dialogs.Answers.push_back(Q(tree.Path("a.tvx")));
    QVERIFY(w.Run(w.ToA()));
    const std::string protocol = w.Form.Protocol();
    const std::size_t requests = w.Dialogs.Requests.size();
    // Cancel: no folder asked for, the protocol kept.
    w.Dialogs.SaveAnswers.push_back(UserDialogs::SaveAnswer::Cancel);
    w.ToOld()->click();
    QCOMPARE(w.Dialogs.Questions.back().Text, QString(window::text::kUnsavedBeforeRunQuestion));
    QCOMPARE(w.Dialogs.Requests.size(), requests);
    QCOMPARE(w.Form.Protocol(), protocol);
    // Save: the protocol is written, then the run goes on.
    w.Dialogs.SaveAnswers.push_back(UserDialogs::SaveAnswer::Save);
    w.Dialogs.Answers.push_back("/p.txt");
    w.Dialogs.Answers.push_back(Q(tree.Path("a.tvx")));
    QSignalSpy finished(&w.Form, &MainWindow::RunFinished);
    w.ToOld()->click();
    QVERIFY(finished.wait(30000));
    QVERIFY(w.Files.Read("/p.txt").value_or("").find("1. /tree/a.tvx\r\n") != std::string::npos);
    QVERIFY(w.Form.Protocol().rfind(kToOldIntroduction, 0) == 0);
  }

  // After a run, Enter goes on where it was: the focus is back on the button that started it.
  void focusReturnsToTheButtonThatStartedTheRun() {
    Window w;
    Tree tree(w.Files);
    w.Form.show();
    QApplication::setActiveWindow(&w.Form);
    QVERIFY(QTest::qWaitForWindowActive(&w.Form));
    for (QPushButton* button : {w.ToOld(), w.ToA()}) {
      button->setFocus();
      w.Discard();
      w.Dialogs.Answers.push_back(Q(tree.Path("a.tvx")));
      QSignalSpy finished(&w.Form, &MainWindow::RunFinished);
      QTest::keyClick(button, Qt::Key_Return);
      QVERIFY(finished.wait(30000));
      QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(button));
    }
  }

  // With a Latin layout active the marked key gives a Latin letter: Alt+Y is the key of Н.
  void altWithTheLatinLetterOfTheSameKeyPressesEachButton() {
    Window w;
    Tree tree(w.Files);
    w.Form.show();
    QApplication::setActiveWindow(&w.Form);
    QVERIFY(QTest::qWaitForWindowActive(&w.Form));
    struct Case {
      Qt::Key key;
      QString kind;
    };
    const Case cases[] = {{Qt::Key_Y, "open"}, {Qt::Key_C, "open"}, {Qt::Key_G, "save"}};
    for (const Case& c : cases) {
      const std::size_t before = w.Dialogs.Requests.size();
      QTest::keyClick(&w.Form, c.key, Qt::AltModifier);
      QTRY_COMPARE(w.Dialogs.Requests.size(), before + 1);
      QCOMPARE(w.Dialogs.Requests.back().Kind, c.kind);
    }
    // Alt+B is the key of И: the check box.
    QTest::keyClick(&w.Form, Qt::Key_B, Qt::AltModifier);
    QTRY_VERIFY(w.KeepOriginals()->isChecked());
    // Alt+J, the key of О, stops a run.
    QVERIFY(w.StartHeld(w.ToA(), tree.Path("a.tvx"), tree.Path("sub")));
    QSignalSpy finished(&w.Form, &MainWindow::RunFinished);
    QTest::keyClick(&w.Form, Qt::Key_J, Qt::AltModifier);
    QTRY_VERIFY(!w.Stop()->isEnabled());
    w.Order.Release();
    QVERIFY(finished.wait(30000));
    QVERIFY(EndsWith(w.Form.Protocol(), kStopped));
  }

  // A name code page 1251 cannot hold would be saved as "?": the user is told how it would stand
  // and may save in UTF-8 with a byte-order mark instead.
  void savingWarnsOfNamesCodePage1251CannotHold_data() {
    QTest::addColumn<int>("answer");  // a SaveEncoding
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QString>("box");
    QTest::newRow("UTF-8") << static_cast<int>(UserDialogs::SaveEncoding::Utf8WithBom) << true
                           << " (в кодировке UTF-8 с BOM)";
    QTest::newRow("1251") << static_cast<int>(UserDialogs::SaveEncoding::CodePage1251) << false
                          << " (в кодировке 1251; строк с \"?\" вместо знаков: 2)";
    QTest::newRow("cancel") << static_cast<int>(UserDialogs::SaveEncoding::Cancel) << false << "";
  }
  void savingWarnsOfNamesCodePage1251CannotHold() {
    QFETCH(int, answer);
    QFETCH(bool, utf8);
    QFETCH(QString, box);
    Window w;
    w.Files.AddFile("/t/señal.TVX", SheetFile(false));
    w.Files.AddFile("/t/日本.TVX", SheetFile(false));
    w.Dialogs.Answers.push_back("/t");
    QVERIFY(w.Run(w.ToA()));
    w.Dialogs.EncodingAnswers.push_back(static_cast<UserDialogs::SaveEncoding>(answer));
    w.Dialogs.Answers.push_back("/p.txt");
    w.Save()->click();
    const QString warning = w.Dialogs.Questions.back().Text;
    QVERIFY2(warning.contains("/t/se?al.TVX") && warning.contains("/t/??.TVX") &&
                 warning.contains("строк: 2"),
             qPrintable(warning));
    const std::optional<std::string> file = w.Files.Read("/p.txt");
    if (answer == static_cast<int>(UserDialogs::SaveEncoding::Cancel)) {
      QVERIFY(!file);
      QVERIFY(w.Form.ProtocolUnsaved());
      return;
    }
    QVERIFY(file);
    if (utf8)
      QVERIFY(*file == "\xEF\xBB\xBF" + w.Form.Protocol());
    else
      QVERIFY(file->find(". /t/se?al.TVX\r\n") != std::string::npos);
    QCOMPARE(w.Dialogs.Boxes.back().Text, "Протокол сохранен в файле: /p.txt" + box);
    QVERIFY(!w.Form.ProtocolUnsaved());
  }

  void altWithTheMarkedLetterPressesEachButton() {
    Window w;
    Tree tree(w.Files);
    w.Form.show();
    QApplication::setActiveWindow(&w.Form);
    QVERIFY(QTest::qWaitForWindowActive(&w.Form));
    struct Case {
      QChar letter;
      QString kind;
    };
    const Case cases[] = {
        {QChar(0x041D), "open"}, {QChar(0x0421), "open"}, {QChar(0x041F), "save"}};
    for (const Case& c : cases) {
      const std::size_t before = w.Dialogs.Requests.size();
      AltWith(&w.Form, c.letter);
      // The button shows itself pressed for a moment before it clicks.
      QTRY_COMPARE(w.Dialogs.Requests.size(), before + 1);
      QCOMPARE(w.Dialogs.Requests.back().Kind, c.kind);
    }
    // Alt+О stops a run.
    QVERIFY(w.StartHeld(w.ToA(), tree.Path("a.tvx"), tree.Path("sub")));
    QSignalSpy finished(&w.Form, &MainWindow::RunFinished);
    AltWith(&w.Form, QChar(0x041E));
    QTRY_VERIFY(!w.Stop()->isEnabled());
    w.Order.Release();
    QVERIFY(finished.wait(30000));
    QVERIFY(EndsWith(w.Form.Protocol(), kStopped));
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
