// The window's run without a toolkit: the controller driven as a window drives it, its dialogs
// answered by a script, its runs over small trees of files in memory.

#include "window/run_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "base/forwarding_file_system.h"
#include "files/load_status.h"
#include "sheet/sheet.h"
#include "support/meddling_file_system.h"
#include "support/memory_file_system.h"
#include "support/ordering_file_system.h"

namespace tvx::window {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kToday = "2026-12-16";
constexpr const char* kClosing =
    "\r\nДля преобразования файлов в другой папке нажмите кнопку вновь.\r\n";

// Answers from a script and records every dialog and box, in order. What the script does not
// answer is cancelled, or answered No or Cancel.
class ScriptedDialogs final : public UserDialogs {
 public:
  std::deque<std::optional<std::string>> Files;  // the open and save dialogs' answers
  std::deque<bool> YesNo;
  std::deque<SaveAnswer> SaveAnswers;
  // The question before a run is answered Convert unless the script says otherwise: most tests
  // are about the runs.
  std::deque<bool> Convert;
  std::deque<SaveEncoding> Encodings;
  // Called while the question before a run is open, as if the user took a while to answer.
  std::function<void(const std::function<std::string()>& question)> WhileAskingToConvert;
  std::function<void()> WhileAskingYesNo;
  std::vector<std::string> ConvertQuestions;  // each text as it stood when answered
  int RunQuestionsClosed = 0;
  std::vector<std::string> Shown;

  std::optional<std::string> ChooseFolder(const std::string& startIn) override {
    Shown.push_back(startIn.empty() ? "open" : "open in " + startIn);
    return NextFile();
  }
  std::optional<std::string> ChooseSaveFile(const std::string& suggestedName) override {
    Shown.push_back("save as " + suggestedName);
    return NextFile();
  }
  void ShowMessage(const std::string& text) override { Shown.push_back("message: " + text); }
  void ShowError(const std::string& text) override { Shown.push_back("error: " + text); }
  bool AskYesNo(const std::string& text) override {
    Shown.push_back("yes or no: " + text);
    if (WhileAskingYesNo)
      WhileAskingYesNo();
    return Next(YesNo, false);
  }
  SaveAnswer AskSaveDiscardCancel(const std::string& text) override {
    Shown.push_back("save, discard or cancel: " + text);
    return Next(SaveAnswers, SaveAnswer::Cancel);
  }
  bool AskToConvert(const std::function<std::string()>& question) override {
    // A copy: the hook may take itself off.
    if (const auto hook = WhileAskingToConvert)
      hook(question);
    ConvertQuestions.push_back(question());
    return Next(Convert, true);
  }
  SaveEncoding AskSaveEncoding(const std::string& text) override {
    Shown.push_back("encoding: " + text);
    return Next(Encodings, SaveEncoding::Cancel);
  }
  void CloseRunQuestion() override { ++RunQuestionsClosed; }

