#include "window/run_controller.h"

#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "run/protocol_file.h"
#include "window/sheet_count.h"

namespace tvx::window {

namespace {

// The options of a window's run, the same for its count. The stop flag and the observer of
// adjusted sheets are the run's alone.
RunOptions WindowRunOptions(std::uint64_t memoryBytes, bool keepOriginals) {
  RunOptions options;
  options.MaxSheetBytes = SheetSizeLimit(memoryBytes, options.Threads);
  options.Backup.Keep = keepOriginals;
  return options;
}

// The folder as the run is given it: named as a folder, so that one that cannot be listed fails
// at its path with its separator.
std::string RunPathOf(const std::string& folder) {
  return WithTrailingSeparator(WithNativeSeparators(folder));
}

}  // namespace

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
  stop_.store(true);
  if (worker_.joinable())
    worker_.join();
  EndCount();
}

bool RunController::Start(Direction direction) {
  if (session_.Running() || worker_.joinable())
    return false;
  // The new run's introduction would replace the list of sheets the last one converted.
  if (session_.ProtocolUnsaved()) {
    switch (dialogs_.AskSaveDiscardCancel(text::kUnsavedBeforeRunQuestion)) {
      case SaveAnswer::Save:
        if (!SaveProtocol())
          return false;
        break;
      case SaveAnswer::Discard:
        break;
      case SaveAnswer::Cancel:
        return false;
    }
  }
  const std::optional<std::string> chosen = dialogs_.ChooseFolder(OpenDialogFolder());
  if (!chosen)
    return false;
  auto tools = std::make_shared<RunTools>();
  try {
    *tools = platform_.MakeTools();
  } catch (const std::exception& e) {
    // The platform could not give a run what it needs: shown like an error of the run.
    dialogs_.ShowError(e.what());
    return false;
  }
  std::string folder = WindowSession::StartFolder(*chosen, *tools->Files);
  const bool keep = keepOriginals_;
  // The count starts now, so that the question can say how many files the run is to take up;
  // the run goes on with it, through the start folder it opened.
  OpenedStart opened = StartCount(tools, folder, keep);
  const bool yes = dialogs_.AskToConvert([this, direction, &folder, keep] {
    return WindowSession::ConvertQuestion(direction, folder, countedSoFar_.load(), total_.load(),
                                          keep);
  });
  if (!yes) {
    EndCount();
    return false;
  }
  dropped_.clear();
  // A folder relative to where the program happened to start means nothing at the next start.
  if (platform_.Remembered != nullptr && folder != "./")
    platform_.Remembered->SaveLastFolder(folder);
  session_.Introduce(direction);
  session_.RunStarted(folder, keep);
  queue_.Reset();
  stop_.store(false);
  outcome_ = RunResult{};
  try {
    worker_ = start_([this, direction, folder = std::move(folder), tools, keep, opened]() mutable {
      Work(direction, std::move(folder), *tools, keep, opened);
    });
  } catch (const std::system_error& e) {
    // Out of threads or memory for one: the run fails before its first file, and the window
    // hears of it as of any failed run.
    outcome_.Failure = RunFailure{
        {}, 0, std::string("не удалось запустить поток преобразования (") + e.what() + ")"};
    countStop_.store(true);
    if (wakes_.Ended)
      wakes_.Ended();
  }
  return true;
}

