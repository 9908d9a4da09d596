#include "ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "ui/adjusted_sheets_pane.h"
#include "ui/app_setup.h"
#include "ui/latin_access_keys.h"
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

// Font sizes are given as character heights in pixels, as the layout is. The stand-in installed
// for a Windows face is asked for by its own name: a face the font database does not hold sends
// Qt to fontconfig for a sorted list of every installed face, once for each script, before it
// tries the stand-in.
QFont MakeFont(const char* family, int pixelHeight, bool bold) {
  QFont font(QFont::substitute(QString::fromLatin1(family)));
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

// The memo shows lines; the protocol keeps CR LF. The line ends are dropped from the UTF-8 bytes
// before the one conversion: searching the converted text for them cost more than converting.
QString ForDisplay(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.append(text.substr(start));
      break;
    }
    lines.append(text.substr(start, end - start));
    lines.push_back('\n');
    start = end + 2;
  }
  return QString::fromUtf8(lines.data(), static_cast<qsizetype>(lines.size()));
}

// The memo shows lines: the line end after the last one would show as an empty line below it,
// and at the end of a low memo it would be all there is to see.
QString WithoutLastLineEnd(QString text) {
  if (text.endsWith(QLatin1Char('\n')))
    text.chop(1);
  return text;
}

// The local name of the first thing dragged, as the file system takes it; empty for anything
// else.
std::string DroppedName(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().isEmpty())
    return {};
  const QUrl url = data->urls().constFirst();
  if (!url.isLocalFile())
    return {};
  return QFile::encodeName(url.toLocalFile()).toStdString();
}

QRect ToQt(const window::Rect& place) {
  return {place.Left, place.Top, place.Width, place.Height};
}

QPushButton* MakeButton(const char* caption, const char* name, window::Control control,
                        const QFont& font, QWidget* parent) {
  auto* button = new QPushButton(Q(caption), parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(ToQt(window::PlaceOf(control, window::kClientWidth, window::kClientHeight)));
  button->setFont(font);
  // Enter presses the focused button, as Space does.
  button->setAutoDefault(true);
  return button;
}

}  // namespace

