#pragma once
// A window beside the main one that shows what the adjustment changed in a sheet of the
// protocol: its letters in words, its before/after picture and its table of changes. It watches
// the run (an AdjustedSheetObserver) and keeps, of the first kMostSheets adjusted sheets of the
// last run, what their pictures need: a sketch of each sheet (geometry and labels, copied on the
// run's threads while the sheet is in memory) and its changes. A picture, its words and its table
// are made only when a protocol line of the sheet is selected, or the page is saved: a run pays
// for a copy of a few hundred small sheets, not for drawing them. It keeps working while a run
// goes on. The sheets come to the window's thread in batches, at most one wake of it per
// kHandOnMs, and the run records nothing more for the pane once the first kMostSheets have come
// in run order.

#include <QHash>
#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "report/sheet_picture.h"
#include "run/adjusted_sheet_observer.h"

class QLabel;
class QSvgWidget;
class QTextBrowser;
class QTimer;

namespace tvx {

class AdjustedSheetsPane final : public QWidget, public AdjustedSheetObserver {
  Q_OBJECT

 public:
  static constexpr std::size_t kMostSheets = 200;
  // Sheets sketched beyond those, for the ones among the first that the run's threads take up late.
  static constexpr std::size_t kDrawnAhead = 256;
  // How long sheets handed on in run order wait to be taken to the window's thread together.
  static constexpr int kHandOnMs = 100;

  explicit AdjustedSheetsPane(QWidget* parent = nullptr);

  // A new run: its sheets take the place of the last run's. On the run's thread.
  void OnRunStart() override;
  // No more once the first kMostSheets sheets have been handed on in run order: the sheets under
  // way then are the only ones recorded for nothing.
  bool WantsMore() const override {
    return handedOn_.load() < kMostSheets && begun_.load() < kMostSheets + kDrawnAhead;
  }
  // On the run's threads; what it returns hands the sheet to the window's thread.
  std::function<void()> OnAdjusted(const AdjustedSheet& sheet) override;

  // Shows the sheet a protocol line names (its adjustment line or its numbered line) if it is one
  // the pane keeps; false otherwise, and nothing changes.
  bool ShowLine(const QString& line);

  // Writes the sheets it keeps, in run order, as one HTML page (as tvxconv --report details them)
  // to `path`, written beside and renamed in; false when it could not be written.
  bool SaveReport(const QString& path) const;

  // For tests: what is shown.
  QString Shown() const { return shown_; }
  bool PictureShown() const;
  QString TableText() const;

 private:
  struct Entry {
    std::string Path;  // as the protocol names it (UTF-8)
    std::string Letters;
    std::int32_t TextLineHeight = 0;
    std::optional<SheetSketch> Sketch;
    std::vector<ElementChange> Changes;
    // A sheet too large to sketch is drawn at once, and its table made, bounded.
    std::string Svg;
    std::string Table;
  };
  static QString TitleOf(const Entry& entry);
  static QByteArray SvgOf(const Entry& entry);
  static QString TableOf(const Entry& entry);
  struct Arrived {
    QString Path;
    std::shared_ptr<const Entry> Sheet;
  };
  // In run order, on the run's thread: the sheet waits for the next hand-on.
  void HandOn(QString path, std::shared_ptr<const Entry> entry);
  // On the window's thread: keeps the sheets handed on since the last time.
  void TakeArrived();
  void Keep(const QString& path, std::shared_ptr<const Entry> entry);
  // The button: asks where, saves, and opens the page in the desktop's browser.
  void SaveAndOpen();

  QHash<QString, std::shared_ptr<const Entry>> entries_;
  std::vector<QString> order_;            // the kept sheets in run order
  std::atomic<std::size_t> begun_{0};     // sheets of this run drawn, on any thread
  std::atomic<std::size_t> handedOn_{0};  // of those, handed on in run order
  std::mutex arrivedMutex_;               // guards the two below
  std::vector<Arrived> arrived_;          // handed on, not yet taken to the window's thread
  std::optional<std::size_t> newRunAt_;   // where in them a new run's sheets begin
  QTimer* handOnTimer_ = nullptr;         // takes them when it fires
  std::size_t kept_ = 0;                  // of this run, kept
  bool fresh_ = false;                    // no sheet of the new run kept yet
  QString shown_;
  QLabel* title_ = nullptr;
  QSvgWidget* picture_ = nullptr;
  QTextBrowser* table_ = nullptr;
};

}  // namespace tvx