RunController::OpenedStart RunController::StartCount(const std::shared_ptr<RunTools>& tools,
                                                     const std::string& folder,
                                                     bool keepOriginals) {
  EndCount();  // the last run's, should it still be there
  countStop_.store(false);
  countedSoFar_.store(0);
  total_.store(WindowSession::kTotalCounting);
  auto opening = std::make_shared<std::promise<std::shared_ptr<const StartFolder>>>();
  OpenedStart opened = opening->get_future().share();
  try {
    // The tools stay alive with the count, whatever the run does with them.
    counter_ = std::thread([this, tools, opening, folder, keepOriginals] {
      const RunOptions options = WindowRunOptions(tools->MemoryBytes, keepOriginals);
      std::shared_ptr<const StartFolder> start;
      try {
        start = OpenStartFolder(*tools->Files, RunPathOf(folder), options);
      } catch (const std::exception&) {
        // Out of memory: the run opens the folder itself, and goes without the total.
      }
      opening->set_value(start);
      std::optional<std::int64_t> total;
      try {
        if (start != nullptr)
          total = CountSheetFiles(*tools->Files, *start, options, countStop_, &countedSoFar_);
      } catch (const std::exception&) {
        // Without the total the run goes on all the same.
      }
      total_.store(total ? *total : WindowSession::kTotalUnknown);
    });
  } catch (const std::system_error&) {
    total_.store(WindowSession::kTotalUnknown);  // no thread to spare: the run goes without
    opening->set_value(nullptr);
  }
  return opened;
}

void RunController::EndCount() {
  countStop_.store(true);
  if (counter_.joinable())
    counter_.join();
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

void RunController::Work(Direction direction, std::string folder, RunTools& tools,
                         bool keepOriginals, const OpenedStart& opened) {
  queue_.OnProgress(RunProgress{0, 0, folder});
  RunEnv env{*tools.Files, *tools.Measurer, queue_, &queue_,
             WindowRunOptions(tools.MemoryBytes, keepOriginals)};
  env.Options.Stop = &stop_;
  env.Options.Adjusted = adjusted_;
  // The folder that was counted and asked about, whatever its path leads to by now. The count
  // opens it first thing; none when it could not, and the run opens it itself.
  env.Options.OpenedStart = opened.get();
  outcome_ = RunPaths(direction, {RunPathOf(folder)}, env);
  // Once the run has ended the total no longer matters.
  countStop_.store(true);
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
  EndCount();
  if (!session_.Running())
    return false;  // finished already
  // A question whether to stop the run no longer applies: it gives way to what closing asks now.
  if (askingStop_) {
    stopQuestionClosed_ = true;
    dialogs_.CloseRunQuestion();
  }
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
  // A name the code page cannot hold would stand in the file as "?", and could not be found
  // again: the user chooses, UTF-8 first.
  std::size_t lost = 0;
  const std::vector<std::string> lostLines =
      WindowSession::LinesLostIn1251(session_.Protocol(), 5, lost);
  ProtocolEncoding encoding = ProtocolEncoding::CodePage1251;
  if (lost > 0) {
    switch (dialogs_.AskSaveEncoding(WindowSession::SaveEncodingQuestion(lostLines, lost))) {
      case UserDialogs::SaveEncoding::Utf8WithBom:
        encoding = ProtocolEncoding::Utf8WithBom;
        break;
      case UserDialogs::SaveEncoding::CodePage1251:
        break;
      case UserDialogs::SaveEncoding::Cancel:
        return false;
    }
  }
  try {
    RunTools tools = platform_.MakeTools();
    WriteProtocolFile(*tools.Files, *chosen, session_.Protocol(), encoding);
  } catch (const std::exception& e) {
    dialogs_.ShowError(WindowSession::SaveFailedText(shown, e.what()));
    return false;
  }
  session_.Saved();
  dialogs_.ShowMessage(
      WindowSession::SavedText(shown, encoding == ProtocolEncoding::Utf8WithBom, lost));
  return true;
}

bool RunController::MayClose(const std::function<void()>& stopping) {
  return session_.MayClose({
      .AskStop =
          [this] {
            // Closed by the run's end, the question counts as a yes: the loop then finds the
            // run ended and asks what closing now asks.
            askingStop_ = true;
            stopQuestionClosed_ = false;
            const bool yes = dialogs_.AskYesNo(text::kStopQuestion);
            askingStop_ = false;
            return yes || stopQuestionClosed_;
          },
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
