// The Win32 window driven as a user would, under wine on a virtual display (scripts/windows): a
// conversion button clicked, the dialogs answered by a script, a run over a copy of examples/.
// Needs the prefix scripts/windows makes: with no "Courier New" to map to, wine 8 picked a face
// whose positioning tables crashed its text shaping in the protocol's edit control.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "files/load_status.h"
#include "platform/windows/wide_text.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"
#include "window/user_dialogs.h"
#include "window/window_layout.h"
#include "window/window_session.h"
#include "winui/main_window.h"
#include "winui/registry_settings.h"
#include "winui/system_dialogs.h"

namespace tvx::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Answers from a script and records every dialog and box shown, in order. What the script does
// not answer is cancelled, or answered No.
class ScriptedDialogs final : public window::UserDialogs, public ReportDialogs {
 public:
  std::deque<std::string> OpenAnswers;
  std::deque<std::string> ReportAnswers;
  std::deque<SaveAnswer> SaveAnswers;
  std::deque<bool> ConvertAnswers;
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
  std::optional<std::string> ChooseReportFile(const std::string& suggestedName) override {
    Shown.push_back("save report as " + suggestedName);
    if (ReportAnswers.empty())
      return std::nullopt;
    std::string answer = ReportAnswers.front();
    ReportAnswers.pop_front();
    return answer;
  }
  std::optional<std::string> OpenInBrowser(const std::string& path) override {
    Shown.push_back("browser: " + path);
    return std::nullopt;
  }
  bool AskToConvert(const std::function<std::string()>& question) override {
    Shown.push_back("convert? " + question());
    if (ConvertAnswers.empty())
      return false;
    const bool answer = ConvertAnswers.front();
    ConvertAnswers.pop_front();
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

// The id of the command in the window's system menu whose text starts with `text`; 0 for none.
UINT SystemMenuCommand(HWND window, const std::string& text) {
  HMENU menu = ::GetSystemMenu(window, FALSE);
  const std::wstring wanted = WideFromUtf8(text);
  for (int item = 0; item < ::GetMenuItemCount(menu); ++item) {
    wchar_t shown[256] = {};
    ::GetMenuStringW(menu, static_cast<UINT>(item), shown, 256, MF_BYPOSITION);
    if (std::wstring_view(shown).starts_with(wanted))
      return ::GetMenuItemID(menu, item);
  }
  return 0;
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

// The window's dots per inch, as the system tells it.
int DpiOf(HWND hwnd) {
  using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
  const auto getDpi = reinterpret_cast<GetDpiForWindowCall>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpi != nullptr)
    return static_cast<int>(getDpi(hwnd));
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi;
}

RECT ClientPlace(HWND control) {
  RECT place{};
  ::GetWindowRect(control, &place);
  ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string FirstLine(const std::string& bytes) {
  return bytes.substr(0, bytes.find("\r\n"));
}

// scripts/windows runs this at 96, 144 and 192 dots per inch: the window's layout and fonts are
// the layout's at 96, scaled, whatever the screen's.
// The quit message a window closed by a test leaves, which would end the next test's loop.
void TakeQuitMessage() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

TEST(Win32WindowLayoutTest, ControlsAndFontsScaleWithTheScreensDotsPerInch) {
  struct TakeQuit {
    ~TakeQuit() { TakeQuitMessage(); }
  } takeQuit;
  ScriptedDialogs dialogs;
  MainWindow window(::GetModuleHandleW(nullptr), SW_SHOWNORMAL, dialogs);
  const int dpi = DpiOf(window.Hwnd());
  const auto scaled = [dpi](int pixels) { return ::MulDiv(pixels, dpi, 96); };
  std::printf("the window at %d dots per inch\n", dpi);

  RECT client{};
  ::GetClientRect(window.Hwnd(), &client);
  EXPECT_EQ(client.right, scaled(window::kClientWidth));
  const struct {
    const char* caption;
    window::Rect layout;
  } buttons[] = {{window::text::kToACaption, window::kToARect},
                 {window::text::kToOldCaption, window::kToOldRect},
                 {window::text::kSaveCaption, window::kSaveRect}};
  for (const auto& button : buttons) {
    const HWND control = Button(window.Hwnd(), button.caption);
    ASSERT_NE(control, nullptr) << button.caption;
    const RECT at = ClientPlace(control);
    EXPECT_EQ(at.left, scaled(button.layout.Left)) << button.caption;
    EXPECT_EQ(at.top, scaled(button.layout.Top)) << button.caption;
    EXPECT_EQ(at.right - at.left, scaled(button.layout.Width)) << button.caption;
    EXPECT_EQ(at.bottom - at.top, scaled(button.layout.Height)) << button.caption;
    LOGFONTW font{};
    ASSERT_NE(::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)),
                           sizeof font, &font),
              0);
    EXPECT_EQ(font.lfHeight, -scaled(15)) << "the buttons' characters are 15 pixels high at 96";
  }
  // The memo keeps its margin to the right edge, scaled too.
  const std::vector<HWND> memos = Children(window.Hwnd(), L"Edit");
  ASSERT_EQ(memos.size(), 1u);
  const RECT memo = ClientPlace(memos[0]);
  EXPECT_EQ(memo.left, scaled(window::kMemoRect.Left));
  EXPECT_NEAR(client.right - memo.right, scaled(window::kRightMargin), 1);
}

