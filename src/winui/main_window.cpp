// Windows only: the window over Win32 and common controls. The layout, texts and behaviour are the
// Qt window's; the run, the state and every decision are the RunController's. The worker posts one
// message to the window per batch of lines, and one when the run has ended.

#include "winui/main_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "platform/font_measurer.h"
#include "platform/physical_memory.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_file_system.h"
#include "window/access_keys.h"
#include "window/run_controller.h"
#include "window/window_layout.h"
#include "winui/last_run_report.h"
#include "winui/registry_settings.h"
#include "winui/system_dialogs.h"

namespace tvx::ui {

namespace {

constexpr const wchar_t* kClassName = L"TvxToNewWindow";
constexpr const wchar_t* kAppTitle = L"TvxToNew";

enum ControlId : int { kToA = 101, kToOld, kSave, kStop, kMemo, kProgress, kTitle, kKeepOriginals };

// The system menu's entry for the page of what the last run changed (below 0xF000, as the
// system's own commands are not, and with its low four bits clear).
constexpr UINT kReportCommand = 0x0110;
inline constexpr const char* kReportMenuCaption = "Отчёт об изменениях в листах (HTML) ...";
inline constexpr const char* kNoReportText =
    "Отчёт об изменениях в листах появится после преобразования.";

// Posted by the worker: lines or progress are waiting in the queue; the run has ended.
constexpr UINT kReportMessage = WM_APP + 1;
constexpr UINT kEndMessage = WM_APP + 2;

std::wstring W(const char* utf8) {
  return WideFromUtf8(utf8);
}

std::wstring W(const std::string& utf8) {
  return WideFromUtf8(utf8);
}

// Character heights in pixels, as the layout gives them.
HFONT MakeFont(const wchar_t* face, int pixelHeight, bool bold) {
  return ::CreateFontW(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
}

using window::Control;
using window::RunController;
using window::WindowSession;

// The platform's file system and measurer, fresh for each run or save.
window::RunTools MakeTools() {
  window::RunTools tools;
  tools.Files = std::make_unique<WindowsFileSystem>();
  tools.Measurer = std::make_unique<FontMeasurer>();
  tools.MemoryBytes = PhysicalMemoryBytes();
  return tools;
}

// The window's first place on the screen that holds `outer`, the window at its first place and
// size with its frame widths `frame`.
window::WindowPlace FitToWorkArea(const RECT& outer, const window::FrameWidths& frame) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT work{};
  if (::GetMonitorInfoW(::MonitorFromRect(&outer, MONITOR_DEFAULTTOPRIMARY), &monitor))
    work = monitor.rcWork;
  else if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
    return {window::kLeft, window::kTop, window::kClientWidth, window::kClientHeight};
  return window::FitToWorkArea(
      {work.left, work.top, work.right - work.left, work.bottom - work.top}, frame);
}

// The dots per inch the window is shown at: the layout is given at 96 and scaled to it. Asked of
// the window where the system can (Windows 10 1607 and later, wine), else of the screen.
UINT DpiOf(HWND hwnd) {
  using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
  const auto getDpi = reinterpret_cast<GetDpiForWindowCall>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpi != nullptr && hwnd != nullptr) {
    if (const UINT dpi = getDpi(hwnd); dpi != 0)
      return dpi;
  }
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr)
    ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

std::string Today() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  char date[16];
  std::snprintf(date, sizeof date, "%04u-%02u-%02u", now.wYear, now.wMonth, now.wDay);
  return date;
}

}  // namespace

class Window {
 public:
  Window(HINSTANCE instance, window::UserDialogs& dialogs, window::Settings* settings,
         ReportDialogs* reports)
      : instance_(instance),
        dialogs_(dialogs),
        reports_(reports),
        report_(std::make_unique<WindowsFileSystem>(), [this] { return DescribeRun(); }),
        run_(dialogs, {.MakeTools = MakeTools, .Today = Today, .Remembered = settings},
             {.Reports = [this] { ::PostMessageW(hwnd_, kReportMessage, 0, 0); },
              .Ended = [this] { ::PostMessageW(hwnd_, kEndMessage, 0, 0); }}) {
    // Only a window that offers the page has the run record its changes.
    if (reports_ != nullptr)
      run_.WatchAdjustedSheets(&report_);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() {
    for (HFONT font : {normalFont_, buttonFont_, titleFont_, memoFont_, progressFont_})
      if (font != nullptr)
        ::DeleteObject(font);
  }

  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      auto* self = static_cast<Window*>(create->lpCreateParams);
      self->hwnd_ = hwnd;
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr)
      return ::DefWindowProcW(hwnd, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
  }

