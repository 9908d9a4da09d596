#pragma once
// The window's run and its questions, once for both front ends: it owns the WindowSession, the
// worker thread, its stop flag, the RunQueue the worker reports through and the result the
// worker leaves, and it asks the user through UserDialogs. A window passes its buttons on, takes
// the reports when woken and finishes the run when told that it has ended; it only shows what
// comes back.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/file_system.h"
#include "base/text_measurer.h"
#include "base/thread_starter.h"
#include "run/folder_run.h"
#include "run/start_folder.h"
#include "window/run_queue.h"
#include "window/settings.h"
#include "window/user_dialogs.h"
#include "window/window_session.h"

namespace tvx::window {

// What one run, or one protocol save, needs from the platform. A fresh set for each run, so the
// worker shares nothing with the window.
struct RunTools {
  std::unique_ptr<FileSystem> Files;
  std::unique_ptr<TextMeasurer> Measurer;
  std::uint64_t MemoryBytes = 0;  // the machine's physical memory, 0 when unknown
};

// Starts the worker thread; throws std::system_error when the system cannot start one.
std::thread StartWorkerThread(std::function<void()> body);

// What the window's platform gives the controller.
struct WindowPlatform {
  // A fresh set of tools for each run or save; may throw when the platform cannot give them.
  std::function<RunTools()> MakeTools;
  // Today's local date as YYYY-MM-DD, for the name a saved protocol is offered.
  std::function<std::string()> Today;
  // Where the folder of the last run is kept between starts; none keeps nothing. Must outlive
  // the controller.
  Settings* Remembered = nullptr;
};

class RunController {
 public:
  struct Wakes {
    // Worker thread, outside any lock: lines or progress wait to be taken. May be empty for a
    // window that takes them on a timer.
    std::function<void()> Reports;
    // The run has ended; the window calls Finish. Worker thread, or the window's own thread when
    // no worker could start.
    std::function<void()> Ended;
  };

  // `dialogs` must outlive the controller.
  RunController(UserDialogs& dialogs, WindowPlatform platform, Wakes wakes,
                ThreadStarter start = StartWorkerThread);
  RunController(const RunController&) = delete;
  RunController& operator=(const RunController&) = delete;
  // A run still going is stopped after the file in hand and waited for.
  ~RunController();

  const WindowSession& Session() const { return session_; }
  WindowSession& Session() { return session_; }
  bool Running() const { return session_.Running(); }

  // A conversion button. A protocol not saved since its run converted files is offered to be
  // saved first (Save, Discard, Cancel). Then asks for the folder, the dialog starting in the
  // folder of the last run (kept between starts of the program); once one is chosen, the sheet
  // files there are counted and the user is asked whether to convert them; on a yes the protocol
  // becomes the direction's introduction and the run starts there, the count going on beside
  // it. A worker that cannot start ends the run at once as a failed one (Ended is called all the
  // same). False when nothing started: a run is going, a question or the dialog was cancelled,
  // or the platform gave no tools (its error is shown); the protocol is then as it was.
  bool Start(Direction direction);

  // Something dropped on the window: the open dialog of the next run starts in that folder, or
  // in the folder of a file dropped. Starts nothing. False when it names no folder to start in.
  bool DropFolder(const std::string& dropped);

  struct Reports {
    bool NewLines = false;                // the protocol grew
    std::optional<RunProgress> Progress;  // the latest progress while the run goes on
    // The sheet files the run is going to take up, or WindowSession::kTotalCounting or
    // kTotalUnknown.
    std::int64_t Total = WindowSession::kTotalCounting;
  };
  // Adds what the worker reported since the last call to the protocol.
  Reports TakeReports();

  // The "keep the originals" check box: each run started from now on keeps the original of
  // every sheet it replaces beside it, as tvxconv's --backup does (the name with "~", numbered
  // when taken). Kept between starts. Read from the settings when the controller is made.
  bool KeepOriginals() const { return keepOriginals_; }
  // False, changing nothing, while a run is going: the box is for the next run.
  bool SetKeepOriginals(bool keep);

  // The stop button: the run ends after the file in hand. False when no run is going to stop.
  bool Stop();

  // After Ended: waits for the worker, adds its last lines and closes the protocol, calls
  // `showEnd` so that the window shows it, then shows the error box of a failed run. True when
  // the window was asked to close once the run ended: it should close now.
  bool Finish(const std::function<void()>& showEnd);

  // The save button: asks for a file, offering the folder's name and today's date, and writes
  // the protocol there, in code page 1251, or in UTF-8 with a byte-order mark when the user
  // takes it for names the code page cannot hold. True when it was saved.
  bool SaveProtocol();

  // Whether the window may close now, asking what WindowSession::CloseRequested calls for. A yes
  // to stopping the run sets the stop flag, then calls `stopping` so that the window shows it.
  bool MayClose(const std::function<void()>& stopping);

  // Told what the adjustment changed in each adjusted sheet of the runs started from now on; null:
  // nothing is recorded. It must outlive the controller.
  void WatchAdjustedSheets(AdjustedSheetObserver* observer) { adjusted_ = observer; }

 private:
  using SaveAnswer = WindowSession::SaveAnswer;
  using OpenedStart = std::shared_future<std::shared_ptr<const StartFolder>>;
  // The run of `folder`, from the start folder the count opened, once it has opened it.
  void Work(Direction direction, std::string folder, RunTools& tools, bool keepOriginals,
            const OpenedStart& opened);
  // Opens the start folder `folder` and counts the sheet files there, on a thread of its own, for
  // the run to go on from: the folder opened (none when no thread could start). EndCount stops
  // the count and waits.
  OpenedStart StartCount(const std::shared_ptr<RunTools>& tools, const std::string& folder,
                         bool keepOriginals);
  void EndCount();
  std::string OpenDialogFolder();

  UserDialogs& dialogs_;
  WindowPlatform platform_;
  Wakes wakes_;
  ThreadStarter start_;
  WindowSession session_;
  RunQueue queue_;
  std::atomic<bool> stop_{false};
  std::string dropped_;  // the folder dropped on the window since the last run started
  bool keepOriginals_ = false;
  std::atomic<bool> countStop_{false};
  std::atomic<std::int64_t> countedSoFar_{0};                       // set by the counter
  std::atomic<std::int64_t> total_{WindowSession::kTotalCounting};  // set by the counter
  bool askingStop_ = false;          // the question whether to stop the run is open
  bool stopQuestionClosed_ = false;  // and the run's end closed it
  AdjustedSheetObserver* adjusted_ = nullptr;
  RunResult outcome_;  // written by the worker before Ended, read after the join
  std::thread counter_;
  std::thread worker_;
};

}  // namespace tvx::window
