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

class TForm1 final : public QWidget {
  Q_OBJECT

 public:
  TForm1(UserDialogs& dialogs, RunToolsFactory tools, QWidget* parent = nullptr);
  ~TForm1() override;

  // The protocol, UTF-8 with CR LF line ends: exactly what saving writes, before the code page.
  const std::string& Protocol() const { return protocol_; }
  bool Running() const { return worker_.joinable(); }
  // The record layout switches of the last run the user confirmed: true means format A.
  bool ReadA() const { return readA_; }
  bool WriteA() const { return writeA_; }

 public slots:
  void ButtonClick();    // old layout to format A
  void Button_AClick();  // format A to the old layout
  void Button1Click();   // save the protocol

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

  QLabel* Label1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button_A = nullptr;
  QPushButton* Button = nullptr;
  QPushButton* Button1 = nullptr;
  QLabel* progress_ = nullptr;
  QTimer* progressTimer_ = nullptr;

  std::string protocol_;
  bool readA_ = false;
  bool writeA_ = false;

  RunBridge* bridge_ = nullptr;  // owned by this window as its child
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace tvx::ui
