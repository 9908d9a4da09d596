/*
 * Collects the adjusted sheets of a run on the run's threads, passes them in batches to the
 * window's thread, and there shows or saves their words, pictures and tables. OnAdjusted prepares
 * an entry and returns a closure; called in run order, it goes through HandOn into arrived_, and a
 * timer has TakeArrived move the batch through Keep into entries_ and order_. The waiting batch
 * and its new-run mark are shared under arrivedMutex_, the two counters are atomic, and the kept
 * sheets and widgets stay on the window's thread without a lock. ShowLine and SaveReport work from
 * what Keep has stored.
 */
#include "ui/adjusted_sheets_pane.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QSplitter>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "report/html_report.h"
#include "report/sheet_picture.h"
#include "run/protocol_file.h"
#include "run/protocol_lines.h"
#include "run/readable_path.h"

namespace tvx {

// Qt::Window gives the pane its own top-level window even when it has a parent.
AdjustedSheetsPane::AdjustedSheetsPane(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(tr("Что изменило преобразование"));
  title_ = new QLabel(tr("Выберите в протоколе строку листа с преобразованием данных."), this);
  title_->setWordWrap(true);
  title_->setTextFormat(Qt::RichText);
  title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // At the picture's own size, scrolled: stretched to the pane it would lose its proportions.
  picture_ = new QSvgWidget;
  auto* scroll = new QScrollArea(this);
  // The scroll area takes ownership of the picture, which was made without a parent.
  scroll->setWidget(picture_);
  scroll->setMinimumSize(200, 150);
  table_ = new QTextBrowser(this);
  table_->setOpenLinks(false);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(scroll);
  split->addWidget(table_);
  // Extra width is shared 3 to 2: of 500 more pixels the picture gets 300 and the table 200.
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  auto* save = new QPushButton(tr("Сохранить эти листы страницей и открыть ..."), this);
  connect(save, &QPushButton::clicked, this, &AdjustedSheetsPane::SaveAndOpen);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title_);
  layout->addWidget(save, 0, Qt::AlignLeft);
  layout->addWidget(split, 1);
  resize(1100, 600);
  handOnTimer_ = new QTimer(this);
  // Single shot: the timer rests after a batch until HandOn finds the first sheet of the next one.
  handOnTimer_->setSingleShot(true);
  handOnTimer_->setInterval(kHandOnMs);
  connect(handOnTimer_, &QTimer::timeout, this, &AdjustedSheetsPane::TakeArrived);
}

void AdjustedSheetsPane::OnRunStart() {
  // Before any sheet of the run is handed on, on the run's own thread: the sheets handed on from
  // here are the new run's, whatever of the last run's still waits to be taken.
  const std::lock_guard lock(arrivedMutex_);
  begun_.store(0);
  handedOn_.store(0);
  // With three sheets of the last run still waiting the mark is 3, so the sheet at index 3 will be
  // the first of the new run.
  newRunAt_ = arrived_.size();
}

namespace {
// A picture shows at most these elements of a diagram and of a sheet; a sheet within the second
// is sketched, a larger one drawn at once.
constexpr std::size_t kMostPerDiagram = 1500;
constexpr std::size_t kMostElements = 3000;
constexpr std::size_t kMostRows = 300;

// The options hold a pointer to `changes`, not a copy, so the list must outlive the drawing call
// that uses them.
PictureOptions PaneOptions(const std::string& path, const std::vector<ElementChange>& changes) {
  PictureOptions options;
  options.MaxPerDiagram = kMostPerDiagram;
  options.MaxElements = kMostElements;
  options.Changes = &changes;
  options.Title = path;
  return options;
}
}  // namespace

