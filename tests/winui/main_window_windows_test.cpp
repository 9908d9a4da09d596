// The Win32 window driven as a user would, under wine on a virtual display (scripts/windows): a
// conversion button clicked, the dialogs answered by a script, a run over a copy of examples/.
// Needs the prefix scripts/windows makes: with no "Courier New" to map to, wine 8 picked a face
// whose positioning tables crashed its text shaping in the protocol's edit control.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/load_status.h"
#include "platform/windows/wide_text.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"
#include "window/user_dialogs.h"
#include "window/window_session.h"
#include "winui/main_window.h"
#include "winui/registry_settings.h"

namespace tvx::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Answers from a script and records every dialog and box shown, in order. What the script does
// not answer is cancelled, or answered No.
class ScriptedDialogs final : public window::UserDialogs {
 public:
  std::deque<std::string> OpenAnswers;
  std::deque<SaveAnswer> SaveAnswers;
  std::vector<std::string> Shown;

  std::optional<std::string> ChooseFolder(const std::string& /*startIn*/) override {
    Shown.push_back("open");
    if (OpenAnswers.empty())
      return std::nullopt;
    std::string answer = OpenAnswers.front();
    OpenAnswers.pop_front();
    return answer;
  }
  std::optional<std::string> ChooseSaveFile(const std::string& suggestedName) override {
    Shown.push_back("save as " + suggestedName);
    return std::nullopt;
  }
  void ShowMessage(const std::string& text) override { Shown.push_back("message: " + text); }
  void ShowError(const std::string& text) override { Shown.push_back("error: " + text); }
  bool AskYesNo(const std::string& text) override {
    Shown.push_back("yes or no: " + text);
    return false;
  }
  SaveAnswer AskSaveDiscardCancel(const std::string& text) override {
    Shown.push_back("save, discard or cancel: " + text);
    if (SaveAnswers.empty())
      return SaveAnswer::Cancel;
    const SaveAnswer answer = SaveAnswers.front();
    SaveAnswers.pop_front();
    return answer;
  }
};

std::string TextOf(HWND control) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return Utf8FromWide(text);
}

std::vector<HWND> Children(HWND parent, const wchar_t* className) {
  std::vector<HWND> found;
  for (HWND child = ::FindWindowExW(parent, nullptr, className, nullptr); child != nullptr;
       child = ::FindWindowExW(parent, child, className, nullptr)) {
    found.push_back(child);
  }
  return found;
}

// The button a user would click: found by its caption.
HWND Button(HWND parent, const char* caption) {
  return ::FindWindowExW(parent, nullptr, L"Button", WideFromUtf8(caption).c_str());
}

// Handles the thread's messages, the worker's among them, until `done` holds. False when the
// thread's loop was ended first.
bool HandleMessagesUntil(const MainWindow& window, const std::function<bool()>& done) {
  MSG message;
  while (!done()) {
    if (::GetMessageW(&message, nullptr, 0, 0) <= 0)
      return false;
    window.Dispatch(message);
  }
  return true;
}

std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string FirstLine(const std::string& bytes) {
  return bytes.substr(0, bytes.find("\r\n"));
}

TEST(Win32WindowTest, ConversionButtonRunsOverTheChosenFolderAndFillsProtocolAndSummary) {
  test::TempDir dir;
  // TVX_SOURCE_DIR is a Linux path: wine finds it on the drive of the current folder.
  const std::string folder = Slashed(dir.CopyTree(TVX_SOURCE_DIR "/examples", "примеры"));
  ScriptedDialogs dialogs;
  // As the open dialog gives it: a file in the folder, with "/" between the parts.
  dialogs.OpenAnswers.push_back(folder + "/station.TVX");
  dialogs.SaveAnswers.push_back(window::UserDialogs::SaveAnswer::Discard);
  MainWindow window(::GetModuleHandleW(nullptr), SW_SHOWNORMAL, dialogs);

  const HWND toA = Button(window.Hwnd(), window::text::kToACaption);
  const std::vector<HWND> memos = Children(window.Hwnd(), L"Edit");
  ASSERT_NE(toA, nullptr);
  ASSERT_EQ(memos.size(), 1u);
  ::SendMessageW(toA, BM_CLICK, 0, 0);
  ASSERT_THAT(dialogs.Shown, ElementsAre("open"));
  EXPECT_FALSE(::IsWindowEnabled(toA)) << "the buttons wait while the run goes on";
  ASSERT_TRUE(HandleMessagesUntil(window, [&] { return ::IsWindowEnabled(toA) != FALSE; }));

  const std::vector<std::string> lines = test::SplitLines(TextOf(memos[0]), "\r\n");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Преобразовать файлы старого формата (до сентября 2010) к новому (A)");
  EXPECT_EQ(lines.back(), "Для преобразования файлов в другой папке нажмите кнопку вновь.");
  // After the introduction, which ends in an empty line, the numbered lines are the files
  // converted, counted from 1 in the order they come.
  std::vector<std::string> converted;
  for (auto line = std::find(lines.begin(), lines.end(), ""); line != lines.end(); ++line) {
    const std::string number = std::to_string(converted.size() + 1) + ". ";
    if (line->starts_with(number))
      converted.push_back(Slashed(line->substr(number.size())));
  }
  EXPECT_THAT(converted,
              UnorderedElementsAre(folder + "/station.TVX", folder + "/pump.tvx",
                                   folder + "/boiler.TVX", folder + "/проекты/valve.Tvx"));
  for (const std::string& path : converted)
    EXPECT_EQ(FirstLine(test::ReadFileBytes(path)), std::string(kHeaderLiteral) + " A") << path;

  // The progress line keeps the summary: the one static text that is not the title.
  std::vector<std::string> statics;
  for (HWND label : Children(window.Hwnd(), L"Static"))
    statics.push_back(TextOf(label));
  EXPECT_THAT(statics, UnorderedElementsAre(
                           window::text::kTitleLabel,
                           ::testing::StartsWith("Готово. Преобразовано: 4 (с преобразованием "
                                                 "данных: ")));
  EXPECT_THAT(dialogs.Shown, ElementsAre("open")) << "no error, no question";

  // Closing after a run that converted files asks to save its protocol; discarded, it closes.
  ::PostMessageW(window.Hwnd(), WM_CLOSE, 0, 0);
  HandleMessagesUntil(window, [&] { return !::IsWindow(window.Hwnd()); });
  EXPECT_FALSE(::IsWindow(window.Hwnd()));
  EXPECT_THAT(dialogs.Shown, ElementsAre("open", std::string("save, discard or cancel: ") +
                                                     window::text::kUnsavedQuestion));
}

}  // namespace
}  // namespace tvx::ui