  HWND Hwnd() const { return hwnd_; }

 private:
  static LRESULT CALLBACK MemoProcedure(HWND memo, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR /*id*/, DWORD_PTR /*data*/) {
    if (message == WM_GETDLGCODE) {
      return ::DefSubclassProc(memo, message, wParam, lParam) &
             ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTMESSAGE);
    }
    if (message == WM_NCDESTROY)
      ::RemoveWindowSubclass(memo, &Window::MemoProcedure, 0);
    return ::DefSubclassProc(memo, message, wParam, lParam);
  }

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_CREATE:
        MakeControls();
        ::DragAcceptFiles(hwnd_, TRUE);
        return 0;
      case WM_DROPFILES:
        TakeDropped(reinterpret_cast<HDROP>(wParam));
        return 0;
      case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
          switch (LOWORD(wParam)) {
            case kToA:
              StartConversion(Direction::ToA);
              return 0;
            case kToOld:
              StartConversion(Direction::ToOld);
              return 0;
            case kSave:
              run_.SaveProtocol();
              return 0;
            case kStop:
              if (run_.Stop())
                ShowControls();
              return 0;
            case kKeepOriginals: {
              const bool keep = ::SendMessageW(keepOriginals_, BM_GETCHECK, 0, 0) == BST_CHECKED;
              if (!run_.SetKeepOriginals(keep))
                ShowKeepOriginals();
              return 0;
            }
            default:
              break;
          }
        }
        break;
      case kReportMessage:
        TakeReports();
        return 0;
      case kEndMessage:
        if (run_.Finish([this] {
              report_.Finish(run_.Session().StatusLine());
              ShowNewText();
              ::SendMessageW(memo_, WM_VSCROLL, SB_BOTTOM, 0);
              ShowControls();
              ReturnFocus();
            }))
          ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        return 0;
      case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == kReportCommand) {
          SaveReport();
          return 0;
        }
        break;
      case WM_CTLCOLORSTATIC:
        // The read-only memo is white, as an editable one; the labels take the window's face.
        if (reinterpret_cast<HWND>(lParam) == memo_) {
          auto* dc = reinterpret_cast<HDC>(wParam);
          ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
          ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
          return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
        }
        break;
      case WM_SIZE:
        Place(LOWORD(lParam), HIWORD(lParam));
        return 0;
      case WM_DPICHANGED:
        ChangeDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
      case WM_GETMINMAXINFO: {
        RECT frame{0, 0, Scaled(window::kClientWidth), Scaled(window::kMinClientHeight)};
        ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize.x = frame.right - frame.left;
        info->ptMinTrackSize.y = frame.bottom - frame.top;
        return 0;
      }
      case WM_ACTIVATE:
        // The focus comes back to the control that had it when the window is active again.
        if (LOWORD(wParam) == WA_INACTIVE)
          focused_ = ::GetFocus();
        break;
      case WM_SETFOCUS:
        ::SetFocus(focused_ != nullptr && ::IsChild(hwnd_, focused_) && ::IsWindowEnabled(focused_)
                       ? focused_
                       : memo_);
        return 0;
      case WM_CLOSE:
        if (run_.MayClose([this] { ShowControls(); }))
          ::DestroyWindow(hwnd_);
        return 0;
      case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
  }

  // The first name dropped: the next open dialog starts in it, or in the folder of a file.
  void TakeDropped(HDROP drop) {
    const UINT length = ::DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring name(length + 1, L'\0');
    const UINT got = length == 0 ? 0 : ::DragQueryFileW(drop, 0, name.data(), length + 1);
    ::DragFinish(drop);
    if (got == 0)
      return;
    name.resize(got);
    std::string path = Utf8FromWide(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    run_.DropFolder(path);
  }

  // `place` at the window's dots per inch, in a client area of `width` by `height` (scaled).
  window::Rect ScaledPlace(Control place, int width, int height) const {
    const window::Rect at = window::PlaceOf(place, Unscaled(width), Unscaled(height));
    return {Scaled(at.Left), Scaled(at.Top), Scaled(at.Width), Scaled(at.Height)};
  }

  HWND MakeControl(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle,
                   int id, Control place, HFONT Window::*font) {
    const window::Rect at =
        ScaledPlace(place, Scaled(window::kClientWidth), Scaled(window::kClientHeight));
    HWND control = ::CreateWindowExW(
        exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, at.Left, at.Top, at.Width,
        at.Height, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(this->*font), FALSE);
    placed_.push_back({control, place, font});
    return control;
  }

  int Scaled(int pixels) const { return ::MulDiv(pixels, static_cast<int>(dpi_), 96); }
  int Unscaled(int pixels) const { return ::MulDiv(pixels, 96, static_cast<int>(dpi_)); }

  // The fonts at the window's dots per inch, given to the controls made already.
  void MakeFonts() {
    for (HFONT* font : {&normalFont_, &buttonFont_, &titleFont_, &memoFont_, &progressFont_}) {
      if (*font != nullptr)
        ::DeleteObject(*font);
    }
    normalFont_ = MakeFont(L"MS Sans Serif", Scaled(11), false);
    buttonFont_ = MakeFont(L"MS Sans Serif", Scaled(15), true);
    titleFont_ = MakeFont(L"Times New Roman", Scaled(20), true);
    memoFont_ = MakeFont(L"Courier New", Scaled(15), false);
    progressFont_ = MakeFont(L"MS Sans Serif", Scaled(15), false);
    for (const Placed& placed : placed_)
      ::SendMessageW(placed.Hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(this->*placed.Font), TRUE);
  }

  void MakeControls() {
    dpi_ = DpiOf(hwnd_);
    MakeFonts();

    // Made in the tab order, which follows the screen: the two conversion buttons, save, memo,
    // stop, the check box.
    const DWORD button = WS_TABSTOP | BS_PUSHBUTTON;
    toA_ = MakeControl(WC_BUTTONW, W(window::text::kToACaption), button, 0, kToA, Control::ToA,
                       &Window::buttonFont_);
    toOld_ = MakeControl(WC_BUTTONW, W(window::text::kToOldCaption), button, 0, kToOld,
                         Control::ToOld, &Window::buttonFont_);
    save_ = MakeControl(WC_BUTTONW, W(window::text::kSaveCaption), button, 0, kSave, Control::Save,
                        &Window::buttonFont_);
    memo_ = MakeControl(WC_EDITW, L"",
                        WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                        WS_EX_CLIENTEDGE, kMemo, Control::Memo, &Window::memoFont_);
    // A multi-line edit holds 32 KB unless told otherwise; a protocol may be far longer.
    ::SendMessageW(memo_, EM_SETLIMITTEXT, 0, 0);
    // A multi-line edit wants every key, Tab among them; this one is read-only, so Tab, Enter
    // and Escape go to the window's keyboard handling instead.
    ::SetWindowSubclass(memo_, &Window::MemoProcedure, 0, 0);
    stop_button_ = MakeControl(WC_BUTTONW, W(window::text::kStopCaption), button, 0, kStop,
                               Control::Stop, &Window::buttonFont_);
    keepOriginals_ = MakeControl(WC_BUTTONW, W(window::text::kKeepOriginalsCaption),
                                 WS_TABSTOP | BS_AUTOCHECKBOX, 0, kKeepOriginals,
                                 Control::KeepOriginals, &Window::buttonFont_);
    ShowKeepOriginals();
    MakeControl(WC_STATICW, W(window::text::kTitleLabel), SS_LEFT, 0, kTitle, Control::Title,
                &Window::titleFont_);
    // No "&" in a folder's name may turn into an underlined letter.
    // The counts and the summary read as the rest of the window does.
    progress_ = MakeControl(WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, 0, kProgress, Control::Progress,
                            &Window::progressFont_);
    if (reports_ != nullptr) {
      HMENU system = ::GetSystemMenu(hwnd_, FALSE);
      ::AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
      ::AppendMenuW(system, MF_STRING, kReportCommand, W(kReportMenuCaption).c_str());
    }
    ShowWholeProtocol();
    ShowControls();
    ::SetFocus(memo_);
  }

  void Place(int width, int height) {
    if (memo_ == nullptr)
      return;
    for (const Placed& placed : placed_) {
      const window::Rect at = ScaledPlace(placed.Where, width, height);
      ::MoveWindow(placed.Hwnd, at.Left, at.Top, at.Width, at.Height, TRUE);
    }
  }

  // Moved to a screen of other dots per inch: fonts and places anew, in the size Windows offers.
  void ChangeDpi(UINT dpi, const RECT& suggested) {
    dpi_ = dpi;
    MakeFonts();
    ::SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    Place(client.right, client.bottom);
  }

 public:
  // The window made at 96 dots per inch takes the size and place its layout has at the screen's,
  // fitted into the work area as at 96.
  void FitToDpi() {
    if (dpi_ == 96)
      return;
    const int clientWidth = Scaled(window::kClientWidth);
    const int clientHeight = Scaled(window::kClientHeight);
    RECT frame{0, 0, clientWidth, clientHeight};
    ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor))
      return;
    const RECT& work = monitor.rcWork;
    const window::WindowPlace place = window::FitToWorkArea(
        {Unscaled(work.left), Unscaled(work.top), Unscaled(work.right - work.left),
         Unscaled(work.bottom - work.top)},
        {Unscaled(-frame.left), Unscaled(-frame.top), Unscaled(frame.right - clientWidth),
         Unscaled(frame.bottom - clientHeight)});
    ::SetWindowPos(hwnd_, nullptr, Scaled(place.Left), Scaled(place.Top), frame.right - frame.left,
                   frame.bottom - frame.top - clientHeight + Scaled(place.ClientHeight),
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }

 private:
  // The run as tvxconv would be told it, for its page. On the run's thread, which starts once the
  // direction and the folder are set.
  HtmlReport::RunInfo DescribeRun() const {
    HtmlReport::RunInfo info;
    std::string folder = WindowSession::Readable(run_.Session().RunFolder());
    std::replace(folder.begin(), folder.end(), '/', '\\');
    info.ToA = direction_ == Direction::ToA;
    info.What = std::string(info.ToA ? "to-a " : "to-old ") + folder;
    return info;
  }

  // The system menu's entry: the page of the last run, saved where the user chooses and opened.
  void SaveReport() {
    if (reports_ == nullptr || run_.Session().Running())
      return;
    if (!report_.Ready()) {
      if (report_.Problem().empty())
        dialogs_.ShowMessage(kNoReportText);
      else
        dialogs_.ShowError("Отчёт об изменениях не записан: " + report_.Problem());
      return;
    }
    // As the protocol's name, the report's word and the page's extension in place of the
    // protocol's.
    std::string name = run_.Session().ProtocolFileName(Today());
    const std::string_view protocolWord = "Протокол";
    if (name.starts_with(protocolWord))
      name.replace(0, protocolWord.size(), "Отчёт");
    if (name.ends_with(".txt"))
      name.replace(name.size() - 4, 4, ".html");
    const std::optional<std::string> chosen = reports_->ChooseReportFile(name);
    if (!chosen)
      return;
    std::string shown = WindowSession::Readable(*chosen);
    std::replace(shown.begin(), shown.end(), '/', '\\');
    try {
      report_.SaveAs(*chosen);
    } catch (const IoError& e) {
      dialogs_.ShowError("Отчёт не сохранен в " + shown + ": " + IoError::MessageFor(e.Code()));
      return;
    }
    if (const std::optional<std::string> problem = reports_->OpenInBrowser(*chosen))
      dialogs_.ShowError("Отчёт сохранен в " + shown + ", но открыть его не удалось: " + *problem);
  }

  // After a run, the focus goes back to the button that started it, so that Enter starts the
  // next; in a window not active now, once it is.
  void ReturnFocus() {
    if (startedBy_ == nullptr || !::IsWindowEnabled(startedBy_))
      return;
    if (::GetActiveWindow() == hwnd_)
      ::SetFocus(startedBy_);
    else
      focused_ = startedBy_;
  }

  void StartConversion(Direction direction) {
    direction_ = direction;
    startedBy_ = direction == Direction::ToA ? toA_ : toOld_;
    if (!run_.Start(direction))
      return;
    ShowWholeProtocol();
    ::SetFocus(memo_);
    ShowControls();
    SetProgressText(L"", true);
  }

  void TakeReports() {
    const RunController::Reports reports = run_.TakeReports();
    if (reports.NewLines)
      ShowNewText();
    if (reports.Progress) {
      // The folder is shortened in its middle by the label when it does not fit.
      SetProgressText(W(WindowSession::ProgressCounts(*reports.Progress, reports.Total) +
                        WindowSession::Readable(reports.Progress->CurrentFolder)),
                      true);
    }
  }

  void ShowWholeProtocol() {
    const std::string& protocol = run_.Session().Protocol();
    ::SetWindowTextW(memo_, W(protocol).c_str());
    shown_ = protocol.size();
  }

  // Appends what the memo does not show yet. It follows the new lines only while the user has not
  // scrolled up from its end.
  void ShowNewText() {
    const std::string& protocol = run_.Session().Protocol();
    if (shown_ >= protocol.size())
      return;
    SCROLLINFO bar{};
    bar.cbSize = sizeof bar;
    bar.fMask = SIF_ALL;
    const bool atEnd =
        !::GetScrollInfo(memo_, SB_VERT, &bar) || bar.nPos + static_cast<int>(bar.nPage) > bar.nMax;
    const auto firstLine = ::SendMessageW(memo_, EM_GETFIRSTVISIBLELINE, 0, 0);
    DWORD selStart = 0, selEnd = 0;
    ::SendMessageW(memo_, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
                   reinterpret_cast<LPARAM>(&selEnd));
    const std::wstring added = W(protocol.substr(shown_));
    const auto length = ::GetWindowTextLengthW(memo_);
    ::SendMessageW(memo_, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
    ::SendMessageW(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
    shown_ = protocol.size();
    if (atEnd) {
      ::SendMessageW(memo_, WM_VSCROLL, SB_BOTTOM, 0);
    } else {
      // Back to the user's selection and the lines they were reading.
      ::SendMessageW(memo_, EM_SETSEL, selStart, static_cast<LPARAM>(selEnd));
      const auto nowFirst = ::SendMessageW(memo_, EM_GETFIRSTVISIBLELINE, 0, 0);
      ::SendMessageW(memo_, EM_LINESCROLL, 0, static_cast<LPARAM>(firstLine - nowFirst));
    }
  }

  void ShowControls() {
    const WindowSession& session = run_.Session();
    const bool running = session.Running();
    ::EnableWindow(stop_button_, session.Now() == WindowSession::State::Running);
    ::EnableWindow(toA_, !running);
    ::EnableWindow(toOld_, !running);
    ::EnableWindow(save_, !running);
    ::EnableWindow(keepOriginals_, !running);
    if (reports_ != nullptr) {
      ::EnableMenuItem(::GetSystemMenu(hwnd_, FALSE), kReportCommand,
                       MF_BYCOMMAND | (running ? MF_GRAYED : MF_ENABLED));
    }
    if (!running)
      SetProgressText(W(session.StatusLine()), false);
  }

  void ShowKeepOriginals() {
    ::SendMessageW(keepOriginals_, BM_SETCHECK, run_.KeepOriginals() ? BST_CHECKED : BST_UNCHECKED,
                   0);
  }

  // During a run one line, its folder shortened in the middle; after it the summary, which may
  // take three lines.
  void SetProgressText(const std::wstring& text, bool oneLine) {
    LONG_PTR style = ::GetWindowLongPtrW(progress_, GWL_STYLE);
    style &= ~static_cast<LONG_PTR>(SS_TYPEMASK | SS_ELLIPSISMASK);
    style |= oneLine ? (SS_LEFTNOWORDWRAP | SS_PATHELLIPSIS) : SS_LEFT;
    ::SetWindowLongPtrW(progress_, GWL_STYLE, style);
    ::SetWindowTextW(progress_, text.c_str());
    ::InvalidateRect(progress_, nullptr, TRUE);
  }

  HINSTANCE instance_;
  HWND hwnd_ = nullptr;
  HWND memo_ = nullptr, toA_ = nullptr, toOld_ = nullptr, save_ = nullptr, stop_button_ = nullptr,
       progress_ = nullptr, keepOriginals_ = nullptr;
  HWND focused_ = nullptr;    // the control with the focus when the window was last deactivated
  HWND startedBy_ = nullptr;  // the button that started the run going on or the last one
  HFONT normalFont_ = nullptr, buttonFont_ = nullptr, titleFont_ = nullptr, memoFont_ = nullptr,
        progressFont_ = nullptr;

  // Every control with its place in the layout and its font.
  struct Placed {
    HWND Hwnd;
    Control Where;
    HFONT Window::*Font;
  };
  std::vector<Placed> placed_;
  UINT dpi_ = 96;  // the window's dots per inch; the layout's are 96

  std::size_t shown_ = 0;  // bytes of the protocol the memo shows
  window::UserDialogs& dialogs_;
  ReportDialogs* reports_;
  Direction direction_ = Direction::ToA;  // of the run going on or the last one
  // Watched by the run: it outlives it.
  LastRunReport report_;
  // Last: its worker, which posts to this window, is stopped and waited for first.
  RunController run_;
};

MainWindow::MainWindow(HINSTANCE instance, int show, window::UserDialogs& dialogs,
                       window::Settings* settings, ReportDialogs* reports)
    : window_(std::make_unique<Window>(instance, dialogs, settings, reports)) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Window::Procedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                        ::GetSystemMetrics(SM_CXSMICON),
                                                        ::GetSystemMetrics(SM_CYSMICON), 0));
  windowClass.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  // A second window of the process finds the class made by the first.
  if (::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw std::runtime_error("the window class could not be registered");

  // The place is the outer window's, frame included; the size is the client area's, fitted into
  // the work area of the screen the window's first place is on.
  RECT frame{0, 0, window::kClientWidth, window::kClientHeight};
  ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  const RECT first{window::kLeft, window::kTop, window::kLeft + frame.right - frame.left,
                   window::kTop + frame.bottom - frame.top};
  const window::WindowPlace place =
      FitToWorkArea(first, {-frame.left, -frame.top, frame.right - window::kClientWidth,
                            frame.bottom - window::kClientHeight});
  if (::CreateWindowExW(0, kClassName, kAppTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, place.Left,
                        place.Top, frame.right - frame.left,
                        frame.bottom - frame.top - window::kClientHeight + place.ClientHeight,
                        nullptr, nullptr, instance, window_.get()) == nullptr)
    throw std::runtime_error("the window could not be made");
  window_->FitToDpi();
  ::ShowWindow(window_->Hwnd(), show);
  ::UpdateWindow(window_->Hwnd());
}

