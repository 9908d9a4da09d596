#include "ui/adjusted_sheets_pane.h"

#include <QLabel>
#include <QMetaObject>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSplitter>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "report/html_report.h"
#include "report/sheet_picture.h"
#include "run/protocol_file.h"
#include "run/protocol_lines.h"

namespace tvx {

AdjustedSheetsPane::AdjustedSheetsPane(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(tr("What the conversion changed"));
  title_ = new QLabel(tr("Select a protocol line of a sheet with data adjustment."), this);
  title_->setWordWrap(true);
  title_->setTextFormat(Qt::RichText);
  title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // At the picture's own size, scrolled: stretched to the pane it would lose its proportions.
  picture_ = new QSvgWidget;
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(picture_);
  scroll->setMinimumSize(200, 150);
  table_ = new QTextBrowser(this);
  table_->setOpenLinks(false);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(scroll);
  split->addWidget(table_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title_);
  layout->addWidget(split, 1);
  resize(1100, 600);
}

void AdjustedSheetsPane::NewRun() {
  begun_.store(0);
  kept_ = 0;
  fresh_ = true;
}

std::function<void()> AdjustedSheetsPane::OnAdjusted(const AdjustedSheet& sheet) {
  if (begun_.fetch_add(1) >= kMostSheets + kDrawnAhead)
    return {};
  auto entry = std::make_shared<Entry>();
  const std::string path = LineAsText(sheet.Path);
  std::string words;
  for (const char letter : sheet.Letters)
    words += "<br><b>" + std::string(1, letter) +
             "</b>: " + XmlEscaped(LetterWords(letter, sheet.Adjusted.TextLineHeight));
  entry->Title =
      QString::fromStdString("<b>" + XmlEscaped(path) + "</b> Kod=" + sheet.Letters + words);
  PictureOptions options;
  options.MaxPerDiagram = 1500;
  options.MaxElements = 3000;
  options.Changes = &sheet.Changes;
  options.Title = path;
  std::string svg;
  DrawSheet(sheet.Adjusted, options, [&svg](std::string_view text) { svg += text; });
  entry->Svg = QByteArray::fromStdString(svg);
  entry->Html = QString::fromStdString(ChangesTable(sheet.Changes, 300));
  const QString key = QString::fromStdString(path);
  // In run order on the run's thread: handed to the window's thread, in the same order.
  return [this, key, entry = std::shared_ptr<const Entry>(std::move(entry))] {
    QMetaObject::invokeMethod(
        this, [this, key, entry] { Keep(key, entry); }, Qt::QueuedConnection);
  };
}

void AdjustedSheetsPane::Keep(const QString& path, std::shared_ptr<const Entry> entry) {
  // In run order: the first sheets of the run are kept, whichever thread drew them first.
  if (kept_ == kMostSheets)
    return;
  if (fresh_) {
    entries_.clear();
    fresh_ = false;
  }
  ++kept_;
  entries_.insert(path, std::move(entry));
  if (path == shown_)
    ShowLine(path + QString::fromUtf8(kDataAdjustedText));
}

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
  title_->setText(entry.Title);
  picture_->load(entry.Svg);
  picture_->setFixedSize(picture_->renderer()->defaultSize());
  table_->setHtml(entry.Html);
  return true;
}

bool AdjustedSheetsPane::PictureShown() const {
  return picture_->renderer()->isValid();
}

QString AdjustedSheetsPane::TableText() const {
  return table_->toPlainText();
}

}  // namespace tvx
