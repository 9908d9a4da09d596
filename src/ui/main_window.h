#pragma once
// The program's one window: a title label, two buttons that each start a folder conversion run,
// one per direction, a button that saves the protocol, and the read-only memo that shows it.
// A run goes on a worker thread; the window shows its lines as they come and stays responsive.

#include <QWidget>
#include <atomic>
#include <string>
#include <thread>

#include "convert/folder_run.h"
#include "ui/run_tools.h"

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
  const std::string& Protocol() const { return protocol_; }
  bool Running() const { return worker_.joinable(); }

 public slots:
  void convertToFormatA();
  void convertToOld();
  void saveProtocol();

 signals:
  // A run has ended and the window has finished the protocol (or shown the error).
  void RunFinished();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // A close during a run stops it after the file in hand is written, then closes.
  void closeEvent(QCloseEvent* event) override;

 private:
  void StartConversion(Direction direction, std::string introduction);
  void SetProtocol(std::string text);
  void AppendToProtocol(const std::string& text);
  void SetRunning(bool running);
  void StopAndWait();

  void OnLineAppended(const QByteArray& line);
  void ShowProgress();
  void OnRunFinished(bool failed, const QString& error);

  UserDialogs& dialogs_;
  RunToolsFactory tools_;

  QLabel* titleLabel_ = nullptr;
  QPlainTextEdit* protocolView_ = nullptr;
  QPushButton* toOldButton_ = nullptr;
  QPushButton* toFormatAButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QLabel* progress_ = nullptr;
  QTimer* progressTimer_ = nullptr;

  std::string protocol_;

  RunBridge* bridge_ = nullptr;  // owned by this window as its child
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace tvx::ui