MainWindow::~MainWindow() {
  // The window's procedure reaches the Window object: the window goes first.
  if (::IsWindow(window_->Hwnd()))
    ::DestroyWindow(window_->Hwnd());
}

HWND MainWindow::Hwnd() const {
  return window_->Hwnd();
}

namespace {

// The enabled button of `parent` whose caption marks `letter`, a Latin letter typed with Alt:
// marked as such, or a Cyrillic letter on the same key of the Russian layout.
HWND ButtonForAccessKey(HWND parent, wchar_t letter) {
  if (letter > 0x7F || !std::isalpha(static_cast<unsigned char>(letter)))
    return nullptr;
  const char latin = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  HWND onSameKey = nullptr;
  for (HWND child = ::FindWindowExW(parent, nullptr, WC_BUTTONW, nullptr); child != nullptr;
       child = ::FindWindowExW(parent, child, WC_BUTTONW, nullptr)) {
    std::wstring caption(static_cast<std::size_t>(::GetWindowTextLengthW(child)) + 1, L'\0');
    caption.resize(static_cast<std::size_t>(
        ::GetWindowTextW(child, caption.data(), static_cast<int>(caption.size()))));
    const std::string utf8 = Utf8FromWide(caption);
    const std::string_view marked = window::AccessLetterOf(utf8);
    if (marked.size() == 1 &&
        std::toupper(static_cast<unsigned char>(marked[0])) == static_cast<unsigned char>(latin))
      return nullptr;  // the system's own matching presses it
    if (onSameKey == nullptr && window::LatinKeyOf(marked) == latin)
      onSameKey = child;
  }
  return onSameKey != nullptr && ::IsWindowEnabled(onSameKey) && ::IsWindowVisible(onSameKey)
             ? onSameKey
             : nullptr;
}

}  // namespace

void MainWindow::Dispatch(MSG& message) const {
  // The system matches the captions' Cyrillic letters only while a Russian layout is active; with
  // a Latin one, Alt and the same key gives a Latin letter, answered here.
  if (message.message == WM_SYSCHAR &&
      (message.hwnd == window_->Hwnd() || ::IsChild(window_->Hwnd(), message.hwnd))) {
    if (HWND button = ButtonForAccessKey(window_->Hwnd(), static_cast<wchar_t>(message.wParam))) {
      if ((::GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX)
        ::SetFocus(button);
      ::SendMessageW(button, BM_CLICK, 0, 0);
      return;
    }
  }
  if (!::IsDialogMessageW(window_->Hwnd(), &message)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

int RunMainWindow(HINSTANCE instance, int show) {
  SystemDialogs dialogs;
  RegistrySettings settings;
  std::unique_ptr<MainWindow> mainWindow;
  try {
    mainWindow = std::make_unique<MainWindow>(instance, show, dialogs, &settings, &dialogs);
  } catch (const std::exception&) {
    return 1;
  }
  dialogs.SetOwner(mainWindow->Hwnd());
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0)
    mainWindow->Dispatch(message);
  return static_cast<int>(message.wParam);
}

}  // namespace tvx::ui
