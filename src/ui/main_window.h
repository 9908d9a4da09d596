#pragma once
// The program's one window: a title label, two buttons that each start a folder conversion run,
// one per direction, a button that saves the protocol, the read-only memo that shows it, the
// progress line, and a button that stops a run. A run goes on a worker thread; the window shows
// its lines as they come and stays responsive. What the window does is kept in a WindowSession;
// this class shows it and asks the user through the dialogs.

#include <QWidget>
#include <atomic>
#include <string>
#include <thread>

#include "convert/folder_run.h"
#include "ui/run_tools.h"
#include "window/window_session.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace tvx::ui {

class RunBridge;
class UserDialogs;

class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  MainWindow(UserDialogs& dialogs, RunToolsFactory tools, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The protocol, UTF-8 with CR LF line ends: exactly what saving writes, before the code page.
  const std::string& Protocol() const { return session_.Protocol(); }
  bool Running() const { return worker_.joinable(); }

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
  // During a run, asks whether to stop it and close once it has stopped; after a run that
  // converted files, asks to save a protocol not saved yet.
  void closeEvent(QCloseEvent* event) override;

 private:
  void StartConversion(Direction direction);
  bool SaveProtocol();
  bool MayClose();
  void ShowWholeProtocol();
  void ShowNewText();
  void ShowControls();
  void StopAndWait();

  void Poll();
  void ShowProgress(const RunProgress& progress);
  void OnRunFinished(const RunResult& outcome);

  UserDialogs& dialogs_;
  RunToolsFactory tools_;
  WindowSession session_;

  QLabel* titleLabel_ = nullptr;
  QPlainTextEdit* protocolView_ = nullptr;
  QPushButton* toOldButton_ = nullptr;
  QPushButton* toFormatAButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QLabel* progress_ = nullptr;
  QTimer* pollTimer_ = nullptr;
  std::size_t shown_ = 0;  // bytes of the protocol the memo shows

  RunBridge* bridge_ = nullptr;  // owned by this window as its child
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace tvx::ui
