// Windows only: the window over Win32 and common controls. The layout, texts and behaviour are the
// Qt window's; the state and every decision are WindowSession's. A run goes on a worker thread
// that reports through a RunQueue, which posts one message to the window per batch of lines.

#include "winui/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "convert/protocol_file.h"
#include "platform/font_measurer.h"
#include "platform/physical_memory.h"
#include "platform/wide_text.h"
#include "platform/windows_file_system.h"
#include "window/run_queue.h"
#include "window/window_layout.h"
#include "window/window_session.h"
#include "winui/dialogs.h"
#include "winui/system_dialogs.h"

namespace tvx::ui {

namespace {

constexpr const wchar_t* kClassName = L"TvxToNewWindow";
constexpr const wchar_t* kAppTitle = L"TvxToNew";

enum ControlId : int { kToA = 101, kToOld, kSave, kStop, kMemo, kProgress, kTitle };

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

// The platform's file system and measurer, fresh for each run or save.
struct Tools {
  WindowsFileSystem Files;
  FontMeasurer Measurer;
};

}  // namespace

class Window {
 public:
  Window(HINSTANCE instance, Dialogs& dialogs) : instance_(instance), dialogs_(dialogs) {}
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() {
    StopAndWait();
    for (HFONT font : {normalFont_, buttonFont_, titleFont_, memoFont_})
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
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_CREATE:
        MakeControls();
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
              SaveProtocol();
              return 0;
            case kStop:
              if (session_.Stop()) {
                stop_.store(true);
                ShowControls();
              }
              return 0;
            default:
              break;
          }
        }
        break;
      case kReportMessage:
        TakeReports();
        return 0;
      case kEndMessage:
        OnRunFinished();
        return 0;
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
      case WM_GETMINMAXINFO: {
        RECT frame{0, 0, kClientWidth, kMinClientHeight};
        ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize.x = frame.right - frame.left;
        info->ptMinTrackSize.y = frame.bottom - frame.top;
        return 0;
      }
      case WM_CLOSE:
        if (MayClose())
          ::DestroyWindow(hwnd_);
        return 0;
      case WM_DESTROY:
        StopAndWait();
        ::PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
  }

  HWND MakeControl(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle,
                   int id, int x, int y, int width, int height, HFONT font) {
    HWND control = ::CreateWindowExW(
        exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width, height, hwnd_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
  }

  void MakeControls() {
    normalFont_ = MakeFont(L"MS Sans Serif", 11, false);
    buttonFont_ = MakeFont(L"MS Sans Serif", 15, true);
    titleFont_ = MakeFont(L"Times New Roman", 20, true);
    memoFont_ = MakeFont(L"Courier New", 15, false);

    // Made in the tab order: memo, the two conversion buttons, save, stop.
    memo_ = MakeControl(
        WC_EDITW, L"", WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
        WS_EX_CLIENTEDGE, kMemo, kMemoLeft, kMemoTop, kMemoWidth, kMemoHeight, memoFont_);
    // A multi-line edit holds 32 KB unless told otherwise; a protocol may be far longer.
    ::SendMessageW(memo_, EM_SETLIMITTEXT, 0, 0);
    const DWORD button = WS_TABSTOP | BS_PUSHBUTTON;
    toOld_ = MakeControl(WC_BUTTONW, W(text::kToOldCaption), button, 0, kToOld, 15, 64, 433, 33,
                         buttonFont_);
    toA_ = MakeControl(WC_BUTTONW, W(text::kToACaption), button, 0, kToA, 16, 16, 433, 33,
                       buttonFont_);
    save_ = MakeControl(WC_BUTTONW, W(text::kSaveCaption), button, 0, kSave, 15, 112, 242, 33,
                        buttonFont_);
    stop_button_ = MakeControl(WC_BUTTONW, W(text::kStopCaption), button, 0, kStop, kStopLeft,
                               kClientHeight - kStopBottomMargin - kStopHeight, kStopWidth,
                               kStopHeight, buttonFont_);
    MakeControl(WC_STATICW, W(text::kTitleLabel), SS_LEFT, 0, kTitle, 458, 11, 318, 97, titleFont_);
    progress_ = MakeControl(WC_STATICW, L"", SS_LEFT, 0, kProgress, kProgressLeft, kProgressTop,
                            kClientWidth - kProgressLeft - kProgressRightMargin, kProgressHeight,
                            normalFont_);
    ShowWholeProtocol();
    ShowControls();
    ::SetFocus(memo_);
  }

  void Place(int width, int height) {
    if (memo_ == nullptr)
      return;
    // Below the minimum size the controls are cut off at the edge rather than overlapping.
    const int w = std::max(width, kClientWidth);
    const int h = std::max(height, kMinClientHeight);
    ::MoveWindow(memo_, kMemoLeft, kMemoTop, w - kMemoLeft - kProgressRightMargin,
                 h - kMemoTop - kMemoBottomMargin, TRUE);
    ::MoveWindow(progress_, kProgressLeft, kProgressTop, w - kProgressLeft - kProgressRightMargin,
                 kProgressHeight, TRUE);
    ::MoveWindow(stop_button_, kStopLeft, h - kStopBottomMargin - kStopHeight, kStopWidth,
                 kStopHeight, TRUE);
  }

  void StartConversion(Direction direction) {
    if (session_.Running())
      return;
    session_.Introduce(direction);
    ShowWholeProtocol();
    const std::optional<std::string> chosen = dialogs_.ChooseAnyFile(hwnd_);
    if (!chosen)
      return;
    std::unique_ptr<Tools> tools;
    try {
      tools = std::make_unique<Tools>();
    } catch (const std::exception& e) {
      ShowError(e.what());
      return;
    }
    std::string folder = WindowSession::StartFolder(*chosen, tools->Files);
    queue_.Reset();
    stop_.store(false);
    session_.RunStarted(folder);
    ::SetFocus(memo_);
    ShowControls();
    SetProgressText(L"", true);
    worker_ = std::thread(
        [this, direction, folder = std::move(folder), tools = std::move(tools)]() mutable {
          RunEnv env{tools->Files, tools->Measurer, queue_, &queue_, {}};
          env.Options.Stop = &stop_;
          env.Options.MaxSheetBytes = SheetSizeLimit(PhysicalMemoryBytes(), env.Options.Threads);
          outcome_ = RunToEnd(direction, folder, env);
          ::PostMessageW(hwnd_, kEndMessage, 0, 0);
        });
  }

  void TakeReports() {
    RunQueue::Batch batch = queue_.Take();
    if (!batch.Lines.empty()) {
      session_.Append(batch.Lines);
      ShowNewText();
    }
    if (batch.Progress && session_.Running()) {
      // The folder is shortened in its middle by the label when it does not fit.
      SetProgressText(W(WindowSession::ProgressCounts(*batch.Progress) +
                        WindowSession::Readable(batch.Progress->CurrentFolder)),
                      true);
    }
  }

  void OnRunFinished() {
    if (worker_.joinable())
      worker_.join();
    // Every line of the run was queued before it ended.
    session_.Append(queue_.Take().Lines);
    const std::optional<std::string> error = session_.RunEnded(outcome_);
    ShowNewText();
    ::SendMessageW(memo_, WM_VSCROLL, SB_BOTTOM, 0);
    ShowControls();
    if (error)
      ShowError(*error);
    if (session_.TakeCloseAfterRun())
      ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  }

  bool SaveProtocol() {
    if (session_.Running())
      return false;
    const std::optional<std::string> chosen = dialogs_.ChooseSaveFile(hwnd_);
    if (!chosen)
      return false;
    try {
      WindowsFileSystem files;
      WriteProtocolFile(files, *chosen, session_.Protocol());
    } catch (const std::exception& e) {
      ShowError(WindowSession::SaveFailedText(*chosen, e.what()));
      return false;
    }
    session_.Saved();
    dialogs_.ShowMessage(hwnd_, WindowSession::SavedText(*chosen));
    return true;
  }

  bool MayClose() {
    return session_.MayClose({
        .AskStop = [this] { return dialogs_.AskYesNo(hwnd_, text::kStopQuestion); },
        .AskSave = [this] { return dialogs_.AskSaveDiscardCancel(hwnd_, text::kUnsavedQuestion); },
        .SaveProtocol = [this] { return SaveProtocol(); },
        .RunStopping =
            [this] {
              stop_.store(true);
              ShowControls();
            },
    });
  }

  void StopAndWait() {
    if (!worker_.joinable())
      return;
    stop_.store(true);
    worker_.join();
  }

  void ShowError(const std::string& text) { dialogs_.ShowError(hwnd_, text); }

  void ShowWholeProtocol() {
    ::SetWindowTextW(memo_, W(session_.Protocol()).c_str());
    shown_ = session_.Protocol().size();
  }

  // Appends what the memo does not show yet. It follows the new lines only while the user has not
  // scrolled up from its end.
  void ShowNewText() {
    const std::string& protocol = session_.Protocol();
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
    const bool running = session_.Running();
    ::EnableWindow(stop_button_, session_.Now() == WindowSession::State::Running);
    ::EnableWindow(toA_, !running);
    ::EnableWindow(toOld_, !running);
    ::EnableWindow(save_, !running);
    if (!running)
      SetProgressText(W(session_.StatusLine()), false);
  }

  // During a run one line, its folder shortened in the middle; after it the summary, which may
  // take two lines.
  void SetProgressText(const std::wstring& text, bool oneLine) {
    LONG_PTR style = ::GetWindowLongPtrW(progress_, GWL_STYLE);
    style &= ~static_cast<LONG_PTR>(SS_TYPEMASK | SS_ELLIPSISMASK);
    style |= oneLine ? (SS_LEFTNOWORDWRAP | SS_PATHELLIPSIS) : SS_LEFT;
    ::SetWindowLongPtrW(progress_, GWL_STYLE, style);
    ::SetWindowTextW(progress_, text.c_str());
    ::InvalidateRect(progress_, nullptr, TRUE);
  }

  HINSTANCE instance_;
  Dialogs& dialogs_;
  HWND hwnd_ = nullptr;
  HWND memo_ = nullptr, toA_ = nullptr, toOld_ = nullptr, save_ = nullptr, stop_button_ = nullptr,
       progress_ = nullptr;
  HFONT normalFont_ = nullptr, buttonFont_ = nullptr, titleFont_ = nullptr, memoFont_ = nullptr;

  WindowSession session_;
  std::size_t shown_ = 0;  // bytes of the protocol the memo shows
  RunQueue queue_{[this] { ::PostMessageW(hwnd_, kReportMessage, 0, 0); }};
  std::atomic<bool> stop_{false};
  RunResult outcome_;  // written by the worker before it posts kEndMessage, read after the join
  std::thread worker_;
};

MainWindow::MainWindow(HINSTANCE instance, int show, Dialogs& dialogs)
    : window_(std::make_unique<Window>(instance, dialogs)) {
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

  // The place is the outer window's, frame included; the size is the client area's.
  RECT frame{0, 0, kClientWidth, kClientHeight};
  ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  if (::CreateWindowExW(0, kClassName, kAppTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, kLeft,
                        kTop, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                        instance, window_.get()) == nullptr)
    throw std::runtime_error("the window could not be made");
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

void MainWindow::Dispatch(MSG& message) const {
  if (!::IsDialogMessageW(window_->Hwnd(), &message)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

int RunMainWindow(HINSTANCE instance, int show) {
  SystemDialogs dialogs;
  std::unique_ptr<MainWindow> window;
  try {
    window = std::make_unique<MainWindow>(instance, show, dialogs);
  } catch (const std::exception&) {
    return 1;
  }
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0)
    window->Dispatch(message);
  return static_cast<int>(message.wParam);
}

}  // namespace tvx::ui