MainWindow::MainWindow(UserDialogs& dialogs, RunToolsFactory tools, window::Settings* settings,
                       QWidget* parent)
    : QWidget(parent) {
  using window::Control;
  setObjectName("mainWindow");
  setWindowTitle(kAppTitle);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  // The place is the outer window's, frame included; the size is the client area's.
  resize(window::kClientWidth, window::kClientHeight);
  move(window::kLeft, window::kTop);
  // Narrower than its first size the title goes under the buttons (PlaceControls).
  setMinimumSize(window::kMinClientWidth, window::kMinClientHeight);
  setAcceptDrops(true);
  const auto place = [](Control control) {
    return ToQt(window::PlaceOf(control, window::kClientWidth, window::kClientHeight));
  };

  titleLabel_ = new QLabel(Q(window::text::kTitleLabel), this);
  titleLabel_->setObjectName("titleLabel");
  titleLabel_->setGeometry(place(Control::Title));
  titleLabel_->setWordWrap(true);
  titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  titleLabel_->setFont(MakeFont("Times New Roman", 20, true));

  protocolView_ = new QPlainTextEdit(this);
  protocolView_->setObjectName("protocolView");
  protocolView_->setGeometry(place(Control::Memo));
  protocolView_->setReadOnly(true);
  // Nobody can undo in a read-only memo; an undo stack would keep a second copy of every line.
  protocolView_->setUndoRedoEnabled(false);
  protocolView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  protocolView_->setFocusPolicy(Qt::StrongFocus);
  protocolView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  protocolView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  protocolView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  protocolView_->setFont(MakeFont("Courier New", 15, false));

  const QFont buttonFont = MakeFont("MS Sans Serif", 15, true);
  toOldButton_ =
      MakeButton(window::text::kToOldCaption, "toOldButton", Control::ToOld, buttonFont, this);
  toFormatAButton_ =
      MakeButton(window::text::kToACaption, "toFormatAButton", Control::ToA, buttonFont, this);
  saveButton_ =
      MakeButton(window::text::kSaveCaption, "saveButton", Control::Save, buttonFont, this);
  stopButton_ =
      MakeButton(window::text::kStopCaption, "stopButton", Control::Stop, buttonFont, this);

  keepOriginals_ = new QCheckBox(Q(window::text::kKeepOriginalsCaption), this);
  keepOriginals_->setObjectName("keepOriginalsBox");
  keepOriginals_->setGeometry(place(Control::KeepOriginals));
  keepOriginals_->setFont(buttonFont);
  keepOriginals_->setToolTip(Q(window::text::kKeepOriginalsHint));

  progress_ = new QLabel(this);
  progress_->setObjectName("progressLabel");
  // The counts and the summary read as the rest of the window does.
  progress_->setFont(MakeFont("MS Sans Serif", 15, false));
  // A line of progress reads in line with the save button's caption; the summary below it.
  progress_->setContentsMargins(0, 4, 0, 0);
  progress_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  progress_->setTextFormat(Qt::PlainText);
  progress_->setGeometry(place(Control::Progress));
  // The counts on one line, the folder on the next, and the bar under them once the count is in.
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName("progressBar");
  progressBar_->setRange(0, 100);
  progressBar_->setTextVisible(false);
  progressBar_->hide();

  // Tab follows the screen: top to bottom, left to right.
  setTabOrder(toFormatAButton_, toOldButton_);
  setTabOrder(toOldButton_, saveButton_);
  setTabOrder(saveButton_, protocolView_);
  setTabOrder(protocolView_, stopButton_);
  setTabOrder(stopButton_, keepOriginals_);
  protocolView_->setFocus();

  AnswerLatinAccessKeys(this,
                        {toFormatAButton_, toOldButton_, saveButton_, stopButton_, keepOriginals_});

  connect(toFormatAButton_, &QPushButton::clicked, this, &MainWindow::convertToFormatA);
  connect(toOldButton_, &QPushButton::clicked, this, &MainWindow::convertToOld);
  connect(saveButton_, &QPushButton::clicked, this, &MainWindow::saveProtocol);
  connect(stopButton_, &QPushButton::clicked, this, &MainWindow::stopConversion);
  connect(keepOriginals_, &QCheckBox::toggled, this, [this](bool keep) {
    if (!run_->SetKeepOriginals(keep))
      keepOriginals_->setChecked(run_->KeepOriginals());
  });

  pollTimer_ = new QTimer(this);
  pollTimer_->setInterval(kPollIntervalMs);
  connect(pollTimer_, &QTimer::timeout, this, &MainWindow::Poll);

  run_ = std::make_unique<window::RunController>(
      dialogs,
      window::WindowPlatform{
          .MakeTools = std::move(tools),
          .Today = [] { return QDate::currentDate().toString(Qt::ISODate).toStdString(); },
          .Remembered = settings,
      },
      // The window takes the reports on its timer; the end comes queued to its thread.
      window::RunController::Wakes{
          .Reports = nullptr,
          .Ended =
              [this] {
                QMetaObject::invokeMethod(
                    this, [this] { OnRunFinished(); }, Qt::QueuedConnection);
              },
      });

  // Selecting a protocol line of an adjusted sheet shows what changed in it, in a window of its
  // own beside this one, none of this window's controls. It goes when this window has gone,
  // after run_, whose run tells it.
  auto* changes = new AdjustedSheetsPane;
  connect(this, &QObject::destroyed, [changes] { delete changes; });
  run_->WatchAdjustedSheets(changes);
  connect(protocolView_, &QPlainTextEdit::cursorPositionChanged, this, [this, changes] {
    if (changes->ShowLine(protocolView_->textCursor().block().text()))
      changes->show();
  });

  // Set once the controls have fonts of their own: the memo would otherwise lay out its empty
  // text in this one first, a face nothing else shows.
  setFont(MakeFont("MS Sans Serif", 11, false));
  keepOriginals_->setChecked(run_->KeepOriginals());
  ShowWholeProtocol();
  ShowControls();
  FitToScreen();
}

QWidget* MainWindow::Summary() const {
  return progress_;
}

MainWindow::~MainWindow() {
  // The worker goes first: its end posts to this window.
  run_.reset();
}

void MainWindow::convertToFormatA() {
  StartConversion(Direction::ToA);
}

void MainWindow::convertToOld() {
  StartConversion(Direction::ToOld);
}