 private:
  std::optional<std::string> NextFile() { return Next(Files, std::optional<std::string>()); }
  template <class T>
  static T Next(std::deque<T>& answers, T otherwise) {
    if (answers.empty())
      return otherwise;
    T answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

// Settings kept in memory; `Value` is what a next start of the program would find.
class KeptSettings final : public Settings {
 public:
  std::optional<std::string> Value;
  bool Keep = false;
  int KeepSaves = 0;
  std::optional<std::string> LoadLastFolder() override { return Value; }
  void SaveLastFolder(const std::string& folder) override { Value = folder; }
  bool LoadKeepOriginals() override { return Keep; }
  void SaveKeepOriginals(bool keep) override {
    Keep = keep;
    ++KeepSaves;
  }
};

std::string SheetFile(bool formatA) {
  Sheet sheet;
  std::string text(kHeaderLiteral);
  text += formatA ? std::string(kFormatAMarker) + "\r\n" : std::string("\r\n0 0 ");
  return text + sheet.MakeRec(formatA ? Layout::FormatA : Layout::Old) + "\r\n";
}

// A controller over files in memory, as a window holds it: it waits for the end the worker
// reports and then finishes the run, as a window does when its end message comes.
//
// The count before a run and the run go through the same files and handles. The count begins as
// the question is asked and lists the tree from its start: a listing held before the question
// holds the count there first. So a hold for the run (HoldRunAt) begins once the count is done,
// when the question is answered, and a hold for the count (HoldCountAt) holds the first call
// alone.
struct Harness {
  test::MemoryFileSystem Files;
  test::OrderingFileSystem Order{Files, {}};
  // Told each call of the runs and counts above the holds, on the thread that makes it.
  test::MeddlingFileSystem Meddle{Order, [this](const std::string& call) { Before(call); }};
  std::function<void(const std::string& call)> Meddler;  // a neighbour's doing, set by a test
  std::mutex GateMutex;
  std::condition_variable GateChanged;
  std::string CountHold;  // the call that holds the count
  bool CountHeld = false;
  ScriptedDialogs Dialogs;
  std::mutex Mutex;
  std::condition_variable EndedSignal;
  int Ended = 0;
  bool FailTools = false;
  KeptSettings Remembered;
  RunController Run;

  explicit Harness(ThreadStarter start = StartWorkerThread)
      : Run(Dialogs,
            {.MakeTools =
                 [this] {
                   if (FailTools)
                     throw std::runtime_error("no fonts");
                   RunTools tools;
                   tools.Files =
                       std::make_unique<ForwardingFileSystem>(static_cast<FileSystem&>(Meddle));
                   tools.Measurer = std::make_unique<FixedTextMeasurer>(16);
                   return tools;
                 },
             .Today = [] { return std::string(kToday); },
             .Remembered = &Remembered},
            {.Reports = nullptr,
             .Ended =
                 [this] {
                   const std::lock_guard lock(Mutex);
                   ++Ended;
                   EndedSignal.notify_all();
                 }},
            std::move(start)) {
    Files.AddFile("/tree/a.tvx", SheetFile(false));
    Files.AddFile("/tree/b.tvx", SheetFile(true));
    Files.AddFile("/tree/sub/c.tvx", SheetFile(false));
  }
  ~Harness() {
    Order.Release();
    ReleaseCount();
  }

  // The run's listings of the folders whose paths start with `folder` wait, from the question's
  // answer on, until Order.Release; the question is answered once the count is done.
  void HoldRunAt(const std::string& folder) {
    Dialogs.WhileAskingToConvert = [this, folder](const std::function<std::string()>& question) {
      Dialogs.WhileAskingToConvert = nullptr;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (question().find("подсчёт") != std::string::npos &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Order.HoldListing(folder);
    };
  }
  // The first `call` ("list /tree/sub"), the count's, waits until ReleaseCount; later ones pass.
  void HoldCountAt(std::string call) {
    const std::lock_guard lock(GateMutex);
    CountHold = std::move(call);
  }
  bool WaitCountHeld() {
    std::unique_lock lock(GateMutex);
    return GateChanged.wait_for(lock, std::chrono::seconds(20), [this] { return CountHeld; });
  }
  void ReleaseCount() {
    const std::lock_guard lock(GateMutex);
    CountHold.clear();
    GateChanged.notify_all();
  }
  void Before(const std::string& call) {
    {
      std::unique_lock lock(GateMutex);
      if (!CountHold.empty() && call == CountHold && !CountHeld) {
        CountHeld = true;
        GateChanged.notify_all();
        GateChanged.wait(lock, [this] { return CountHold.empty(); });
      }
    }
    if (Meddler)
      Meddler(call);
  }

  // Waits for the worker's end and finishes the run; whether the window should close then.
  bool WaitAndFinish() {
    {
      std::unique_lock lock(Mutex);
      EndedSignal.wait(lock, [this] { return Ended > 0; });
      Ended = 0;
    }
    return Run.Finish(nullptr);
  }
  // A run chosen at `chosen`, to its end; the protocol of the run before is discarded.
  void RunToEnd(Direction direction, const std::string& chosen) {
    Discard();
    Dialogs.Files.push_back(chosen);
    ASSERT_TRUE(Run.Start(direction));
    WaitAndFinish();
  }
  // The answer to the question whether to save the last run's protocol first, when it will come.
  void Discard() {
    if (Run.Session().ProtocolUnsaved())
      Dialogs.SaveAnswers.push_back(UserDialogs::SaveAnswer::Discard);
  }
  const std::string& Protocol() const { return Run.Session().Protocol(); }
};

const std::string kSaveFirst =
    std::string("save, discard or cancel: ") + text::kUnsavedBeforeRunQuestion;

TEST(RunControllerTest, RunStartsInTheChosenFolderAndEndsWithTheClosingText) {
  Harness h;
  h.RunToEnd(Direction::ToA, "/tree/b.tvx");
  EXPECT_THAT(h.Protocol(), StartsWith("Преобразовать файлы старого формата"));
  EXPECT_THAT(h.Protocol(), HasSubstr("\r\n1. /tree/a.tvx\r\n2. /tree/sub/c.tvx\r\n"));
  EXPECT_TRUE(h.Protocol().ends_with(kClosing));
  EXPECT_FALSE(h.Run.Running());
  EXPECT_THAT(h.Run.Session().StatusLine(), StartsWith("Готово. Преобразовано: 2 "));
  EXPECT_THAT(h.Dialogs.Shown, ElementsAre("open"));
  EXPECT_EQ(h.Run.Session().CloseRequested(), WindowSession::CloseStep::AskSave);
}

// Nothing that ends before a folder is chosen, or without the tools for a run, may touch the
// protocol, the summary or what closing asks.
TEST(RunControllerTest, NoFolderOrNoToolsLeavesTheLastRunAsItWas) {
  for (const bool failTools : {false, true}) {
    SCOPED_TRACE(failTools ? "no tools" : "dialog cancelled");
    Harness h;
    h.RunToEnd(Direction::ToA, "/tree");
    const std::string protocol = h.Protocol();
    const std::string status = h.Run.Session().StatusLine();
    h.FailTools = failTools;
    h.Discard();
    if (failTools)
      h.Dialogs.Files.push_back("/tree");
    EXPECT_FALSE(h.Run.Start(Direction::ToOld));
    EXPECT_EQ(h.Protocol(), protocol);
    EXPECT_EQ(h.Run.Session().StatusLine(), status);
    EXPECT_FALSE(h.Run.Running());
    EXPECT_EQ(h.Run.Session().CloseRequested(), WindowSession::CloseStep::AskSave);
    if (failTools) {
      EXPECT_EQ(h.Dialogs.Shown.back(), "error: no fonts");
    }
  }
}

TEST(RunControllerTest, WorkerThatCannotStartEndsAsAFailedRun) {
  int starts = 0;
  Harness h([&starts](std::function<void()>) -> std::thread {
    ++starts;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  h.Dialogs.Files.push_back("/tree");
  EXPECT_TRUE(h.Run.Start(Direction::ToA));
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(h.Run.Running()) << "ended, but not finished by the window yet";
  EXPECT_FALSE(h.WaitAndFinish());
  EXPECT_FALSE(h.Run.Running());
  ASSERT_EQ(h.Dialogs.Shown.size(), 2u);
  EXPECT_THAT(h.Dialogs.Shown[1],
              StartsWith("error: Преобразование прервано: не удалось запустить поток "
                         "преобразования ("));
  EXPECT_THAT(h.Run.Session().StatusLine(),
              StartsWith("Прервано ошибкой. Преобразовано файлов: 0"));
  EXPECT_TRUE(h.Files.Read("/tree/a.tvx") == SheetFile(false));
  // The window goes on: the next start may start a worker again.
  h.Dialogs.Files.push_back("/tree");
  EXPECT_TRUE(h.Run.Start(Direction::ToA));
  EXPECT_EQ(starts, 2);
  h.WaitAndFinish();
}

TEST(RunControllerTest, StopEndsTheRunAfterTheFileInHand) {
  Harness h;
  h.HoldRunAt("/tree/sub");
  h.Dialogs.Files.push_back("/tree");
  ASSERT_TRUE(h.Run.Start(Direction::ToA));
  ASSERT_TRUE(h.Order.WaitHeld(std::chrono::seconds(20)));
  EXPECT_FALSE(h.Run.Start(Direction::ToOld)) << "one run at a time";
  EXPECT_TRUE(h.Run.Stop());
  EXPECT_EQ(h.Run.Session().Now(), WindowSession::State::Stopping);
  h.Order.Release();
  EXPECT_FALSE(h.WaitAndFinish());
  EXPECT_TRUE(h.Protocol().ends_with(
      "\r\nПреобразование остановлено пользователем; остальные файлы не изменены.\r\n"));
  EXPECT_THAT(h.Protocol(), HasSubstr("1. /tree/a.tvx\r\n"));
  EXPECT_THAT(h.Protocol(), ::testing::Not(HasSubstr("c.tvx")));
  EXPECT_EQ(h.Files.Read("/tree/sub/c.tvx"), SheetFile(false));
}

TEST(RunControllerTest, ClosingDuringARunStopsItAndClosesOnceItHasEnded) {
  Harness h;
  h.HoldRunAt("/tree/sub");
  h.Dialogs.Files.push_back("/tree");
  ASSERT_TRUE(h.Run.Start(Direction::ToA));
  ASSERT_TRUE(h.Order.WaitHeld(std::chrono::seconds(20)));
  h.Dialogs.YesNo.push_back(true);
  int stoppingShown = 0;
  EXPECT_FALSE(h.Run.MayClose([&] { ++stoppingShown; }));
  EXPECT_EQ(stoppingShown, 1);
  EXPECT_EQ(h.Run.Session().Now(), WindowSession::State::Stopping);
  h.Order.Release();
  EXPECT_TRUE(h.WaitAndFinish()) << "the window closes now";
  EXPECT_EQ(h.Files.Read("/tree/sub/c.tvx"), SheetFile(false));
}

TEST(RunControllerTest, QuestionBeforeARunNamesTheFolderTheCountAndTheOriginals) {
  Harness h;
  // Asked while the count is held at the start folder's folder below: what is counted so far.
  h.HoldCountAt("list /tree/sub");
  std::string whileCounting;
  h.Dialogs.WhileAskingToConvert = [&](const std::function<std::string()>& question) {
    EXPECT_TRUE(h.WaitCountHeld());
    whileCounting = question();
    h.ReleaseCount();
  };
  h.Dialogs.Convert.push_back(false);
  h.Dialogs.Files.push_back("/tree/a.tvx");
  EXPECT_FALSE(h.Run.Start(Direction::ToA));
  EXPECT_THAT(whileCounting,
              ::testing::Eq("Преобразовать 2 (подсчёт…) файлов *.TVX в папке /tree/ и вложенных в "
                            "формат A?\n\nИсходные файлы не сохраняются: каждый файл будет заменен "
                            "преобразованным."));
  // Cancelled: nothing converted, nothing remembered, the protocol as it was.
  EXPECT_EQ(h.Files.Read("/tree/a.tvx"), SheetFile(false));
  EXPECT_FALSE(h.Remembered.Value.has_value());
  EXPECT_EQ(h.Protocol(), "Выберите кнопку.\r\n");
  EXPECT_FALSE(h.Run.Running());

  // The other direction, and the originals kept.
  EXPECT_TRUE(h.Run.SetKeepOriginals(true));
  h.Files.AddFile("/tree/sub/d.tvx", SheetFile(true));
  h.Dialogs.Files.push_back("/tree");
  h.Dialogs.Convert.push_back(false);
  h.Dialogs.WhileAskingToConvert = nullptr;
  EXPECT_FALSE(h.Run.Start(Direction::ToOld));
  const std::string asked = h.Dialogs.ConvertQuestions.back();
  EXPECT_THAT(asked, ::testing::MatchesRegex(".*(4|\\(подсчёт…\\)) файл.*"));
  EXPECT_THAT(asked, HasSubstr(" *.TVX в папке /tree и вложенных в старый формат?\n\nИсходные "
                               "файлы останутся рядом, с \"~\" в конце имени."));
  EXPECT_EQ(h.Files.Read("/tree/b.tvx"), SheetFile(true));
}

TEST(RunControllerTest, QuestionCountsInWordsThatAgreeWithTheNumber) {
  struct Case {
    std::int64_t total;
    const char* start;
  };
  const Case cases[] = {
      {1, "Преобразовать 1 файл "},   {3, "Преобразовать 3 файла "},
      {5, "Преобразовать 5 файлов "}, {11, "Преобразовать 11 файлов "},
      {21, "Преобразовать 21 файл "}, {112, "Преобразовать 112 файлов "},
      {0, "Преобразовать 0 файлов "}, {WindowSession::kTotalUnknown, "Преобразовать все файлы "}};
  for (const Case& c : cases) {
    EXPECT_THAT(WindowSession::ConvertQuestion(Direction::ToA, "/t/", 0, c.total, false),
                StartsWith(c.start));
  }
}

// A new run would replace the list of the sheets the last one converted: asked as closing asks.
TEST(RunControllerTest, NewRunAsksToSaveAnUnsavedProtocolFirst) {
  struct Case {
    const char* name;
    UserDialogs::SaveAnswer answer;
    std::optional<std::string> saveAs;
    bool started;
  };
  const Case cases[] = {
      {"save", UserDialogs::SaveAnswer::Save, "/p.txt", true},
      {"save, then cancel the file dialog", UserDialogs::SaveAnswer::Save, std::nullopt, false},
      {"discard", UserDialogs::SaveAnswer::Discard, std::nullopt, true},
      {"cancel", UserDialogs::SaveAnswer::Cancel, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.RunToEnd(Direction::ToA, "/tree/a.tvx");
    const std::string protocol = h.Protocol();
    h.Dialogs.Shown.clear();
    h.Dialogs.SaveAnswers.push_back(c.answer);
    if (c.answer == UserDialogs::SaveAnswer::Save)
      h.Dialogs.Files.push_back(c.saveAs);
    h.Dialogs.Files.push_back("/tree/sub");
    EXPECT_EQ(h.Run.Start(Direction::ToOld), c.started);
    EXPECT_EQ(h.Dialogs.Shown.front(), kSaveFirst);
    if (c.saveAs) {
      EXPECT_THAT(h.Files.Read(*c.saveAs).value_or(""), HasSubstr("1. /tree/a.tvx\r\n"));
    }
    if (c.started) {
      h.WaitAndFinish();
      EXPECT_THAT(h.Protocol(), StartsWith("Преобразовать нового формата"));
    } else {
      EXPECT_EQ(h.Protocol(), protocol);
    }
  }
  // Saved already: not asked.
  Harness h;
  h.RunToEnd(Direction::ToA, "/tree/a.tvx");
  h.Dialogs.Files.push_back("/p.txt");
  ASSERT_TRUE(h.Run.SaveProtocol());
  h.Dialogs.Shown.clear();
  EXPECT_FALSE(h.Run.Start(Direction::ToA));
  EXPECT_THAT(h.Dialogs.Shown, ElementsAre("open in /tree/"));
}

// "Stop the run and close?" open when the run ends: it closes itself, and closing goes on to ask
// what it asks after a run, to save the protocol.
TEST(RunControllerTest, StopQuestionOpenWhenTheRunEndsGivesWayToTheSaveQuestion) {
  Harness h;
  h.HoldRunAt("/tree/sub");
  h.Dialogs.Files.push_back("/tree");
  ASSERT_TRUE(h.Run.Start(Direction::ToA));
  ASSERT_TRUE(h.Order.WaitHeld(std::chrono::seconds(20)));
  bool closeNow = true;
  h.Dialogs.WhileAskingYesNo = [&] {
    h.Dialogs.WhileAskingYesNo = nullptr;
    h.Order.Release();
    closeNow = h.WaitAndFinish();
  };
  // No answer comes from the user: the box closed by the run's end answers No.
  h.Dialogs.YesNo.push_back(false);
  h.Dialogs.SaveAnswers.push_back(UserDialogs::SaveAnswer::Cancel);
  h.Dialogs.Shown.clear();
  EXPECT_FALSE(h.Run.MayClose(nullptr));
  EXPECT_FALSE(closeNow);
  EXPECT_EQ(h.Dialogs.RunQuestionsClosed, 1);
  EXPECT_THAT(h.Dialogs.Shown,
              ElementsAre(std::string("yes or no: ") + text::kStopQuestion,
                          std::string("save, discard or cancel: ") + text::kUnsavedQuestion));
  EXPECT_TRUE(h.Protocol().ends_with(kClosing));
  // A question answered before the run ends is not closed.
  h.Dialogs.SaveAnswers.push_back(UserDialogs::SaveAnswer::Discard);
  EXPECT_TRUE(h.Run.MayClose(nullptr));
  EXPECT_EQ(h.Dialogs.RunQuestionsClosed, 1);
}

TEST(RunControllerTest, ProgressCountsTheFilesOfTheTotalAndTheirPercentage) {
  struct Case {
    std::int64_t seen;
    std::int64_t total;
    const char* counts;
  };
  const Case cases[] = {
      {0, WindowSession::kTotalCounting, "Обработано файлов: 0 (подсчёт…), преобразовано: 1. "},
      {3, WindowSession::kTotalUnknown, "Обработано файлов: 3, преобразовано: 1. "},
      {0, 0, "Обработано файлов: 0 из 0 (0 %), преобразовано: 1. "},
      {1, 3, "Обработано файлов: 1 из 3 (33 %), преобразовано: 1. "},
      {3, 3, "Обработано файлов: 3 из 3 (100 %), преобразовано: 1. "},
      // Files added to the tree after the count.
      {5, 3, "Обработано файлов: 5 из 5 (100 %), преобразовано: 1. "},
      {2'000'000'000, 4'000'000'000,
       "Обработано файлов: 2000000000 из 4000000000 (50 %), "
       "преобразовано: 1. "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowSession::ProgressCounts(RunProgress{c.seen, 1, "/x/"}, c.total),
              std::string(c.counts) + "Папка: ");
  }
}

TEST(RunControllerTest, RunCountsItsSheetFiles) {
  Harness h;
  h.Files.AddFile("/tree/notes.txt", "notes\r\n");
  h.Files.AddFile("/tree/sub.old/x.tvx", SheetFile(false));
  h.HoldRunAt("/tree");
  h.Dialogs.Files.push_back("/tree");
  ASSERT_TRUE(h.Run.Start(Direction::ToA));
  ASSERT_TRUE(h.Order.WaitHeld(std::chrono::seconds(20)));
  // Held at the run's first listing: the count is what the run is to take up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  RunController::Reports reports = h.Run.TakeReports();
  while (reports.Total == WindowSession::kTotalCounting &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    reports = h.Run.TakeReports();
  }
  EXPECT_EQ(reports.Total, 3);
  h.Order.Release();
  h.WaitAndFinish();
  EXPECT_THAT(h.Run.Session().StatusLine(), StartsWith("Готово. Преобразовано: 2 "));
}

// A slow count holds up no file of the run: it goes beside the run, and the progress says
// "counting" until it is done.
TEST(RunControllerTest, RunGoesOnWhileTheCountIsNotDone) {
  Harness h;
  // The count held before the question is answered, so that the run surely starts while it is
  // not done.
  h.HoldCountAt("list /tree/sub");
  h.Dialogs.WhileAskingToConvert = [&](const std::function<std::string()>&) {
    EXPECT_TRUE(h.WaitCountHeld());
  };
  h.Dialogs.Files.push_back("/tree");
  ASSERT_TRUE(h.Run.Start(Direction::ToA));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (h.Files.Read("/tree/sub/c.tvx") == SheetFile(false) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(h.Files.Read("/tree/sub/c.tvx"), SheetFile(false)) << "the run's last file";
  EXPECT_EQ(h.Run.TakeReports().Total, WindowSession::kTotalCounting);
  h.ReleaseCount();
  h.WaitAndFinish();
  EXPECT_THAT(h.Run.Session().StatusLine(), StartsWith("Готово. Преобразовано: 2 "));
}

// Waits until the question no longer says "counting".
void WaitCounted(const std::function<std::string()>& question) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (question().find("подсчёт") != std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The name of the folder counted and asked about exchanged for something else before the run
// begins (while the user reads the question, or right before the run looks at the name): another
// folder renamed into its place, a link to one, a sheet file. The run refuses it, and neither the
// folder counted nor what took its name is touched.
TEST(RunControllerTest, AStartFolderExchangedBeforeTheRunIsRefusedAndNothingChanges) {
  constexpr const char* kExchanged = "папка подменена после выбора";
  struct Case {
    const char* name;
    const char* exchangedWith;
    const char* before;  // the call before which the names are exchanged; none: in the question
    const char* why;     // the run's failure
  };
  for (const Case& c :
       {Case{"another folder", "/other", nullptr, kExchanged},
        Case{"a link to another folder", "/link", nullptr, kExchanged},
        // "/tree/" is no path of a file: the system's own text.
        Case{"a sheet file", "/lone.tvx", nullptr, "Path not found"},
        Case{"another folder, at the run's look", "/other", "stat /tree/", kExchanged},
        Case{"a link, at the run's look", "/link", "stat /tree/", kExchanged}}) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.Files.AddFile("/other/x.tvx", SheetFile(false));
    h.Files.AddLink("/link", "/other");
    h.Files.AddFile("/lone.tvx", SheetFile(false));
    const auto before = h.Files.Snapshot();
    std::atomic<bool> exchanged{false};  // told on the run's threads
    const auto exchange = [&] {
      exchanged.store(true);
      h.Files.Exchange("/tree", c.exchangedWith);
    };
    h.Dialogs.WhileAskingToConvert = [&](const std::function<std::string()>& question) {
      WaitCounted(question);
      EXPECT_THAT(question(), StartsWith("Преобразовать 3 файла *.TVX в папке /tree и"));
      if (c.before == nullptr)
        exchange();
    };
    if (c.before != nullptr) {
      h.Meddler = [&](const std::string& call) {
        if (call == c.before && !exchanged.load())
          exchange();
      };
    }
    h.Dialogs.Files.push_back("/tree");
    ASSERT_TRUE(h.Run.Start(Direction::ToA));
    h.WaitAndFinish();
    EXPECT_TRUE(exchanged);
    EXPECT_TRUE(h.Protocol().ends_with(
        std::string("\r\n\r\nПреобразование остановлено на папке /tree/: ") + c.why + "\r\n"));
    EXPECT_THAT(h.Dialogs.Shown, Contains(HasSubstr(c.why)));
    h.Files.Exchange("/tree", c.exchangedWith);
    EXPECT_EQ(h.Files.Snapshot(), before);
  }
}

// Exchanged right after the run found its name leading to the folder counted: the run goes on
// through the folder's handle and converts the folder counted, now under the other name, and
// nothing of the folder that took its name.
TEST(RunControllerTest, AStartFolderExchangedOnceTheRunHasBegunIsTheOneConverted) {
  Harness h;
  h.Files.AddFile("/other/x.tvx", SheetFile(false));
  h.Files.AddFile("/other/sub/y.tvx", SheetFile(false));
  // Told on the run's threads.
  std::atomic<bool> looked{false};
  std::atomic<bool> exchanged{false};
  h.Meddler = [&](const std::string& call) {
    // The count is done: every call is the run's. Before the one after its look at the name.
    if (looked.load() && !exchanged.exchange(true))
      h.Files.Exchange("/tree", "/other");
    if (call == "stat /tree/")
      looked.store(true);
  };
  h.Dialogs.WhileAskingToConvert = WaitCounted;
  h.Dialogs.Files.push_back("/tree");
  ASSERT_TRUE(h.Run.Start(Direction::ToA));
  h.WaitAndFinish();
  EXPECT_TRUE(exchanged);
  EXPECT_THAT(h.Protocol(), HasSubstr("\r\n1. /tree/a.tvx\r\n2. /tree/sub/c.tvx\r\n"));
  EXPECT_NE(h.Files.Read("/other/a.tvx"), SheetFile(false));
  EXPECT_NE(h.Files.Read("/other/sub/c.tvx"), SheetFile(false));
  EXPECT_EQ(h.Files.Read("/tree/x.tvx"), SheetFile(false));
  EXPECT_EQ(h.Files.Read("/tree/sub/y.tvx"), SheetFile(false));
}

TEST(RunControllerTest, KeepingTheOriginalsKeepsEachReplacedSheetBesideItAndIsRemembered) {
  Harness h;
  EXPECT_FALSE(h.Run.KeepOriginals());
  h.RunToEnd(Direction::ToA, "/tree/a.tvx");
  EXPECT_FALSE(h.Files.Exists("/tree/a.tvx~"));

  h.Files.AddFile("/tree/a.tvx", SheetFile(false));
  h.Files.AddFile("/tree/sub/c.tvx", SheetFile(false));
  h.Files.AddFile("/tree/a.tvx~", "taken");
  EXPECT_TRUE(h.Run.SetKeepOriginals(true));
  EXPECT_TRUE(h.Remembered.Keep);
  h.RunToEnd(Direction::ToA, "/tree/a.tvx");
  EXPECT_EQ(h.Files.Read("/tree/a.tvx~"), "taken");
  EXPECT_EQ(h.Files.Read("/tree/a.tvx.~1~"), SheetFile(false));
  EXPECT_EQ(h.Files.Read("/tree/sub/c.tvx~"), SheetFile(false));
  EXPECT_NE(h.Files.Read("/tree/sub/c.tvx"), SheetFile(false));

  // Not to be changed during a run: the box is for the next one.
  h.HoldRunAt("/tree/sub");
  h.Discard();
  h.Dialogs.Files.push_back("/tree");
  ASSERT_TRUE(h.Run.Start(Direction::ToOld));
  ASSERT_TRUE(h.Order.WaitHeld(std::chrono::seconds(20)));
  EXPECT_FALSE(h.Run.SetKeepOriginals(false));
  EXPECT_TRUE(h.Run.KeepOriginals());
  h.Order.Release();
  h.WaitAndFinish();
  EXPECT_EQ(h.Remembered.KeepSaves, 1);

  // A new start of the program finds the box as it was left.
  RunController again(h.Dialogs,
                      {.MakeTools = nullptr, .Today = nullptr, .Remembered = &h.Remembered}, {});
  EXPECT_TRUE(again.KeepOriginals());
}

TEST(RunControllerTest, OpenDialogStartsInTheFolderOfTheLastRunAfterARestart) {
  Harness first;
  first.RunToEnd(Direction::ToA, "/tree/sub/c.tvx");
  first.RunToEnd(Direction::ToOld, "/tree");
  // A cancelled dialog keeps the folder of the run before it.
  first.Discard();
  EXPECT_FALSE(first.Run.Start(Direction::ToA));
  EXPECT_THAT(first.Dialogs.Shown,
              ElementsAre("open", kSaveFirst, "open in /tree/sub/", kSaveFirst, "open in /tree"));

  Harness restarted;
  restarted.Remembered.Value = first.Remembered.Value;
  EXPECT_FALSE(restarted.Run.Start(Direction::ToA));
  EXPECT_THAT(restarted.Dialogs.Shown, ElementsAre("open in /tree"));
}

TEST(RunControllerTest, OpenDialogFolderFallsBackToTheNearestFolderThatStillExists) {
  struct Case {
    const char* remembered;
    const char* startIn;
  };
  const Case cases[] = {
      {"/tree/sub", "/tree/sub"},
      {"/tree/sub/", "/tree/sub/"},
      {"/tree/Gone", "/tree/"},
      {"/tree/Gone/Deeper/", "/tree/"},
      {"/tree/a.tvx", "/tree/"},  // a file there now
      {"/gone", "/"},
      // Nothing above to fall back to: the dialog starts where it would.
      {"Q:/gone", ""},
      {"gone", ""},
      {"", ""},
  };
  Harness h;
  for (const Case& c : cases)
    EXPECT_EQ(WindowSession::OpenDialogFolder(c.remembered, h.Files), c.startIn) << c.remembered;
}

TEST(RunControllerTest, DroppedFolderIsWhereTheNextOpenDialogStarts) {
  Harness h;
  h.Remembered.Value = "/tree";
  EXPECT_TRUE(h.Run.DropFolder("/tree/sub"));
  EXPECT_FALSE(h.Run.Running()) << "a drop starts nothing";
  EXPECT_FALSE(h.Run.Start(Direction::ToA));
  // A file dropped gives its folder; a name with no folder gives none and changes nothing.
  EXPECT_TRUE(h.Run.DropFolder("/tree/sub/c.tvx"));
  EXPECT_FALSE(h.Run.DropFolder("c.tvx"));
  h.RunToEnd(Direction::ToA, "/tree/a.tvx");
  // The run's folder is the one remembered from then on.
  h.Discard();
  EXPECT_FALSE(h.Run.Start(Direction::ToA));
  EXPECT_THAT(h.Dialogs.Shown,
              ElementsAre("open in /tree/sub", "open in /tree/sub/", kSaveFirst, "open in /tree/"));
}

TEST(RunControllerTest, SaveOffersTheFolderAndDateAndWritesTheProtocol) {
  Harness h;
  h.Dialogs.Files.push_back("/before.txt");
  EXPECT_TRUE(h.Run.SaveProtocol());
  h.RunToEnd(Direction::ToA, "/tree/a.tvx");
  h.Dialogs.Files.push_back("/p.txt");
  EXPECT_TRUE(h.Run.SaveProtocol());
  EXPECT_TRUE(h.Files.Exists("/p.txt"));
  EXPECT_EQ(h.Run.Session().CloseRequested(), WindowSession::CloseStep::Close);
  // Cancelled: nothing written, nothing shown.
  EXPECT_FALSE(h.Run.SaveProtocol());
  EXPECT_THAT(h.Dialogs.Shown, ElementsAre("save as Протокол 2026-12-16.txt",
                                           "message: Протокол сохранен в файле: /before.txt",
                                           "open", "save as Протокол tree 2026-12-16.txt",
                                           "message: Протокол сохранен в файле: /p.txt",
                                           "save as Протокол tree 2026-12-16.txt"));
}

TEST(RunControllerTest, ProtocolFileNameNamesTheLastRunsFolder) {
  struct Case {
    const char* startFolder;
    const char* name;
  };
  const Case cases[] = {
      {"/home/user/Схемы", "Протокол Схемы 2026-12-16.txt"},
      {"/home/user/Схемы/", "Протокол Схемы 2026-12-16.txt"},
      // Code page 1251 reads as Cyrillic; a control character shows as "?".
      {"/old/\xD1\xF5\xE5\xEC\xE0", "Протокол Схема 2026-12-16.txt"},
      {"/x/a\nb", "Протокол a?b 2026-12-16.txt"},
      // The root, a drive and "." name no folder.
      {"/", "Протокол 2026-12-16.txt"},
      {"C:/", "Протокол 2026-12-16.txt"},
      {"./", "Протокол 2026-12-16.txt"},
  };
  for (const Case& c : cases) {
    WindowSession session;
    session.RunStarted(c.startFolder);
    EXPECT_EQ(session.ProtocolFileName(kToday), c.name) << c.startFolder;
  }
}

}  // namespace
}  // namespace tvx::window