// Moved to a screen of another scale, the window takes the size Windows offers and lays its
// controls and fonts out anew at that scale.
TEST(Win32WindowLayoutTest, MovedToAnotherScaleTheWindowLaysItselfOutAgain) {
  struct TakeQuit {
    ~TakeQuit() { TakeQuitMessage(); }
  } takeQuit;
  ScriptedDialogs dialogs;
  MainWindow window(::GetModuleHandleW(nullptr), SW_SHOWNORMAL, dialogs);
  const int dpi = DpiOf(window.Hwnd()) == 96 ? 192 : 96;
  const auto scaled = [dpi](int pixels) { return ::MulDiv(pixels, dpi, 96); };
  RECT offered{0, 0, scaled(window::kClientWidth), scaled(window::kClientHeight)};
  ::AdjustWindowRectEx(&offered, WS_OVERLAPPEDWINDOW, FALSE, 0);
  ::OffsetRect(&offered, -offered.left, -offered.top);
  ::SendMessageW(window.Hwnd(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&offered));

  RECT outer{};
  ::GetWindowRect(window.Hwnd(), &outer);
  EXPECT_EQ(outer.right - outer.left, offered.right - offered.left);
  const HWND toA = Button(window.Hwnd(), window::text::kToACaption);
  ASSERT_NE(toA, nullptr);
  const RECT at = ClientPlace(toA);
  EXPECT_EQ(at.left, scaled(window::kToARect.Left));
  EXPECT_EQ(at.right - at.left, scaled(window::kToARect.Width));
  EXPECT_EQ(at.bottom - at.top, scaled(window::kToARect.Height));
  LOGFONTW font{};
  ASSERT_NE(::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(toA, WM_GETFONT, 0, 0)),
                         sizeof font, &font),
            0);
  EXPECT_EQ(font.lfHeight, -scaled(15));
}

