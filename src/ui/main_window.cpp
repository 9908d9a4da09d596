#include "ui/main_window.h"

#include <QCloseEvent>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "convert/protocol_file.h"
#include "platform/physical_memory.h"
#include "ui/app_setup.h"
#include "ui/run_bridge.h"
#include "ui/user_dialogs.h"
#include "window/window_layout.h"

namespace tvx::ui {

namespace {

constexpr int kPollIntervalMs = 100;

QString Q(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString Q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Font sizes are given as character heights in pixels, as the layout is.
QFont MakeFont(const char* family, int pixelHeight, bool bold) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

// The memo shows lines; the protocol keeps CR LF.
QString ForDisplay(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
      .replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

std::string ToLocalPath(const QString& name) {
  return QFile::encodeName(name).toStdString();
}

QPushButton* MakeButton(const char* caption, const char* name, const QRect& place,
                        const QFont& font, QWidget* parent) {
  auto* button = new QPushButton(Q(caption), parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(place);
  button->setFont(font);
  // Enter presses the focused button, as Space does.
  button->setAutoDefault(true);
  return button;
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
  setMinimumSize(kClientWidth, kMinClientHeight);

  titleLabel_ = new QLabel(Q(text::kTitleLabel), this);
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
  toOldButton_ =
      MakeButton(text::kToOldCaption, "toOldButton", QRect(15, 64, 433, 33), buttonFont, this);
  toFormatAButton_ =
      MakeButton(text::kToACaption, "toFormatAButton", QRect(16, 16, 433, 33), buttonFont, this);
  saveButton_ =
      MakeButton(text::kSaveCaption, "saveButton", QRect(15, 112, 242, 33), buttonFont, this);
  stopButton_ = MakeButton(
      text::kStopCaption, "stopButton",
      QRect(kStopLeft, kClientHeight - kStopBottomMargin - kStopHeight, kStopWidth, kStopHeight),
      buttonFont, this);

  progress_ = new QLabel(this);
  progress_->setObjectName("progressLabel");
  progress_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  progress_->setGeometry(kProgressLeft, kProgressTop,
                         kClientWidth - kProgressLeft - kProgressRightMargin, kProgressHeight);

  setTabOrder(protocolView_, toOldButton_);
  setTabOrder(toOldButton_, toFormatAButton_);
  setTabOrder(toFormatAButton_, saveButton_);
  setTabOrder(saveButton_, stopButton_);
  protocolView_->setFocus();

  connect(toFormatAButton_, &QPushButton::clicked, this, &MainWindow::convertToFormatA);
  connect(toOldButton_, &QPushButton::clicked, this, &MainWindow::convertToOld);
  connect(saveButton_, &QPushButton::clicked, this, &MainWindow::saveProtocol);
  connect(stopButton_, &QPushButton::clicked, this, &MainWindow::stopConversion);

  bridge_ = new RunBridge(this);
  connect(bridge_, &RunBridge::Finished, this, &MainWindow::OnRunFinished, Qt::QueuedConnection);
  pollTimer_ = new QTimer(this);
  pollTimer_->setInterval(kPollIntervalMs);
  connect(pollTimer_, &QTimer::timeout, this, &MainWindow::Poll);

  ShowWholeProtocol();
  ShowControls();
}

MainWindow::~MainWindow() {
  StopAndWait();
}

void MainWindow::convertToFormatA() {
  StartConversion(Direction::ToA);
}

void MainWindow::convertToOld() {
  StartConversion(Direction::ToOld);
}

void MainWindow::StartConversion(Direction direction) {
  if (session_.Running())
    return;
  session_.Introduce(direction);
  ShowWholeProtocol();
  const std::optional<QString> chosen =
      dialogs_.ChooseAnyFile(Q(text::kOpenTitle), Q(text::kOpenFilter));
  if (!chosen)
    return;

  RunTools tools;
  try {
    tools = tools_();
  } catch (const std::exception& e) {
    // The platform could not give a run what it needs: shown like an error of the run.
    dialogs_.ShowError(kAppTitle, Q(e.what()));
    return;
  }
  std::string folder = WindowSession::StartFolder(ToLocalPath(*chosen), *tools.Files);
  bridge_->Queue().Reset();
  stop_.store(false);
  session_.RunStarted(folder);
  // The button the focus may be on is disabled below; the focus goes to the memo, not to the
  // stop button, so that a second Enter cannot stop the run it has just started.
  if (focusWidget() != protocolView_)
    protocolView_->setFocus();
  ShowControls();
  progress_->setWordWrap(false);
  progress_->clear();
  pollTimer_->start();
  worker_ = std::thread(
      [this, direction, folder = std::move(folder), tools = std::move(tools)]() mutable {
        RunEnv env{*tools.Files, *tools.Measurer, bridge_->Queue(), &bridge_->Queue(), {}};
        env.Options.Stop = &stop_;
        env.Options.MaxSheetBytes = SheetSizeLimit(PhysicalMemoryBytes(), env.Options.Threads);
        bridge_->Finish(RunToEnd(direction, folder, env));
      });
}

void MainWindow::stopConversion() {
  if (!session_.Stop())
    return;
  stop_.store(true);
  ShowControls();
}

void MainWindow::saveProtocol() {
  SaveProtocol();
}

bool MainWindow::SaveProtocol() {
  if (session_.Running())
    return false;
  const std::optional<QString> chosen =
      dialogs_.ChooseSaveFile(Q(text::kSaveTitle), Q(text::kSaveFilter), Q(text::kSaveSuffix));
  if (!chosen)
    return false;
  try {
    RunTools tools = tools_();
    WriteProtocolFile(*tools.Files, ToLocalPath(*chosen), session_.Protocol());
  } catch (const std::exception& e) {
    dialogs_.ShowError(kAppTitle,
                       Q(WindowSession::SaveFailedText(chosen->toStdString(), e.what())));
    return false;
  }
  session_.Saved();
  dialogs_.ShowMessage(kAppTitle, Q(WindowSession::SavedText(chosen->toStdString())));
  return true;
}

void MainWindow::ShowWholeProtocol() {
  protocolView_->setPlainText(ForDisplay(session_.Protocol()));
  shown_ = session_.Protocol().size();
}

void MainWindow::ShowNewText() {
  const std::string& protocol = session_.Protocol();
  if (shown_ >= protocol.size())
    return;
  // The memo follows the new lines only while the user has not scrolled up from its end.
  QScrollBar* bar = protocolView_->verticalScrollBar();
  const bool atEnd = bar->value() >= bar->maximum();
  QTextCursor cursor(protocolView_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(ForDisplay(std::string_view(protocol).substr(shown_)));
  shown_ = protocol.size();
  if (atEnd)
    bar->setValue(bar->maximum());
}

void MainWindow::ShowControls() {
  const bool running = session_.Running();
  stopButton_->setEnabled(session_.Now() == WindowSession::State::Running);
  toFormatAButton_->setEnabled(!running);
  toOldButton_->setEnabled(!running);
  saveButton_->setEnabled(!running);
  if (!running) {
    // The summary may take two lines; the progress of a run is cut to one.
    progress_->setWordWrap(true);
    progress_->setText(Q(session_.StatusLine()));
  }
}

void MainWindow::Poll() {
  const RunQueue::Batch batch = bridge_->Queue().Take();
  if (!batch.Lines.empty()) {
    session_.Append(batch.Lines);
    ShowNewText();
  }
  if (batch.Progress && session_.Running())
    ShowProgress(*batch.Progress);
}

void MainWindow::ShowProgress(const RunProgress& progress) {
  // Only the folder is shortened, so the counts always show.
  const QString counts = Q(WindowSession::ProgressCounts(progress));
  const QFontMetrics metrics = progress_->fontMetrics();
  const int room = std::max(0, progress_->width() - metrics.horizontalAdvance(counts));
  progress_->setText(counts + metrics.elidedText(Q(WindowSession::Readable(progress.CurrentFolder)),
                                                 Qt::ElideMiddle, room));
}

void MainWindow::OnRunFinished(const RunResult& outcome) {
  if (worker_.joinable())
    worker_.join();
  pollTimer_->stop();
  // Every line of the run was collected before it ended.
  session_.Append(bridge_->Queue().Take().Lines);
  const std::optional<std::string> error = session_.RunEnded(outcome);
  ShowNewText();
  QScrollBar* bar = protocolView_->verticalScrollBar();
  bar->setValue(bar->maximum());
  ShowControls();
  if (error)
    dialogs_.ShowError(kAppTitle, Q(*error));
  emit RunFinished();
  if (session_.TakeCloseAfterRun())
    close();
}

bool MainWindow::MayClose() {
  return session_.MayClose({
      .AskStop = [this] { return dialogs_.AskYesNo(kAppTitle, Q(text::kStopQuestion)); },
      .AskSave =
          [this] { return dialogs_.AskSaveDiscardCancel(kAppTitle, Q(text::kUnsavedQuestion)); },
      .SaveProtocol = [this] { return SaveProtocol(); },
      .RunStopping =
          [this] {
            stop_.store(true);
            ShowControls();
          },
  });
}

void MainWindow::StopAndWait() {
  if (!worker_.joinable())
    return;
  stop_.store(true);
  worker_.join();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Without a window manager nothing holds the window to its minimum size; then it cuts the
  // controls off at its edge rather than letting them overlap.
  const int w = std::max(width(), minimumWidth());
  const int h = std::max(height(), minimumHeight());
  protocolView_->setGeometry(kMemoLeft, kMemoTop, w - kMemoLeft - kProgressRightMargin,
                             h - kMemoTop - kMemoBottomMargin);
  progress_->resize(w - kProgressLeft - kProgressRightMargin, kProgressHeight);
  stopButton_->move(kStopLeft, h - kStopBottomMargin - kStopHeight);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!MayClose()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace tvx::ui