std::function<void()> AdjustedSheetsPane::OnAdjusted(const AdjustedSheet& sheet) {
  // fetch_add gives the count before this sheet, so 0 to 455 pass (200 + 256) and later ones get
  // an empty function. The limit is tested again here because several threads can pass WantsMore
  // before one of them counts its sheet.
  if (begun_.fetch_add(1) >= kMostSheets + kDrawnAhead)
    return {};
  // Filled in one of two ways: a sketch with its changes, drawn later on demand, or a finished Svg
  // and Table. SvgOf and TableOf tell them apart by whether Sketch is set.
  auto entry = std::make_shared<Entry>();
  entry->Path = ReadablePath(sheet.Path);
  entry->Letters = sheet.Letters;
  entry->TextLineHeight = sheet.Adjusted.TextLineHeight;
  entry->Sketch = SketchOf(sheet.Adjusted, kMostElements);
  if (entry->Sketch) {
    entry->Changes = sheet.Changes;
  } else {
    DrawSheet(sheet.Adjusted, PaneOptions(entry->Path, sheet.Changes),
              [&entry](std::string_view text) { entry->Svg += text; });
    entry->Table = ChangesTable(sheet.Changes, kMostRows);
  }
  // Made while `entry` still holds the sheet; the closure below moves the pointer out.
  QString key = QString::fromStdString(entry->Path);
  // In run order on the run's thread: handed to the window's thread, in the same order.
  return [this, key = std::move(key), entry = std::shared_ptr<const Entry>(std::move(entry))] {
    HandOn(key, entry);
  };
}

void AdjustedSheetsPane::HandOn(QString path, std::shared_ptr<const Entry> entry) {
  // The first kMostSheets in run order are the ones kept.
  if (handedOn_.fetch_add(1) >= kMostSheets)
    return;
  const std::lock_guard lock(arrivedMutex_);
  arrived_.push_back({std::move(path), std::move(entry)});
  // The first to wait wakes the window's thread once, to start the timer; the rest wait with it.
  if (arrived_.size() == 1) {
    // Queued because a QTimer has to be started on its own thread. The call also returns without
    // waiting, so holding arrivedMutex_ across it does not stall on the window.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Calling start() on a running timer would begin its wait again and delay the batch.
          if (!handOnTimer_->isActive())
            handOnTimer_->start();
        },
        Qt::QueuedConnection);
  }
}

void AdjustedSheetsPane::TakeArrived() {
  std::vector<Arrived> arrived;
  std::optional<std::size_t> newRunAt;
  {
    // The batch and its mark are taken under one lock, since the mark is an index into that very
    // batch. Keep runs after the lock is released, so a redraw does not hold up the run's threads.
    const std::lock_guard lock(arrivedMutex_);
    arrived.swap(arrived_);
    newRunAt.swap(newRunAt_);
  }
  // Runs one step past the last sheet because the mark can equal the size: if a run starts behind
  // three waiting sheets, i = 3 resets the count though no sheet follows yet. Without a mark the
  // comparison is false throughout.
  for (std::size_t i = 0; i <= arrived.size(); ++i) {
    if (newRunAt == i) {
      kept_ = 0;
      fresh_ = true;
    }
    if (i < arrived.size())
      Keep(arrived[i].Path, std::move(arrived[i].Sheet));
  }
}

// Builds HTML for both the rich text label and the saved page, with one line for each letter; the
// path is escaped so that its characters are not read as markup.
QString AdjustedSheetsPane::TitleOf(const Entry& entry) {
  std::string words;
  for (const char letter : entry.Letters)
    words += "<br><b>" + std::string(1, letter) +
             "</b>: " + XmlEscaped(LetterWords(letter, entry.TextLineHeight));
  return QString::fromStdString("<b>" + XmlEscaped(entry.Path) + "</b> Kod=" + entry.Letters +
                                words);
}

// A sketch is drawn anew on every call and the result is not stored, so showing a sheet again
// repeats the work.
QByteArray AdjustedSheetsPane::SvgOf(const Entry& entry) {
  if (!entry.Sketch)
    return QByteArray::fromStdString(entry.Svg);
  QByteArray svg;
  DrawSketch(*entry.Sketch, PaneOptions(entry.Path, entry.Changes),
             [&svg](std::string_view text) { svg.append(text.data(), text.size()); });
  return svg;
}

QString AdjustedSheetsPane::TableOf(const Entry& entry) {
  return QString::fromStdString(entry.Sketch ? ChangesTable(entry.Changes, kMostRows)
                                             : entry.Table);
}

