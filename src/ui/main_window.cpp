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

MainWindow::MainWindow(UserDialogs& dialogs, RunToolsFactory tools, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), tools_(std::move(tools)) {
  setObjectName("mainWindow");
  setWindowTitle(kAppTitle);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  setFont(MakeFont("MS Sans Serif", 11, false));
  // The place is the outer window's, frame included; the size is the client area's.
  resize(kClientWidth, kClientHeight);
  move(kLeft, kTop);

  titleLabel_ = new QLabel(QString::fromUtf8(kLabelText), this);
  titleLabel_->setObjectName("titleLabel");
  titleLabel_->setGeometry(458, 11, 318, 97);
  titleLabel_->setWordWrap(true);
  titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  titleLabel_->setFont(MakeFont("Times New Roman", 20, true));

  protocolView_ = new QPlainTextEdit(this);
  protocolView_->setObjectName("protocolView");
  protocolView_->setGeometry(kMemoLeft, kMemoTop, kMemoWidth, kMemoHeight);
  protocolView_->setReadOnly(true);
  protocolView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  protocolView_->setFocusPolicy(Qt::StrongFocus);
  protocolView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  protocolView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  protocolView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  protocolView_->setFont(MakeFont("Courier New", 15, false));

  const QFont buttonFont = MakeFont("MS Sans Serif", 15, true);
  toOldButton_ = new QPushButton(QString::fromUtf8(kToOldCaption), this);
  toOldButton_->setObjectName("toOldButton");
  toOldButton_->setGeometry(15, 64, 433, 33);
  toOldButton_->setFont(buttonFont);

  toFormatAButton_ = new QPushButton(QString::fromUtf8(kToACaption), this);
  toFormatAButton_->setObjectName("toFormatAButton");
  toFormatAButton_->setGeometry(16, 16, 433, 33);
  toFormatAButton_->setFont(buttonFont);

  saveButton_ = new QPushButton(QString::fromUtf8(kSaveCaption), this);
  saveButton_->setObjectName("saveButton");
  saveButton_->setGeometry(15, 112, 242, 33);
  saveButton_->setFont(buttonFont);

  progress_ = new QLabel(this);
  progress_->setObjectName("progressLabel");
  progress_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  progress_->setGeometry(kProgressLeft, kProgressTop,
                         kClientWidth - kProgressLeft - kProgressRightMargin, kProgressHeight);

  setTabOrder(protocolView_, toOldButton_);
  setTabOrder(toOldButton_, toFormatAButton_);
  setTabOrder(toFormatAButton_, saveButton_);
  protocolView_->setFocus();

  connect(toFormatAButton_, &QPushButton::clicked, this, &MainWindow::convertToFormatA);
  connect(toOldButton_, &QPushButton::clicked, this, &MainWindow::convertToOld);
  connect(saveButton_, &QPushButton::clicked, this, &MainWindow::saveProtocol);

  bridge_ = new RunBridge(this);
  connect(bridge_, &RunBridge::LineAppended, this, &MainWindow::OnLineAppended,
          Qt::QueuedConnection);
  connect(bridge_, &RunBridge::Finished, this, &MainWindow::OnRunFinished, Qt::QueuedConnection);
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(kProgressIntervalMs);
  connect(progressTimer_, &QTimer::timeout, this, &MainWindow::ShowProgress);

  SetProtocol(kFirstText);
}

MainWindow::~MainWindow() {
  StopAndWait();
}

void MainWindow::convertToFormatA() {
  StartConversion(Direction::ToA, Introduction(kToAFirstLine));
}

void MainWindow::convertToOld() {
  StartConversion(Direction::ToOld, Introduction(kToOldFirstLine));
}

void MainWindow::StartConversion(Direction direction, std::string introduction) {
  if (Running())
    return;
  SetProtocol(std::move(introduction));
  const std::optional<QString> chosen =
      dialogs_.ChooseAnyFile(QString::fromUtf8(kOpenTitle), QString::fromUtf8(kOpenFilter));
  if (!chosen)
    return;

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

void MainWindow::saveProtocol() {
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

void MainWindow::SetProtocol(std::string text) {
  protocol_ = std::move(text);
  protocolView_->setPlainText(ForDisplay(protocol_));
}

void MainWindow::AppendToProtocol(const std::string& text) {
  protocol_ += text;
  QTextCursor cursor(protocolView_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(ForDisplay(text));
}

void MainWindow::OnLineAppended(const QByteArray& line) {
  AppendToProtocol(line.toStdString() + "\r\n");
}

void MainWindow::ShowProgress() {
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

void MainWindow::OnRunFinished(bool failed, const QString& error) {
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

void MainWindow::SetRunning(bool running) {
  toFormatAButton_->setEnabled(!running);
  toOldButton_->setEnabled(!running);
  saveButton_->setEnabled(!running);
  progress_->clear();
  if (running) {
    progressTimer_->start();
  } else {
    progressTimer_->stop();
  }
}

void MainWindow::StopAndWait() {
  if (!worker_.joinable())
    return;
  stop_.store(true);
  worker_.join();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int dw = width() - kClientWidth;
  const int dh = height() - kClientHeight;
  protocolView_->setGeometry(kMemoLeft, kMemoTop, kMemoWidth + dw, kMemoHeight + dh);
  progress_->resize(width() - kProgressLeft - kProgressRightMargin, kProgressHeight);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  StopAndWait();
  QWidget::closeEvent(event);
}

}  // namespace tvx::ui
