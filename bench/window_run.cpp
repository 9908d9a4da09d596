// The window's side of the benchmark row against tvxconv (run_bench.sh runs it under
// run_measured): makes the program's own window over the real file system and font measurer,
// shows it, clicks its to-format-A button with FOLDER as the open dialog's answer, waits in the
// event loop until the run has ended and exits. Offscreen unless QT_QPA_PLATFORM says otherwise.
//   window_run FOLDER
// Prints nothing but an error box's text. Exit status: 0 after a run that ended without an error
// box, 1 otherwise, 2 usage error (FOLDER missing or not a folder).

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/heap_tuning.h"
#include "ui/app_setup.h"
#include "ui/main_window.h"
#include "ui/run_tools.h"
#include "window/user_dialogs.h"

namespace {

// Answers as a user who wants the run and nothing else: the folder to the open dialog, No to a
// question, Discard to saving. Error boxes go to stderr.
class BenchDialogs final : public tvx::window::UserDialogs {
 public:
  explicit BenchDialogs(std::string folder) : folder_(std::move(folder)) {}

  bool Failed() const { return failed_; }

  std::optional<std::string> ChooseFolder(const std::string& /*startIn*/) override {
    return folder_;
  }
  std::optional<std::string> ChooseSaveFile(const std::string& /*suggestedName*/) override {
    return std::nullopt;
  }
  void ShowMessage(const std::string& /*text*/) override {}
  void ShowError(const std::string& text) override {
    failed_ = true;
    std::fprintf(stderr, "window_run: %s\n", text.c_str());
  }
  bool AskYesNo(const std::string& /*text*/) override { return false; }
  SaveAnswer AskSaveDiscardCancel(const std::string& /*text*/) override {
    return SaveAnswer::Discard;
  }

 private:
  std::string folder_;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // The window would start in the folder part of a name that is no folder: "/missing" would
  // convert every sheet on the machine. Only an existing folder is taken.
  std::error_code error;
  if (argc != 2 || !std::filesystem::is_directory(argv[1], error)) {
    std::fprintf(stderr, "usage: window_run FOLDER (an existing folder)\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  tvx::KeepFreedMemoryForReuse();  // as the window's own program does
  QApplication app(argc, argv);
  tvx::ui::SetUpApplication(app);
  BenchDialogs dialogs(argv[1]);
  tvx::ui::MainWindow window(dialogs, tvx::ui::MakePlatformTools);
  QObject::connect(&window, &tvx::ui::MainWindow::RunFinished, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  window.show();
  // Clicked once the event loop runs, as a user would after the window came up.
  QTimer::singleShot(0, &window, [&] {
    window.findChild<QPushButton*>("toFormatAButton")->click();
    if (!window.Running())
      QCoreApplication::exit(1);  // the run did not start; its error box said why
  });
  const int status = QApplication::exec();
  return status != 0 || dialogs.Failed() ? 1 : 0;
}