void AdjustedSheetsPane::Keep(const QString& path, std::shared_ptr<const Entry> entry) {
  // In run order: the first sheets of the run are kept, whichever thread drew them first.
  if (kept_ == kMostSheets)
    return;
  // The last run's sheets are dropped only when the first of the new run arrives, so until then
  // they can still be shown and saved.
  if (fresh_) {
    entries_.clear();
    order_.clear();
    fresh_ = false;
  }
  // Counts sheets taken, not distinct paths: a path that comes twice uses two of the 200 places,
  // but its later entry replaces the earlier one and it keeps its first position in order_.
  ++kept_;
  if (!entries_.contains(path))
    order_.push_back(path);
  entries_.insert(path, std::move(entry));
  // The sheet on display has a new entry, perhaps from a new run, so it is shown again. The marker
  // text is added because ShowLine expects a protocol line and cuts the path out before it.
  if (path == shown_)
    ShowLine(path + QString::fromUtf8(kDataAdjustedText));
}

// Gets the path either by cutting the line at the last marker text or by removing a leading
// number: "12. a/b" gives "a/b". A line of neither form leaves the path empty and is refused
// before any widget changes.
bool AdjustedSheetsPane::ShowLine(const QString& line) {
  static const QRegularExpression numbered(QStringLiteral("^[0-9]+\\. "));
  QString path;
  if (const qsizetype at = line.lastIndexOf(QString::fromUtf8(kDataAdjustedText)); at >= 0)
    path = line.left(at);
  else if (const QRegularExpressionMatch m = numbered.match(line); m.hasMatch())
    path = line.mid(m.capturedLength());
  const auto found = entries_.constFind(path);
  if (path.isEmpty() || found == entries_.constEnd())
    return false;
  const Entry& entry = **found;
  shown_ = path;
  title_->setText(TitleOf(entry));
  picture_->load(SvgOf(entry));
  // The scroll area does not resize its widget, so the size has to follow each newly loaded
  // picture.
  picture_->setFixedSize(picture_->renderer()->defaultSize());
  table_->setHtml(TableOf(entry));
  return true;
}

bool AdjustedSheetsPane::SaveReport(const QString& path) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  // Write results are not tested one by one: QSaveFile remembers a failed write, and commit() then
  // returns false and leaves an existing file at `path` as it was.
  const auto put = [&file](const QByteArray& bytes) { file.write(bytes); };
  put("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      tr("Что изменило преобразование").toUtf8() +
      "</title>\n<style>body{font:14px/1.4 sans-serif;max-width:1320px;margin:0 auto;"
      "padding:12px 20px}section{border-top:2px solid #999;margin-top:14px}"
      "svg{max-width:100%;height:auto}table{border-collapse:collapse;font-size:12px}"
      "th,td{border:1px solid #ccc;padding:2px 5px;text-align:left;vertical-align:top}"
      "@media print{section{break-inside:avoid-page}}</style>\n</head>\n<body>\n<h1>" +
      tr("Что изменило преобразование").toUtf8() + "</h1>\n<p>" +
      tr("Первые листы прогона с преобразованием данных (не больше %1), у каждого схема его "
         "данных, а не вид в редакторе: прежние прямоугольники пунктиром, изменённые элементы "
         "выделены, остальные серые.")
          .arg(kMostSheets)
          .toUtf8() +
      "</p>\n");
  // order_ supplies the run order, which a QHash does not keep. Keep adds to and clears both
  // together, so each path here has an entry to dereference.
  for (const QString& sheet : order_) {
    const Entry& entry = *entries_.value(sheet);
    QByteArray svg = SvgOf(entry);
    // Inline in the page: without its XML declaration.
    if (svg.startsWith("<?xml"))
      svg.remove(0, svg.indexOf('\n') + 1);
    put("<section>\n<p>" + TitleOf(entry).toUtf8() + "</p>\n" + svg + TableOf(entry).toUtf8() +
        "\n</section>\n");
  }
  put("</body>\n</html>\n");
  return file.commit();
}

void AdjustedSheetsPane::SaveAndOpen() {
  const QString path = QFileDialog::getSaveFileName(this, tr("Сохранить страницу как ..."),
                                                    QString(), tr("Веб-страницы (*.html)"));
  if (path.isEmpty())
    return;
  if (!SaveReport(path)) {
    // The label reads rich text, so the path is escaped here too. The message replaces the sheet's
    // title until a sheet is shown again.
    title_->setText(tr("Не удалось записать страницу %1.").arg(path.toHtmlEscaped()));
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool AdjustedSheetsPane::PictureShown() const {
  return picture_->renderer()->isValid();
}

QString AdjustedSheetsPane::TableText() const {
  return table_->toPlainText();
}

}  // namespace tvx
