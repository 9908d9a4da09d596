#pragma once
// The program's one window: a title label, two buttons that each start a folder conversion run,
// one per direction, a button that saves the protocol, the read-only memo that shows it, the
// progress line, and a button that stops a run. The run and its questions are a RunController's;
// this class shows them.

#include <QFont>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/run_tools.h"
#include "window/run_controller.h"
#include "window/user_dialogs.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tvx::ui {

using window::UserDialogs;
using window::WindowSession;

class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  // `settings` keeps the folder of the last run between starts; none keeps nothing. It must
  // outlive the window.
  MainWindow(UserDialogs& dialogs, RunToolsFactory tools, window::Settings* settings = nullptr,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // The protocol, UTF-8 with CR LF line ends: exactly what saving writes, before the code page.
  const std::string& Protocol() const { return run_->Session().Protocol(); }
  bool Running() const { return run_->Running(); }
  // Whether the last run converted files and its protocol has not been saved since.
  bool ProtocolUnsaved() const { return run_->Session().ProtocolUnsaved(); }
  // The progress line, which holds the summary after a run: message boxes keep clear of it.
  QWidget* Summary() const;

 public slots:
  void convertToFormatA();
  void convertToOld();
  void saveProtocol();
  void stopConversion();

 signals:
  // A run has ended and the window has finished the protocol (or shown the error).
  void RunFinished();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // During a run, asks whether to stop it and close once it has stopped; after a run that
  // converted files, asks to save a protocol not saved yet.
  void closeEvent(QCloseEvent* event) override;
  // A local folder, or a file, dropped on the window: the next open dialog starts there.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void StartConversion(Direction direction);
  // Moves the window into the work area of its screen, lowering the memo when it must.
  void FitToScreen();
  void ShowWholeProtocol();
  void ShowNewText();
  void ScrollToEnd();
  void ShowControls();
  // Places the controls for the window's size; the title under the buttons when it is narrow.
  void PlaceControls();
  // How high the title is when it stands under the buttons of a client area this wide.
  int TitleHeightAt(int clientWidth) const;

  void Poll();
  void ShowProgress(const RunProgress& progress, std::int64_t total);
  void OnRunFinished();

  QLabel* titleLabel_ = nullptr;
  QPlainTextEdit* protocolView_ = nullptr;
  QPushButton* toOldButton_ = nullptr;
  QPushButton* toFormatAButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QCheckBox* keepOriginals_ = nullptr;
  QLabel* progress_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QPushButton* starter_ = nullptr;  // the button that started the last run
  QTimer* pollTimer_ = nullptr;
  std::size_t shown_ = 0;  // bytes of the protocol the memo shows
  bool fitted_ = false;    // fitted to the screen at the first show
  // The title's height at the last width and font asked for.
  mutable int titleWidth_ = -1;
  mutable QFont titleFont_;
  mutable int titleHeight_ = 0;

  // Last: its worker, which reaches this window, is stopped and waited for first.
  std::unique_ptr<window::RunController> run_;
};

}  // namespace tvx::ui
