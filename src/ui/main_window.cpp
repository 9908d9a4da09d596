#include "ui/main_window.h"

#include <QCloseEvent>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextCursor>
#include <QTimer>
#include <exception>

#include "convert/protocol_file.h"
#include "ui/app_setup.h"
#include "ui/run_bridge.h"
#include "ui/user_dialogs.h"

namespace tvx::ui {

namespace {

// The layout is fixed in pixels; the memo keeps its margins to the window's edges when the
// window is resized.
constexpr int kLeft = 97, kTop = 165, kClientWidth = 830, kClientHeight = 446;
constexpr int kMemoLeft = 16, kMemoTop = 152, kMemoWidth = 799, kMemoHeight = 283;
// The progress line stands right of the save button, under the two conversion buttons.
constexpr int kProgressLeft = 265, kProgressTop = 112, kProgressHeight = 33;
constexpr int kProgressRightMargin = kClientWidth - kMemoLeft - kMemoWidth;
constexpr int kProgressIntervalMs = 100;

constexpr const char* kLabelText =
    "Преобразование файлов *.TVX интегрированной среды TALVIR в формат (A) от сентября 2010 г. "
    "или обратно к старому";
constexpr const char* kFirstText = "Выберите кнопку.\r\n";
constexpr const char* kToOldCaption = "В папке пребразовать от нового (A) к старому формату";
constexpr const char* kToACaption = "В папке пребразовать от старого к новому формату (A)";
constexpr const char* kSaveCaption = "Сохранить протокол как ...";

// The introduction of a run: its direction's first line, five lines both share, an empty line.
constexpr const char* kToAFirstLine =
    "Преобразовать файлы старого формата (до сентября 2010) к новому (A)";
constexpr const char* kToOldFirstLine =
    "Преобразовать нового формата (A) к старому (до сентября 2010)";
constexpr const char* kIntroductionTail =
    "в выбранной и вложенных папках.\r\n"
    "Рекомендуется файлы с преобразованием данных открыть в и.с. Talvir и :\r\n"
    "1. Для листа пункт меню \"Установить шрифт ...\", без изменения шрифта нажать \"Ok\".\r\n"
    "2. Выполнить обновление схем и листа.\r\n"
    "Список преобразованных файлов *.TVX :\r\n"
    "\r\n";

std::string Introduction(const char* firstLine) {
  return std::string(firstLine) + "\r\n" + kIntroductionTail;
}

constexpr const char* kClosingText =
    "\r\nДля преобразования файлов в другой папке нажмите кнопку вновь.\r\n";

constexpr const char* kOpenTitle = "Откройте необходимую папку ...";
constexpr const char* kOpenFilter = "Откройте любой файл в папке ... (*)";
constexpr const char* kSaveTitle = "Сохранить как ...";
constexpr const char* kSaveFilter = "Текстовый файл *.txt (*.txt)";
constexpr const char* kSaveSuffix = "txt";
constexpr const char* kSavedText = "Протокол сохранен в файле: ";

// Font sizes are given as character heights in pixels, as the layout is.
QFont MakeFont(const char* family, int pixelHeight, bool bold) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

// The memo shows lines; the protocol keeps CR LF.
QString ForDisplay(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
      .replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

std::string ToLocalPath(const QString& name) {
  return QFile::encodeName(name).toStdString();
}

// The folder part of a chosen name: up to and including its last "/".
std::string FolderPart(const QString& name) {
  const std::string path = ToLocalPath(name);
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

TForm1::TForm1(UserDialogs& dialogs, RunToolsFactory tools, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), tools_(std::move(tools)) {
  setObjectName("Form1");
  setWindowTitle(kAppTitle);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  setFont(MakeFont("MS Sans Serif", 11, false));
  // The place is the outer window's, frame included; the size is the client area's.
  resize(kClientWidth, kClientHeight);
  move(kLeft, kTop);

  Label1 = new QLabel(QString::fromUtf8(kLabelText), this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(458, 11, 318, 97);
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label1->setFont(MakeFont("Times New Roman", 20, true));

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setGeometry(kMemoLeft, kMemoTop, kMemoWidth, kMemoHeight);
  Memo1->setReadOnly(true);
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1->setFocusPolicy(Qt::StrongFocus);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setFont(MakeFont("Courier New", 15, false));

  const QFont buttonFont = MakeFont("MS Sans Serif", 15, true);
  Button_A = new QPushButton(QString::fromUtf8(kToOldCaption), this);
  Button_A->setObjectName("Button_A");
  Button_A->setGeometry(15, 64, 433, 33);
  Button_A->setFont(buttonFont);

  Button = new QPushButton(QString::fromUtf8(kToACaption), this);
  Button->setObjectName("Button");
  Button->setGeometry(16, 16, 433, 33);
  Button->setFont(buttonFont);

  Button1 = new QPushButton(QString::fromUtf8(kSaveCaption), this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(15, 112, 242, 33);
  Button1->setFont(buttonFont);

  progress_ = new QLabel(this);
  progress_->setObjectName("Progress");
  progress_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  progress_->setGeometry(kProgressLeft, kProgressTop,
                         kClientWidth - kProgressLeft - kProgressRightMargin, kProgressHeight);

  setTabOrder(Memo1, Button_A);
  setTabOrder(Button_A, Button);
  setTabOrder(Button, Button1);
  Memo1->setFocus();

  connect(Button, &QPushButton::clicked, this, &TForm1::ButtonClick);
  connect(Button_A, &QPushButton::clicked, this, &TForm1::Button_AClick);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);

  bridge_ = new RunBridge(this);
  connect(bridge_, &RunBridge::LineAppended, this, &TForm1::OnLineAppended, Qt::QueuedConnection);
  connect(bridge_, &RunBridge::Finished, this, &TForm1::OnRunFinished, Qt::QueuedConnection);
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(kProgressIntervalMs);
  connect(progressTimer_, &QTimer::timeout, this, &TForm1::ShowProgress);

  SetProtocol(kFirstText);
}

TForm1::~TForm1() {
  StopAndWait();
}

void TForm1::ButtonClick() {
  StartConversion(Direction::ToA, Introduction(kToAFirstLine));
}

void TForm1::Button_AClick() {
  StartConversion(Direction::ToOld, Introduction(kToOldFirstLine));
}

void TForm1::StartConversion(Direction direction, std::string introduction) {
  if (Running())
    return;
  SetProtocol(std::move(introduction));
  const std::optional<QString> chosen =
      dialogs_.ChooseAnyFile(QString::fromUtf8(kOpenTitle), QString::fromUtf8(kOpenFilter));
  if (!chosen)
    return;
  readA_ = direction == Direction::ToOld;
  writeA_ = direction == Direction::ToA;

  RunTools tools;
  try {
    tools = tools_();
  } catch (const std::exception& e) {
    // The platform could not give a run what it needs: shown like an error of the run.
    dialogs_.ShowError(kAppTitle, QString::fromUtf8(e.what()));
    return;
  }
  std::string folder = FolderPart(*chosen);
  bridge_->Reset();
  stop_.store(false);
  SetRunning(true);
  worker_ = std::thread(
      [this, direction, folder = std::move(folder), tools = std::move(tools)]() mutable {
        RunEnv env{*tools.Files, *tools.Measurer, *bridge_, bridge_, {}};
        env.Options.Stop = &stop_;
        bool failed = false;
        QString error;
        try {
          RunFolder(direction, folder, env);
        } catch (const std::exception& e) {
          failed = true;
          error = QString::fromUtf8(e.what());
        }
        emit bridge_->Finished(failed, error);
      });
}

void TForm1::Button1Click() {
  if (Running())
    return;
  const std::optional<QString> chosen =
      dialogs_.ChooseSaveFile(QString::fromUtf8(kSaveTitle), QString::fromUtf8(kSaveFilter),
                              QString::fromUtf8(kSaveSuffix));
  if (!chosen)
    return;
  try {
    RunTools tools = tools_();
    WriteProtocolFile(*tools.Files, ToLocalPath(*chosen), protocol_);
  } catch (const std::exception& e) {
    dialogs_.ShowError(kAppTitle, QString::fromUtf8(e.what()));
    return;
  }
  dialogs_.ShowMessage(kAppTitle, QString::fromUtf8(kSavedText) + *chosen);
}

void TForm1::SetProtocol(std::string text) {
  protocol_ = std::move(text);
  Memo1->setPlainText(ForDisplay(protocol_));
}

void TForm1::AppendToProtocol(const std::string& text) {
  protocol_ += text;
  QTextCursor cursor(Memo1->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(ForDisplay(text));
}

void TForm1::OnLineAppended(const QByteArray& line) {
  AppendToProtocol(line.toStdString() + "\r\n");
}

void TForm1::ShowProgress() {
  const std::optional<RunProgress> progress = bridge_->TakeProgress();
  if (!progress || !Running())
    return;
  const QString text =
      QString::fromUtf8("Обработано файлов: %1, преобразовано: %2. Папка: %3")
          .arg(progress->FilesSeen)
          .arg(progress->FilesConverted)
          .arg(QString::fromUtf8(progress->CurrentFolder.data(),
                                 static_cast<qsizetype>(progress->CurrentFolder.size())));
  progress_->setText(
      progress_->fontMetrics().elidedText(text, Qt::ElideMiddle, progress_->width()));
}

void TForm1::OnRunFinished(bool failed, const QString& error) {
  if (worker_.joinable())
    worker_.join();
  SetRunning(false);
  if (failed) {
    dialogs_.ShowError(kAppTitle, error);
  } else {
    AppendToProtocol(kClosingText);
  }
  emit RunFinished();
}

void TForm1::SetRunning(bool running) {
  Button->setEnabled(!running);
  Button_A->setEnabled(!running);
  Button1->setEnabled(!running);
  progress_->clear();
  if (running) {
    progressTimer_->start();
  } else {
    progressTimer_->stop();
  }
}

void TForm1::StopAndWait() {
  if (!worker_.joinable())
    return;
  stop_.store(true);
  worker_.join();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int dw = width() - kClientWidth;
  const int dh = height() - kClientHeight;
  Memo1->setGeometry(kMemoLeft, kMemoTop, kMemoWidth + dw, kMemoHeight + dh);
  progress_->resize(width() - kProgressLeft - kProgressRightMargin, kProgressHeight);
}

void TForm1::closeEvent(QCloseEvent* event) {
  StopAndWait();
  QWidget::closeEvent(event);
}

}  // namespace tvx::ui