void MainWindow::StartConversion(Direction direction) {
  starter_ = direction == Direction::ToA ? toFormatAButton_ : toOldButton_;
  if (!run_->Start(direction))
    return;
  ShowWholeProtocol();
  // The button the focus may be on is disabled below; the focus goes to the memo, not to the
  // stop button, so that a second Enter cannot stop the run it has just started.
  if (focusWidget() != protocolView_)
    protocolView_->setFocus();
  ShowControls();
  progress_->setWordWrap(false);
  progress_->clear();
  progressBar_->setValue(0);
  progressBar_->hide();
  PlaceControls();
  pollTimer_->start();
}

void MainWindow::stopConversion() {
  if (run_->Stop())
    ShowControls();
}

void MainWindow::saveProtocol() {
  run_->SaveProtocol();
}

void MainWindow::ShowWholeProtocol() {
  const std::string& protocol = run_->Session().Protocol();
  protocolView_->setPlainText(WithoutLastLineEnd(ForDisplay(protocol)));
  shown_ = protocol.size();
}

void MainWindow::ShowNewText() {
  const std::string& protocol = run_->Session().Protocol();
  if (shown_ >= protocol.size())
    return;
  // The memo follows the new lines only while the user has not scrolled up from its end.
  QScrollBar* bar = protocolView_->verticalScrollBar();
  const bool atEnd = bar->value() >= bar->maximum();
  QTextCursor cursor(protocolView_->document());
  cursor.movePosition(QTextCursor::End);
  // The line end held back from the text shown so far comes before the new lines.
  const bool heldBack = std::string_view(protocol).substr(0, shown_).ends_with("\r\n");
  cursor.insertText((heldBack ? QStringLiteral("\n") : QString()) +
                    WithoutLastLineEnd(ForDisplay(std::string_view(protocol).substr(shown_))));
  shown_ = protocol.size();
  if (atEnd)
    ScrollToEnd();
}

void MainWindow::ScrollToEnd() {
  // With the memo's updates held it is drawn anew at its end rather than moved there by whole
  // pixels: the fraction of a pixel each move leaves over is carried from scroll to scroll, and
  // at a scale factor above 1 it cut the top line.
  const auto toEnd = [view = protocolView_] {
    QWidget* viewport = view->viewport();
    const bool updates = viewport->updatesEnabled();
    viewport->setUpdatesEnabled(false);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    viewport->setUpdatesEnabled(updates);
  };
  toEnd();
  // The memo lays out the lines it shows only once it has scrolled there; a line that wraps
  // then makes the range longer, and the end is scrolled to again with it.
  QTimer::singleShot(0, protocolView_, toEnd);
}

void MainWindow::ShowControls() {
  const WindowSession& session = run_->Session();
  const bool running = session.Running();
  stopButton_->setEnabled(session.Now() == WindowSession::State::Running);
  toFormatAButton_->setEnabled(!running);
  toOldButton_->setEnabled(!running);
  saveButton_->setEnabled(!running);
  keepOriginals_->setEnabled(!running);
  if (!running) {
    // The summary may take three lines; the progress of a run has one for its counts and one
    // for its folder.
    progress_->setWordWrap(true);
    progress_->setText(Q(session.StatusLine()));
    progressBar_->hide();
    PlaceControls();
  }
}

void MainWindow::Poll() {
  const window::RunController::Reports reports = run_->TakeReports();
  if (reports.NewLines)
    ShowNewText();
  if (reports.Progress)
    ShowProgress(*reports.Progress, reports.Total);
}

void MainWindow::ShowProgress(const RunProgress& progress, std::int64_t total) {
  // The folder is cut from the left: its last parts, where the run is, are what tells.
  const QFontMetrics metrics = progress_->fontMetrics();
  const int room = progress_->contentsRect().width();
  const QString counts = Q(WindowSession::CountsLine(progress, total));
  const QString prefix = Q(window::text::kProgressFolder);
  const QString folder = Q(WindowSession::Readable(progress.CurrentFolder));
  progress_->setText(
      metrics.elidedText(counts, Qt::ElideRight, room) + QLatin1Char('\n') + prefix +
      metrics.elidedText(folder, Qt::ElideLeft, room - metrics.horizontalAdvance(prefix)));
  const std::optional<int> percent = WindowSession::Percent(progress, total);
  if (percent) {
    progressBar_->setValue(*percent);
    if (!progressBar_->isVisible()) {
      progressBar_->show();
      PlaceControls();
    }
  }
}

