#include "window/run_controller.h"

#include <exception>
#include <system_error>
#include <utility>

#include "base/paths.h"
#include "run/protocol_file.h"
#include "window/sheet_count.h"

namespace tvx::window {

std::thread StartWorkerThread(std::function<void()> body) {
  return std::thread(std::move(body));
}

RunController::RunController(UserDialogs& dialogs, WindowPlatform platform, Wakes wakes,
                             ThreadStarter start)
    : dialogs_(dialogs),
      platform_(std::move(platform)),
      wakes_(std::move(wakes)),
      start_(std::move(start)),
      queue_([this] {
        if (wakes_.Reports)
          wakes_.Reports();
      }) {
  if (platform_.Remembered != nullptr)
    keepOriginals_ = platform_.Remembered->LoadKeepOriginals();
}

RunController::~RunController() {
  if (!worker_.joinable())
    return;
  stop_.store(true);
  worker_.join();
}

bool RunController::Start(Direction direction) {
  if (session_.Running() || worker_.joinable())
    return false;
  const std::optional<std::string> chosen = dialogs_.ChooseFolder(OpenDialogFolder());
  if (!chosen)
    return false;
  RunTools tools;
  try {
    tools = platform_.MakeTools();
  } catch (const std::exception& e) {
    // The platform could not give a run what it needs: shown like an error of the run.
    dialogs_.ShowError(e.what());
    return false;
  }
  std::string folder = WindowSession::StartFolder(*chosen, *tools.Files);
  dropped_.clear();
  // A folder relative to where the program happened to start means nothing at the next start.
  if (platform_.Remembered != nullptr && folder != "./")
    platform_.Remembered->SaveLastFolder(folder);
  session_.Introduce(direction);
  session_.RunStarted(folder);
  queue_.Reset();
  stop_.store(false);
  total_.store(WindowSession::kTotalCounting);
  outcome_ = RunResult{};
  try {
    worker_ = start_([this, direction, folder = std::move(folder),
                      tools = std::make_shared<RunTools>(std::move(tools)),
                      keep = keepOriginals_]() mutable {
      Work(direction, std::move(folder), std::move(*tools), keep);
    });
  } catch (const std::system_error& e) {
    // Out of threads or memory for one: the run fails before its first file, and the window
    // hears of it as of any failed run.
    outcome_.Failure = RunFailure{
        {}, 0, std::string("не удалось запустить поток преобразования (") + e.what() + ")"};
    if (wakes_.Ended)
      wakes_.Ended();
  }
  return true;
}

bool RunController::DropFolder(const std::string& dropped) {
  try {
    RunTools tools = platform_.MakeTools();
    std::string folder = WindowSession::StartFolder(dropped, *tools.Files);
    if (folder == "./")
      return false;
    dropped_ = std::move(folder);
    return true;
  } catch (const std::exception&) {
    return false;  // nothing to tell the user: the drop just does nothing
  }
}

std::string RunController::OpenDialogFolder() {
  std::optional<std::string> remembered;
  if (!dropped_.empty())
    remembered = dropped_;
  else if (platform_.Remembered != nullptr)
    remembered = platform_.Remembered->LoadLastFolder();
  if (!remembered || remembered->empty())
    return {};
  try {
    RunTools tools = platform_.MakeTools();
    return WindowSession::OpenDialogFolder(*remembered, *tools.Files);
  } catch (const std::exception&) {
    return {};  // the dialog starts where it would; a run without tools says why once chosen
  }
}

void RunController::Work(Direction direction, std::string folder, RunTools tools,
                         bool keepOriginals) {
  queue_.OnProgress(RunProgress{0, 0, folder});
  // The count lists names beside the run, so the run starts at once and the progress says
  // "counting" until the total is known. Once the run has ended the total no longer matters.
  std::atomic<bool> runEnded{false};
  FileSystem& countFiles = tools.CountFiles ? *tools.CountFiles : *tools.Files;
  std::thread counter;
  try {
    counter = std::thread([this, &countFiles, &folder, &runEnded] {
      std::optional<std::int64_t> total;
      try {
        total = CountSheetFiles(countFiles, folder, runEnded);
      } catch (const std::exception&) {
        // Without the total the run goes on all the same.
      }
      total_.store(total ? *total : WindowSession::kTotalUnknown);
    });
  } catch (const std::system_error&) {
    total_.store(WindowSession::kTotalUnknown);  // no thread to spare: the run goes without
  }
  RunEnv env{*tools.Files, *tools.Measurer, queue_, &queue_, {}};
  env.Options.Stop = &stop_;
  env.Options.MaxSheetBytes = SheetSizeLimit(tools.MemoryBytes, env.Options.Threads);
  env.Options.Backup.Keep = keepOriginals;
  // Named as a folder, so that one that cannot be listed fails at its path with its separator.
  outcome_ = RunPaths(direction, {WithTrailingSeparator(WithNativeSeparators(folder))}, env);
  runEnded.store(true);
  if (counter.joinable())
    counter.join();
  if (wakes_.Ended)
    wakes_.Ended();
}

RunController::Reports RunController::TakeReports() {
  RunQueue::Batch batch = queue_.Take();
  Reports reports;
  if (!batch.Lines.empty()) {
    session_.Append(batch.Lines);
    reports.NewLines = true;
  }
  if (session_.Running())
    reports.Progress = std::move(batch.Progress);
  reports.Total = total_.load();
  return reports;
}

bool RunController::SetKeepOriginals(bool keep) {
  if (session_.Running())
    return false;
  if (keep != keepOriginals_ && platform_.Remembered != nullptr)
    platform_.Remembered->SaveKeepOriginals(keep);
  keepOriginals_ = keep;
  return true;
}

bool RunController::Stop() {
  if (!session_.Stop())
    return false;
  stop_.store(true);
  return true;
}

bool RunController::Finish(const std::function<void()>& showEnd) {
  if (worker_.joinable())
    worker_.join();
  if (!session_.Running())
    return false;  // finished already
  // Every line of the run was queued before it ended.
  session_.Append(queue_.Take().Lines);
  const std::optional<std::string> error = session_.RunEnded(outcome_);
  if (showEnd)
    showEnd();
  if (error)
    dialogs_.ShowError(*error);
  return session_.TakeCloseAfterRun();
}

bool RunController::SaveProtocol() {
  if (session_.Running())
    return false;
  const std::optional<std::string> chosen =
      dialogs_.ChooseSaveFile(session_.ProtocolFileName(platform_.Today()));
  if (!chosen)
    return false;
  const std::string shown = WindowSession::Readable(*chosen);
  try {
    RunTools tools = platform_.MakeTools();
    WriteProtocolFile(*tools.Files, *chosen, session_.Protocol());
  } catch (const std::exception& e) {
    dialogs_.ShowError(WindowSession::SaveFailedText(shown, e.what()));
    return false;
  }
  session_.Saved();
  dialogs_.ShowMessage(WindowSession::SavedText(shown));
  return true;
}

bool RunController::MayClose(const std::function<void()>& stopping) {
  return session_.MayClose({
      .AskStop = [this] { return dialogs_.AskYesNo(text::kStopQuestion); },
      .AskSave = [this] { return dialogs_.AskSaveDiscardCancel(text::kUnsavedQuestion); },
      .SaveProtocol = [this] { return SaveProtocol(); },
      .RunStopping =
          [this, &stopping] {
            stop_.store(true);
            if (stopping)
              stopping();
          },
  });
}

}  // namespace tvx::window