namespace tvx::ui {
namespace {

// A key as the thread's message loop gets it, handled by the window's loop.
void Key(const MainWindow& window, UINT message, WPARAM key) {
  MSG press{::GetFocus(), message, key, message == WM_SYSCHAR ? LPARAM{1} << 29 : 0, 0, {}};
  window.Dispatch(press);
}

void HoldShift(bool down) {
  BYTE keys[256];
  ::GetKeyboardState(keys);
  keys[VK_SHIFT] = down ? 0x80 : 0;
  ::SetKeyboardState(keys);
}

TEST(Win32WindowTest, TabFollowsTheScreenAndAltWithTheMarkedLetterPressesAButton) {
  ScriptedDialogs dialogs;
  MainWindow window(::GetModuleHandleW(nullptr), SW_SHOWNORMAL, dialogs);
  const HWND toA = Button(window.Hwnd(), window::text::kToACaption);
  const HWND toOld = Button(window.Hwnd(), window::text::kToOldCaption);
  const HWND save = Button(window.Hwnd(), window::text::kSaveCaption);
  const HWND keep = Button(window.Hwnd(), window::text::kKeepOriginalsCaption);
  const std::vector<HWND> memos = Children(window.Hwnd(), L"Edit");
  ASSERT_EQ(memos.size(), 1u);
  const HWND memo = memos[0];
  ::SetFocus(memo);
  // The stop button waits for a run, so Tab passes it by.
  std::vector<HWND> reached;
  for (int i = 0; i < 5; ++i) {
    Key(window, WM_KEYDOWN, VK_TAB);
    reached.push_back(::GetFocus());
  }
  EXPECT_THAT(reached, ElementsAre(keep, toA, toOld, save, memo));
  HoldShift(true);
  Key(window, WM_KEYDOWN, VK_TAB);
  HoldShift(false);
  EXPECT_EQ(::GetFocus(), save);

  ::SetFocus(memo);
  Key(window, WM_SYSCHAR, L'п');
  ASSERT_EQ(dialogs.Shown.size(), 1u);
  EXPECT_THAT(dialogs.Shown[0], ::testing::MatchesRegex("save as Протокол .*\\.txt"));
  Key(window, WM_SYSCHAR, L'н');
  EXPECT_THAT(dialogs.Shown, ElementsAre(::testing::_, "open"));
}

TEST(Win32WindowTest, KeepTheOriginalsBoxIsRememberedAndTheWindowFitsItsWorkArea) {
  const wchar_t* key = L"Software\\TvxToNew window tests";
  ::RegDeleteKeyW(HKEY_CURRENT_USER, key);
  RegistrySettings settings(key);
  ScriptedDialogs dialogs;
  {
    MainWindow window(::GetModuleHandleW(nullptr), SW_SHOWNORMAL, dialogs, &settings);
    const HWND keep = Button(window.Hwnd(), window::text::kKeepOriginalsCaption);
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(::SendMessageW(keep, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    ::SendMessageW(keep, BM_CLICK, 0, 0);
    EXPECT_EQ(::SendMessageW(keep, BM_GETCHECK, 0, 0), BST_CHECKED);

    RECT outer{};
    ::GetWindowRect(window.Hwnd(), &outer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(
        ::GetMonitorInfoW(::MonitorFromWindow(window.Hwnd(), MONITOR_DEFAULTTOPRIMARY), &monitor));
    const RECT work = monitor.rcWork;
    EXPECT_TRUE(outer.left >= work.left && outer.top >= work.top && outer.bottom <= work.bottom)
        << outer.left << "," << outer.top << " " << outer.right << "," << outer.bottom;
  }
  EXPECT_TRUE(settings.LoadKeepOriginals());
  MainWindow again(::GetModuleHandleW(nullptr), SW_SHOWNORMAL, dialogs, &settings);
  EXPECT_EQ(
      ::SendMessageW(Button(again.Hwnd(), window::text::kKeepOriginalsCaption), BM_GETCHECK, 0, 0),
      BST_CHECKED);
  ::RegDeleteKeyW(HKEY_CURRENT_USER, key);
}

TEST(RegistrySettingsTest, LastFolderComesBackAsSaved) {
  const wchar_t* key = L"Software\\TvxToNew tests";
  ::RegDeleteKeyW(HKEY_CURRENT_USER, key);
  RegistrySettings settings(key);
  EXPECT_EQ(settings.LoadLastFolder(), std::nullopt);
  const std::string folder = "C:/Схемы/Лист 1/";
  settings.SaveLastFolder(folder);
  EXPECT_EQ(RegistrySettings(key).LoadLastFolder(), folder);
  ::RegDeleteKeyW(HKEY_CURRENT_USER, key);
}

}  // namespace
}  // namespace tvx::ui