void MainWindow::OnRunFinished() {
  pollTimer_->stop();
  const bool close = run_->Finish([this] {
    ShowNewText();
    ShowControls();
    ScrollToEnd();
    // Enter goes on where it was: to the button that started the run.
    if (starter_ != nullptr &&
        (focusWidget() == nullptr || focusWidget() == protocolView_ || !focusWidget()->isEnabled()))
      starter_->setFocus(Qt::OtherFocusReason);
  });
  emit RunFinished();
  if (close)
    this->close();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceControls();
}

int MainWindow::TitleHeightAt(int clientWidth) const {
  const int width = clientWidth - window::kMemoRect.Left - window::kRightMargin;
  // Each placing asks; the label would lay its text out anew every time.
  if (width != titleWidth_ || titleLabel_->font() != titleFont_) {
    titleWidth_ = width;
    titleFont_ = titleLabel_->font();
    titleHeight_ = titleLabel_->heightForWidth(width);
  }
  return titleHeight_;
}

void MainWindow::PlaceControls() {
  // Without a window manager nothing holds the window to its minimum size; then the controls
  // are cut off at its edge rather than overlapping.
  using window::Control;
  const int titleHeight = TitleHeightAt(width());
  for (const auto& [widget, control] : {std::pair<QWidget*, Control>{protocolView_, Control::Memo},
                                        {progress_, Control::Progress},
                                        {titleLabel_, Control::Title},
                                        {stopButton_, Control::Stop},
                                        {keepOriginals_, Control::KeepOriginals}})
    widget->setGeometry(ToQt(window::PlaceOf(control, width(), height(), titleHeight)));
  // The title under the buttons makes the window's least height depend on its width.
  const int least =
      window::MinClientHeightAt(std::max(width(), window::kMinClientWidth), titleHeight);
  if (minimumHeight() != least)
    setMinimumHeight(least);
  // The bar takes the bottom of the progress line's place, under its two lines.
  const QRect line = progress_->geometry();
  const int barHeight = 10;
  progressBar_->setGeometry(line.left(), line.bottom() + 1 - barHeight, line.width(), barHeight);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (fitted_)
    return;
  fitted_ = true;
  // Only a shown window knows its frame; fitted again with it, once the frame has come.
  FitToScreen();
  QTimer::singleShot(0, this, [this] { FitToScreen(); });
}

void MainWindow::FitToScreen() {
  const QScreen* screen = this->screen();
  if (screen == nullptr)
    return;
  const QRect work = screen->availableGeometry();
  const QRect outer = frameGeometry();
  const QRect inner = geometry();
  // Until the window manager has framed the window, a usual title bar and border are assumed,
  // drawn in the screen's own pixels: fewer of the window's at a scale factor above 1.
  const int ratio = std::max(1, qRound(screen->devicePixelRatio()));
  window::FrameWidths frame{4 / ratio, (30 + ratio - 1) / ratio, 4 / ratio, 4 / ratio};
  if (outer != inner) {
    frame = {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
             outer.bottom() - inner.bottom()};
  }
  const QRect framed(
      pos(), QSize(frame.Left + width() + frame.Right, frame.Top + height() + frame.Bottom));
  // A narrow window is fitted anew once its frame is known: its memo takes the height there is.
  const bool narrow = width() < window::kWideClientWidth;
  if (work.contains(framed) && !narrow)
    return;
  const window::WindowPlace place =
      window::FitToWorkArea({work.left(), work.top(), work.width(), work.height()}, frame,
                            [this](int clientWidth) { return TitleHeightAt(clientWidth); });
  if (place.ClientWidth < width() || place.ClientHeight < height() || narrow)
    resize(std::min(width(), place.ClientWidth), place.ClientHeight);
  move(place.Left, place.Top);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!run_->MayClose([this] { ShowControls(); })) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedName(event->mimeData()).empty())
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const std::string dropped = DroppedName(event->mimeData());
  if (!dropped.empty() && run_->DropFolder(dropped))
    event->acceptProposedAction();
}

}  // namespace tvx::ui