TEST(Win32WindowTest, ConversionButtonRunsOverTheChosenFolderAndFillsProtocolAndSummary) {
  test::TempDir dir;
  // TVX_SOURCE_DIR is a Linux path: wine finds it on the drive of the current folder.
  const std::string folder = Slashed(dir.CopyTree(TVX_SOURCE_DIR "/examples", "примеры"));
  ScriptedDialogs dialogs;
  // As the open dialog gives it: a file in the folder, with "/" between the parts.
  dialogs.OpenAnswers.push_back(folder + "/station.TVX");
  dialogs.ConvertAnswers.push_back(true);
  dialogs.SaveAnswers.push_back(window::UserDialogs::SaveAnswer::Discard);
  MainWindow window(::GetModuleHandleW(nullptr), SW_SHOWNORMAL, dialogs, nullptr, &dialogs);

  const HWND toA = Button(window.Hwnd(), window::text::kToACaption);
  const std::vector<HWND> memos = Children(window.Hwnd(), L"Edit");
  ASSERT_NE(toA, nullptr);
  ASSERT_EQ(memos.size(), 1u);
  ::SendMessageW(toA, BM_CLICK, 0, 0);
  // Asked once the folder is chosen, while its files are being counted.
  const std::string asked = "convert? Преобразовать ";
  ASSERT_THAT(dialogs.Shown, ElementsAre("open", ::testing::StartsWith(asked)));
  EXPECT_THAT(dialogs.Shown[1], ::testing::HasSubstr("*.TVX в папке "));
  EXPECT_THAT(dialogs.Shown[1], ::testing::HasSubstr(" и вложенных в формат A?"));
  EXPECT_FALSE(::IsWindowEnabled(toA)) << "the buttons wait while the run goes on";
  ASSERT_TRUE(HandleMessagesUntil(window, [&] { return ::IsWindowEnabled(toA) != FALSE; }));
  // The focus is back on the button, as though the run had not taken it.
  if (::GetActiveWindow() == window.Hwnd())
    EXPECT_EQ(::GetFocus(), toA);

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
  EXPECT_EQ(dialogs.Shown.size(), 2u) << "no error, no other question";

  // The system menu's entry saves the page of what the run changed, and opens it.
  const UINT reportCommand = SystemMenuCommand(window.Hwnd(), "Отчёт об изменениях");
  ASSERT_NE(reportCommand, 0u) << "no entry for the report in the system menu";
  const std::string page = Slashed(dir.Path()) + "/отчёт.html";
  dialogs.ReportAnswers.push_back(page);
  ::SendMessageW(window.Hwnd(), WM_SYSCOMMAND, reportCommand, 0);
  ASSERT_EQ(dialogs.Shown.size(), 4u);
  EXPECT_THAT(dialogs.Shown[2], ::testing::MatchesRegex("save report as Отчёт примеры .*\\.html"));
  EXPECT_EQ(dialogs.Shown[3], "browser: " + page);
  const std::string html = test::ReadFileBytes(page);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  EXPECT_THAT(html, ::testing::HasSubstr("tvxconv to-a "));
  EXPECT_THAT(html, ::testing::HasSubstr("boiler.TVX")) << "the sheet every pass adjusts";
  EXPECT_THAT(html, ::testing::HasSubstr("Готово. Преобразовано: 4"));
  EXPECT_TRUE(html.ends_with("</html>\n"));
  // A folder that is not there: the system's words, and the page kept for another try.
  dialogs.ReportAnswers.push_back(Slashed(dir.Path()) + "/нет такой/отчёт.html");
  ::SendMessageW(window.Hwnd(), WM_SYSCOMMAND, reportCommand, 0);
  ASSERT_EQ(dialogs.Shown.size(), 6u);
  EXPECT_THAT(dialogs.Shown[5], ::testing::StartsWith("error: Отчёт не сохранен в "));
  EXPECT_THAT(dialogs.Shown[5], ::testing::HasSubstr("нет такой"));
  dialogs.Shown.resize(2);

  // Closing after a run that converted files asks to save its protocol; discarded, it closes.
  ::PostMessageW(window.Hwnd(), WM_CLOSE, 0, 0);
  HandleMessagesUntil(window, [&] { return !::IsWindow(window.Hwnd()); });
  EXPECT_FALSE(::IsWindow(window.Hwnd()));
  EXPECT_THAT(dialogs.Shown, ElementsAre("open", ::testing::_,
                                         std::string("save, discard or cancel: ") +
                                             window::text::kUnsavedQuestion));
}

TEST(Win32WindowTest, CancelledQuestionBeforeTheRunConvertsNothing) {
  test::TempDir dir;
  const std::string folder = Slashed(dir.CopyTree(TVX_SOURCE_DIR "/examples", "примеры"));
  const std::string before = test::ReadFileBytes(folder + "/station.TVX");
  ScriptedDialogs dialogs;
  dialogs.OpenAnswers.push_back(folder + "/station.TVX");
  dialogs.ConvertAnswers.push_back(false);
  MainWindow window(::GetModuleHandleW(nullptr), SW_SHOWNORMAL, dialogs, nullptr, &dialogs);
  const HWND toA = Button(window.Hwnd(), window::text::kToACaption);
  ASSERT_NE(toA, nullptr);
  const std::vector<HWND> memos = Children(window.Hwnd(), L"Edit");
  ASSERT_EQ(memos.size(), 1u);
  const std::string protocolBefore = TextOf(memos[0]);
  ::SendMessageW(toA, BM_CLICK, 0, 0);
  ASSERT_THAT(dialogs.Shown, ElementsAre("open", ::testing::HasSubstr(" в формат A?")));
  EXPECT_TRUE(::IsWindowEnabled(toA)) << "no run started";
  EXPECT_EQ(TextOf(memos[0]), protocolBefore);
  EXPECT_EQ(test::ReadFileBytes(folder + "/station.TVX"), before);
  // No run, no page: the report's entry says so and asks for no file.
  ::SendMessageW(window.Hwnd(), WM_SYSCOMMAND, SystemMenuCommand(window.Hwnd(), "Отчёт"), 0);
  ASSERT_EQ(dialogs.Shown.size(), 3u);
  EXPECT_THAT(dialogs.Shown[2], ::testing::StartsWith("message: Отчёт об изменениях в листах "
                                                      "появится после преобразования"));
  dialogs.Shown.resize(2);
  // Closing asks nothing: there is no protocol of a run to lose.
  ::PostMessageW(window.Hwnd(), WM_CLOSE, 0, 0);
  HandleMessagesUntil(window, [&] { return !::IsWindow(window.Hwnd()); });
  EXPECT_FALSE(::IsWindow(window.Hwnd()));
  EXPECT_EQ(dialogs.Shown.size(), 2u);
  TakeQuitMessage();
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

  // With a Latin layout the same keys give Latin letters: Alt+G and Alt+Y press the same buttons.
  dialogs.Shown.clear();
  ::SetFocus(memo);
  Key(window, WM_SYSCHAR, L'g');
  Key(window, WM_SYSCHAR, L'Y');
  ASSERT_EQ(dialogs.Shown.size(), 2u);
  EXPECT_THAT(dialogs.Shown[0], ::testing::MatchesRegex("save as Протокол .*\\.txt"));
  EXPECT_EQ(dialogs.Shown[1], "open");
  // Alt+B, the key of "и", ticks the box of the originals.
  const bool kept = ::SendMessageW(keep, BM_GETCHECK, 0, 0) == BST_CHECKED;
  Key(window, WM_SYSCHAR, L'b');
  EXPECT_NE(::SendMessageW(keep, BM_GETCHECK, 0, 0) == BST_CHECKED, kept);
  Key(window, WM_SYSCHAR, L'b');
  EXPECT_EQ(::SendMessageW(keep, BM_GETCHECK, 0, 0) == BST_CHECKED, kept);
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

// A visible window of this process titled `title` other than `besides`, waited for a while.
HWND WaitForWindow(const std::wstring& title, HWND besides) {
  struct Search {
    const std::wstring* Title;
    HWND Besides;
    HWND Found;
  };
  for (int tries = 0; tries < 200; ++tries) {
    Search search{&title, besides, nullptr};
    ::EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
          auto* found = reinterpret_cast<Search*>(data);
          DWORD process = 0;
          ::GetWindowThreadProcessId(hwnd, &process);
          wchar_t text[256] = {};
          ::GetWindowTextW(hwnd, text, 256);
          if (process == ::GetCurrentProcessId() && hwnd != found->Besides &&
              ::IsWindowVisible(hwnd) && *found->Title == text) {
            found->Found = hwnd;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.Found != nullptr)
      return search.Found;
    ::Sleep(50);
  }
  return nullptr;
}

// A child, at any depth, of `parent` with the text `text`.
HWND ChildWithText(HWND parent, const std::wstring& text) {
  struct Search {
    const std::wstring* Text;
    HWND Found;
  } search{&text, nullptr};
  ::EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* found = reinterpret_cast<Search*>(data);
        wchar_t shown[256] = {};
        ::GetWindowTextW(hwnd, shown, 256);
        if (*found->Text == shown) {
          found->Found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// The system's dialogs, answered from another thread as a user would: in the open dialog the
// button beside its file list opens the folder picker, whose OK takes the folder it shows.
TEST(SystemDialogsTest, FolderPickerBesideTheOpenDialogGivesTheFolderItShows) {
  TakeQuitMessage();  // from the windows of the tests before: a dialog's loop would end
  test::TempDir dir;
  const std::string folder = Slashed(dir.MakeFolder("Листы"));
  const std::wstring title = WideFromUtf8(window::text::kOpenTitle);
  std::wstring typed = WideFromUtf8(folder);
  std::replace(typed.begin(), typed.end(), L'/', L'\\');
  bool sawButton = false;
  bool sawPicker = false;
  std::thread user([&] {
    const HWND files = WaitForWindow(title, nullptr);
    if (files == nullptr)
      return;
    const HWND button = ChildWithText(files, WideFromUtf8(kPickFolderCaption));
    sawButton = button != nullptr;
    if (button == nullptr) {
      ::PostMessageW(files, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    ::PostMessageW(button, BM_CLICK, 0, 0);
    const HWND picker = WaitForWindow(title, files);
    sawPicker = picker != nullptr;
    if (picker != nullptr) {
      // The folder typed in, as a user may: wine's picker takes no folder merely shown.
      const HWND name = ::FindWindowExW(picker, nullptr, L"Edit", nullptr);
      if (name != nullptr)
        ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
      ::PostMessageW(picker, WM_COMMAND, IDOK, 0);
    } else {
      ::PostMessageW(files, WM_COMMAND, IDCANCEL, 0);
    }
  });
  SystemDialogs dialogs;
  const std::optional<std::string> chosen = dialogs.ChooseFolder(folder);
  user.join();
  EXPECT_TRUE(sawButton) << "no button for the folder picker in the open dialog";
  EXPECT_TRUE(sawPicker) << "the button opened no folder picker";
  ASSERT_TRUE(chosen.has_value());
  // However the system spells the drive, the folder is the one the dialog started in.
  EXPECT_TRUE(chosen->ends_with("/Листы")) << *chosen;
}

// The open dialog's own way stays: a name typed in, which need not exist, names its folder.
TEST(SystemDialogsTest, OpenDialogGivesAFileTypedInThatNeedNotExist) {
  TakeQuitMessage();  // from the windows of the tests before: a dialog's loop would end
  test::TempDir dir;
  const std::string folder = Slashed(dir.MakeFolder("Листы"));
  std::wstring typed = WideFromUtf8(folder + "/нет такого.TVX");
  std::replace(typed.begin(), typed.end(), L'/', L'\\');
  std::thread user([&] {
    const HWND files = WaitForWindow(WideFromUtf8(window::text::kOpenTitle), nullptr);
    if (files == nullptr)
      return;
    const HWND name = ::FindWindowExW(files, nullptr, L"Edit", nullptr);
    if (name != nullptr)
      ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
    ::PostMessageW(files, WM_COMMAND, name != nullptr ? IDOK : IDCANCEL, 0);
  });
  SystemDialogs dialogs;
  const std::optional<std::string> chosen = dialogs.ChooseFolder(folder);
  user.join();
  ASSERT_TRUE(chosen.has_value());
  EXPECT_TRUE(chosen->ends_with("/Листы/нет такого.TVX")) << *chosen;
}

// What a user does in a question box: presses Enter or Escape, or clicks the button captioned so.
struct BoxAnswer {
  enum { Enter, Escape, Click, Alt } Way;
  const char* Caption = nullptr;  // of the button clicked
  wchar_t Letter = 0;             // typed with Alt
};

// Whether `box` goes away after an answer; closed when it stays, so that the test goes on.
bool Closes(HWND box) {
  for (int tries = 0; tries < 200 && ::IsWindow(box); ++tries)
    ::Sleep(50);
  if (!::IsWindow(box))
    return true;
  ::PostMessageW(box, WM_CLOSE, 0, 0);
  return false;
}

bool Act(HWND box, const BoxAnswer& answer);

// Answers the program's next question box, from another thread, as `answer` says. Keys go to the
// control with the focus, through the box's own loop. Once the box is up, `whileShown` runs
// first. False when no box came or the answer did not close it.
bool AnswerNextBox(const BoxAnswer& answer, const std::function<void(HWND)>& whileShown = {}) {
  const HWND box = WaitForWindow(L"TvxToNew", nullptr);
  if (box == nullptr)
    return false;
  if (whileShown)
    whileShown(box);
  return Act(box, answer) && Closes(box);
}

bool Act(HWND box, const BoxAnswer& answer) {
  if (answer.Way == BoxAnswer::Click) {
    const HWND button = ChildWithText(box, WideFromUtf8(answer.Caption));
    if (button == nullptr) {
      ::PostMessageW(box, WM_CLOSE, 0, 0);
      return false;
    }
    ::PostMessageW(button, BM_CLICK, 0, 0);
    return true;
  }
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  ::GetGUIThreadInfo(::GetWindowThreadProcessId(box, nullptr), &gui);
  const HWND focused = gui.hwndFocus != nullptr ? gui.hwndFocus : box;
  if (answer.Way == BoxAnswer::Alt) {
    ::PostMessageW(focused, WM_SYSCHAR, answer.Letter, LPARAM{1} | (LPARAM{1} << 29));
    return true;
  }
  const WPARAM key = answer.Way == BoxAnswer::Enter ? VK_RETURN : VK_ESCAPE;
  ::PostMessageW(focused, WM_KEYDOWN, key, 1);
  ::PostMessageW(focused, WM_KEYUP, key, LPARAM{1} | (LPARAM{3} << 30));
  return true;
}

// The question before a run: Enter and Escape cancel it, the button converts; its text follows
// the count while it is shown.
TEST(SystemDialogsTest, QuestionBeforeTheRunCancelsByDefaultAndFollowsTheCount) {
  TakeQuitMessage();
  const struct {
    BoxAnswer Answer;
    bool Converts;
  } cases[] = {
      {{BoxAnswer::Enter}, false},
      {{BoxAnswer::Escape}, false},
      {{BoxAnswer::Click, window::text::kConvertButton}, true},
      // Alt+П on a Russian layout; with a Latin one the same key gives G.
      {{BoxAnswer::Alt, nullptr, L'п'}, true},
      {{BoxAnswer::Alt, nullptr, L'g'}, true},
  };
  for (const auto& c : cases) {
    std::atomic<int> asked{0};
    const std::function<std::string()> question = [&asked] {
      return ++asked == 1 ? std::string("Преобразовать 0 (подсчёт…) файлов?")
                          : std::string("Преобразовать 4 файла?");
    };
    bool answered = false;
    bool followed = false;
    bool hasCancel = false;
    std::thread user([&] {
      answered = AnswerNextBox(c.Answer, [&](HWND box) {
        hasCancel = ChildWithText(box, WideFromUtf8(window::text::kCancelButton)) != nullptr;
        // The count goes on while the box is open: its text follows.
        for (int tries = 0; tries < 200 && !followed; ++tries) {
          followed = ChildWithText(box, L"Преобразовать 4 файла?") != nullptr;
          if (!followed)
            ::Sleep(50);
        }
      });
    });
    SystemDialogs dialogs;
    const bool converts = dialogs.AskToConvert(question);
    user.join();
    EXPECT_TRUE(answered) << c.Answer.Way << " " << static_cast<int>(c.Answer.Letter);
    EXPECT_TRUE(hasCancel);
    EXPECT_TRUE(followed) << "the question kept the text it opened with";
    EXPECT_EQ(converts, c.Converts) << c.Answer.Way;
  }
}

// Before a protocol is saved whose names code page 1251 cannot hold: Enter saves it in UTF-8,
// Escape saves nothing.
TEST(SystemDialogsTest, SaveEncodingQuestionOffersUtf8FirstAnd1251) {
  TakeQuitMessage();
  using Encoding = window::UserDialogs::SaveEncoding;
  const struct {
    BoxAnswer Answer;
    Encoding Chosen;
  } cases[] = {
      {{BoxAnswer::Enter}, Encoding::Utf8WithBom},
      {{BoxAnswer::Escape}, Encoding::Cancel},
      {{BoxAnswer::Click, window::text::kSave1251Button}, Encoding::CodePage1251},
      {{BoxAnswer::Click, window::text::kCancelButton}, Encoding::Cancel},
      {{BoxAnswer::Alt, nullptr, L'1'}, Encoding::CodePage1251},
  };
  for (const auto& c : cases) {
    bool answered = false;
    std::thread user([&] { answered = AnswerNextBox(c.Answer); });
    SystemDialogs dialogs;
    const Encoding chosen = dialogs.AskSaveEncoding("Имена señal.TVX");
    user.join();
    EXPECT_TRUE(answered) << c.Answer.Way;
    EXPECT_EQ(chosen, c.Chosen) << c.Answer.Way;
  }
}

// The question whether to stop a run closes itself, answered No, when the run has ended. The
// run's end comes as a timer on the asking thread, as the worker's message comes to the window.
TEST(SystemDialogsTest, StopQuestionClosesItselfWhenTheRunEnds) {
  TakeQuitMessage();
  SystemDialogs dialogs;
  static SystemDialogs* ending = nullptr;  // for the timer's procedure, which takes no pointer
  ending = &dialogs;
  bool shown = false;
  bool stayedOpen = false;
  std::atomic<bool> closed{false};
  std::thread user([&] {
    const HWND box = WaitForWindow(L"TvxToNew", nullptr);
    shown = box != nullptr;
    // Should it stay open, it is closed after a while, so that the test fails and goes on.
    for (int tries = 0; box != nullptr && tries < 200 && !closed && ::IsWindow(box); ++tries)
      ::Sleep(50);
    if (box != nullptr && !closed && ::IsWindow(box)) {
      stayedOpen = true;
      ::PostMessageW(box, WM_CLOSE, 0, 0);
    }
  });
  const UINT_PTR timer =
      ::SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) { ending->CloseRunQuestion(); });
  const bool stop = dialogs.AskYesNo(window::text::kStopQuestion);
  closed = true;
  ::KillTimer(nullptr, timer);
  user.join();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(stayedOpen) << "the question stayed open after the run had ended";
  EXPECT_FALSE(stop);
  // Closed, the question is forgotten: the next end of a run closes nothing.
  dialogs.CloseRunQuestion();
}

}  // namespace
}  // namespace tvx::ui
