#include "winui/system_dialogs.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "base/system_text.h"
#include "platform/windows/wide_text.h"
#include "window/access_keys.h"

namespace tvx::ui {

namespace {

constexpr const wchar_t* kAppTitle = L"TvxToNew";

// A folder's name from a file dialog as the window's logic takes it: UTF-8 with "/" between the
// parts. The run shows it with "\\" again.
std::string FromDialog(const std::wstring& name) {
  std::string path = Utf8FromWide(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// A file dialog's filter: the description, then its pattern, each ended by a zero.
std::wstring Filter(const char* description, const wchar_t* pattern) {
  std::wstring filter = WideFromUtf8(description);
  filter += L'\0';
  filter += pattern;
  filter += L'\0';
  return filter;
}

// Shows the open or the save dialog (`show`), the two asked the same way but for the suffix
// the save dialog adds to a bare name, the name it offers and its question before replacing a
// file; the name chosen, or nothing when the user cancels.
std::optional<std::wstring> RunFileDialog(HWND owner, BOOL(WINAPI* show)(OPENFILENAMEW*),
                                          const char* title, const std::wstring& filter,
                                          const char* suffix, const std::string& offered,
                                          const std::string& startIn, DWORD flags) {
  std::vector<wchar_t> name(32768, L'\0');
  std::wstring wideOffered = WideFromUtf8(offered);
  std::replace(wideOffered.begin(), wideOffered.end(), L'/', L'\\');
  if (wideOffered.size() < name.size())
    std::copy(wideOffered.begin(), wideOffered.end(), name.begin());
  const std::wstring wideTitle = WideFromUtf8(title);
  std::wstring initialFolder = WideFromUtf8(startIn);
  std::replace(initialFolder.begin(), initialFolder.end(), L'/', L'\\');
  const std::wstring wideSuffix = suffix != nullptr ? WideFromUtf8(suffix) : std::wstring();
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrTitle = wideTitle.c_str();
  dialog.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
  dialog.lpstrDefExt = suffix != nullptr ? wideSuffix.c_str() : nullptr;
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | flags;
  if (!show(&dialog))
    return std::nullopt;
  return std::wstring(name.data());
}

constexpr DWORD kPickFolderButton = 1;

// A COM object on the stack whose life is the dialog's: AddRef and Release count nothing.
// Whatever the events do not handle is left to the dialog (E_NOTIMPL, S_OK).
class OpenDialogEvents final : public IFileDialogEvents, public IFileDialogControlEvents {
 public:
  // The folder chosen through the button, as Windows names it.
  std::optional<std::wstring> Picked;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr)
      return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IFileDialogEvents)) {
      *object = static_cast<IFileDialogEvents*>(this);
    } else if (IsEqualIID(id, IID_IFileDialogControlEvents)) {
      *object = static_cast<IFileDialogControlEvents*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog*, IShellItem*,
                                             FDE_SHAREVIOLATION_RESPONSE*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog*, IShellItem*,
                                        FDE_OVERWRITE_RESPONSE*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE OnItemSelected(IFileDialogCustomize*, DWORD, DWORD) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnCheckButtonToggled(IFileDialogCustomize*, DWORD, BOOL) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnControlActivating(IFileDialogCustomize*, DWORD) override {
    return S_OK;
  }
  // The folder picker, opened in the folder the file dialog shows; a folder chosen there is the
  // answer, and the file dialog closes.
  HRESULT STDMETHODCALLTYPE OnButtonClicked(IFileDialogCustomize* customize, DWORD id) override {
    if (id != kPickFolderButton)
      return S_OK;
    IFileDialog* files = nullptr;
    if (FAILED(customize->QueryInterface(IID_IFileDialog, reinterpret_cast<void**>(&files))))
      return S_OK;
    IShellItem* shown = nullptr;
    files->GetFolder(&shown);
    HWND owner = nullptr;
    IOleWindow* window = nullptr;
    if (SUCCEEDED(files->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window)))) {
      window->GetWindow(&owner);
      window->Release();
    }
    Picked = PickFolder(owner, shown);
    if (shown != nullptr)
      shown->Release();
    if (Picked)
      files->Close(S_OK);
    files->Release();
    return S_OK;
  }

  // The system's folder picker, starting in `startIn` (none: where it likes); the folder's path,
  // or nothing when the user cancels or it names no folder on a disk or share.
  static std::optional<std::wstring> PickFolder(HWND owner, IShellItem* startIn) {
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog)))) {
      return std::nullopt;
    }
    std::optional<std::wstring> chosen;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR |
                       FOS_PATHMUSTEXIST);
    const std::wstring title = WideFromUtf8(window::text::kOpenTitle);
    dialog->SetTitle(title.c_str());
    if (startIn != nullptr)
      dialog->SetFolder(startIn);
    IShellItem* item = nullptr;
    if (SUCCEEDED(dialog->Show(owner)) && SUCCEEDED(dialog->GetResult(&item))) {
      wchar_t* path = nullptr;
      if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        chosen = path;
        ::CoTaskMemFree(path);
      }
      item->Release();
    }
    dialog->Release();
    return chosen;
  }
};

// The open dialog as Windows Vista and later show it: a file chosen names its folder, as before,
// and a button beside opens the folder picker. Nothing when the system has no such dialog; the
// caller then shows the older one.
std::optional<std::optional<std::wstring>> RunOpenDialog(HWND owner, const std::string& startIn) {
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog)))) {
    return std::nullopt;
  }
  IFileDialogCustomize* customize = nullptr;
  if (FAILED(
          dialog->QueryInterface(IID_IFileDialogCustomize, reinterpret_cast<void**>(&customize)))) {
    dialog->Release();
    return std::nullopt;
  }
  OpenDialogEvents events;
  DWORD cookie = 0;
  customize->AddPushButton(kPickFolderButton, WideFromUtf8(kPickFolderCaption).c_str());
  dialog->Advise(&events, &cookie);
  // A typed name need not exist: only its folder part is used.
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions((options & ~static_cast<FILEOPENDIALOGOPTIONS>(FOS_FILEMUSTEXIST)) |
                     FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR | FOS_PATHMUSTEXIST);
  const std::wstring title = WideFromUtf8(window::text::kOpenTitle);
  dialog->SetTitle(title.c_str());
  const std::wstring description = WideFromUtf8(window::text::kOpenFilter);
  const COMDLG_FILTERSPEC filter{description.c_str(), L"*.*"};
  dialog->SetFileTypes(1, &filter);
  if (!startIn.empty()) {
    std::wstring folder = WideFromUtf8(startIn);
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    IShellItem* item = nullptr;
    if (SUCCEEDED(::SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(&item)))) {
      dialog->SetFolder(item);
      item->Release();
    }
  }
  std::optional<std::wstring> chosen;
  const HRESULT shown = dialog->Show(owner);
  if (events.Picked) {
    chosen = events.Picked;
  } else if (SUCCEEDED(shown)) {
    IShellItem* item = nullptr;
    if (SUCCEEDED(dialog->GetResult(&item))) {
      wchar_t* path = nullptr;
      if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        chosen = path;
        ::CoTaskMemFree(path);
      }
      item->Release();
    }
  }
  dialog->Unadvise(cookie);
  customize->Release();
  dialog->Release();
  return chosen;
}

int Box(HWND owner, const std::string& text, UINT type) {
  return ::MessageBoxW(owner, WideFromUtf8(text).c_str(), kAppTitle, type);
}

// A task dialog's button: the answer it gives and its caption (UTF-8, "&" before its key).
struct TaskButton {
  int Answer;
  const char* Caption;
};

// What a task dialog's callback and its controls need while it is shown.
struct TaskState {
  const std::function<std::string()>* Follow;
  HWND* Open;
  std::wstring Shown;
  HWND Box = nullptr;
  // The buttons' access letters, either case, and the Latin letters on the same keys, each with
  // its button's answer.
  std::vector<std::pair<wchar_t, int>> Keys;
};

// The system matches the captions' Cyrillic letters only while a Russian layout is active: with a
// Latin one, Alt and the same key comes to the control with the focus as a Latin letter, which
// presses the button here. So does the letter itself where the system left it (wine's task
// dialogs).
LRESULT CALLBACK AccessKeysProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR data) {
  const auto* asked = reinterpret_cast<const TaskState*>(data);
  if (message == WM_SYSCHAR) {
    for (const auto& [key, answer] : asked->Keys) {
      if (static_cast<WPARAM>(key) == wParam) {
        ::SendMessageW(asked->Box, TDM_CLICK_BUTTON, static_cast<WPARAM>(answer), 0);
        return 0;
      }
    }
  }
  if (message == WM_NCDESTROY)
    ::RemoveWindowSubclass(control, &AccessKeysProcedure, id);
  return ::DefSubclassProc(control, message, wParam, lParam);
}

// A question as a task dialog, modal to `owner`: `text` with `icon` (a system icon's id), the
// `buttons` or, with none, `commonButtons`, `defaultAnswer` the default. Escape, Alt+F4 and the
// close box answer IDCANCEL. `follow`, when given, is asked for the text anew while the box is
// open, and shown when it changed. `open` holds the box while it is shown, so that the program
// can answer it. The answer, or nothing when the system has no task dialogs (comctl32 before
// version 6, or not activated by the program's manifest): the caller then asks a message box.
std::optional<int> AskTask(HWND owner, const std::string& text, LPCWSTR icon,
                           std::initializer_list<TaskButton> buttons,
                           TASKDIALOG_COMMON_BUTTON_FLAGS commonButtons, int defaultAnswer,
                           const std::function<std::string()>* follow, HWND* open) {
  // Looked up, not imported: a program without the manifest still starts, and asks by message
  // boxes.
  using TaskDialogCall = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  HMODULE controls = ::GetModuleHandleW(L"comctl32.dll");
  const auto taskDialog = controls == nullptr
                              ? nullptr
                              : reinterpret_cast<TaskDialogCall>(reinterpret_cast<void*>(
                                    ::GetProcAddress(controls, "TaskDialogIndirect")));
  if (taskDialog == nullptr)
    return std::nullopt;

  std::vector<std::wstring> captions;
  for (const TaskButton& button : buttons)
    captions.push_back(WideFromUtf8(button.Caption));
  std::vector<TASKDIALOG_BUTTON> wideButtons;
  std::size_t index = 0;
  for (const TaskButton& button : buttons)
    wideButtons.push_back({button.Answer, captions[index++].c_str()});

  TaskState state{follow, open, WideFromUtf8(text)};
  for (const TaskButton& button : buttons) {
    const std::string_view marked = window::AccessLetterOf(button.Caption);
    const std::wstring letter = WideFromUtf8(std::string(marked));
    if (letter.size() != 1)
      continue;
    wchar_t upper = letter[0], lower = letter[0];
    ::CharUpperBuffW(&upper, 1);
    ::CharLowerBuffW(&lower, 1);
    state.Keys.emplace_back(upper, button.Answer);
    state.Keys.emplace_back(lower, button.Answer);
    const char latin = window::LatinKeyOf(marked);
    // A Latin letter that marks another button is that button's.
    const bool taken = std::any_of(buttons.begin(), buttons.end(), [latin](const TaskButton& b) {
      const std::string_view other = window::AccessLetterOf(b.Caption);
      return other.size() == 1 && std::toupper(static_cast<unsigned char>(other[0])) == latin;
    });
    if (latin != 0 && !taken) {
      state.Keys.emplace_back(static_cast<wchar_t>(latin), button.Answer);
      state.Keys.emplace_back(static_cast<wchar_t>(std::tolower(latin)), button.Answer);
    }
  }

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW |
                   (follow != nullptr ? TDF_CALLBACK_TIMER : 0) |
                   (icon == IDI_QUESTION ? TDF_USE_HICON_MAIN : 0);
  config.dwCommonButtons = commonButtons;
  config.pszWindowTitle = kAppTitle;
  // The task dialog has no question mark of its own: the system's icon is given instead.
  if (icon == IDI_QUESTION)
    config.hMainIcon = ::LoadIconW(nullptr, IDI_QUESTION);
  else
    config.pszMainIcon = icon;
  config.pszContent = state.Shown.c_str();
  config.cButtons = static_cast<UINT>(wideButtons.size());
  config.pButtons = wideButtons.empty() ? nullptr : wideButtons.data();
  config.nDefaultButton = defaultAnswer;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&state);
  config.pfCallback = [](HWND box, UINT notification, WPARAM, LPARAM, LONG_PTR data) -> HRESULT {
    auto* asked = reinterpret_cast<TaskState*>(data);
    switch (notification) {
      case TDN_CREATED:
        asked->Box = box;
        if (asked->Open != nullptr)
          *asked->Open = box;
        if (!asked->Keys.empty()) {
          ::SetWindowSubclass(box, &AccessKeysProcedure, 0, reinterpret_cast<DWORD_PTR>(asked));
          ::EnumChildWindows(
              box,
              [](HWND control, LPARAM keys) -> BOOL {
                ::SetWindowSubclass(control, &AccessKeysProcedure, 0, static_cast<DWORD_PTR>(keys));
                return TRUE;
              },
              reinterpret_cast<LPARAM>(asked));
        }
        break;
      case TDN_DESTROYED:
        if (asked->Open != nullptr)
          *asked->Open = nullptr;
        break;
      case TDN_TIMER:
        if (asked->Follow != nullptr) {
          std::wstring now = WideFromUtf8((*asked->Follow)());
          if (now != asked->Shown) {
            asked->Shown = std::move(now);
            ::SendMessageW(box, TDM_SET_ELEMENT_TEXT, TDE_CONTENT,
                           reinterpret_cast<LPARAM>(asked->Shown.c_str()));
          }
        }
        break;
      default:
        break;
    }
    return S_OK;
  };
  int answer = IDCANCEL;
  if (FAILED(taskDialog(&config, &answer, nullptr, nullptr)))
    return std::nullopt;
  return answer;
}

// The answers of the buttons that name what they do.
constexpr int kConvertAnswer = 100;
constexpr int kUtf8Answer = 101;
constexpr int kCodePage1251Answer = 102;

}  // namespace

std::optional<std::string> SystemDialogs::ChooseFolder(const std::string& startIn) {
  // COM for the dialog on this thread, for as long as it is shown (S_FALSE: there already).
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::optional<std::optional<std::wstring>> answer;
  if (SUCCEEDED(com)) {
    answer = RunOpenDialog(owner_, startIn);
    ::CoUninitialize();
  }
  if (!answer) {
    answer = RunFileDialog(owner_, ::GetOpenFileNameW, window::text::kOpenTitle,
                           Filter(window::text::kOpenFilter, L"*.*"), nullptr, {}, startIn, 0);
  }
  return *answer ? std::optional(FromDialog(**answer)) : std::nullopt;
}

std::optional<std::string> SystemDialogs::ChooseSaveFile(const std::string& suggestedName) {
  // The system asks, in its own language, before a file is replaced. The name stays as Windows
  // writes it, "\\" between the parts, for the message that names it once it is saved.
  const std::optional<std::wstring> chosen =
      RunFileDialog(owner_, ::GetSaveFileNameW, window::text::kSaveTitle,
                    Filter(window::text::kSaveFilter, L"*.txt"), window::text::kSaveSuffix,
                    suggestedName, {}, OFN_OVERWRITEPROMPT);
  return chosen ? std::optional(Utf8FromWide(*chosen)) : std::nullopt;
}

void SystemDialogs::ShowMessage(const std::string& text) {
  Box(owner_, text, MB_OK);
}

void SystemDialogs::ShowError(const std::string& text) {
  Box(owner_, text, MB_OK | MB_ICONSTOP);
}

bool SystemDialogs::AskYesNo(const std::string& text) {
  // A task dialog, which the program can close when the run it asks about has ended.
  if (const std::optional<int> answer =
          AskTask(owner_, text, IDI_QUESTION, {}, TDCBF_YES_BUTTON | TDCBF_NO_BUTTON, IDNO, nullptr,
                  &runQuestion_))
    return *answer == IDYES;
  return Box(owner_, text, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES;
}

void SystemDialogs::CloseRunQuestion() {
  if (runQuestion_ != nullptr)
    ::SendMessageW(runQuestion_, TDM_CLICK_BUTTON, IDNO, 0);
}

bool SystemDialogs::AskToConvert(const std::function<std::string()>& question) {
  // Enter or Escape pressed by habit converts nothing.
  if (const std::optional<int> answer = AskTask(
          owner_, question(), IDI_QUESTION,
          {{kConvertAnswer, window::text::kConvertButton}, {IDCANCEL, window::text::kCancelButton}},
          0, IDCANCEL, &question, nullptr))
    return *answer == kConvertAnswer;
  return Box(owner_, question(), MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDOK;
}

SystemDialogs::SaveEncoding SystemDialogs::AskSaveEncoding(const std::string& text) {
  // UTF-8 keeps every name, so that each sheet in the list can be found again.
  const std::optional<int> answer = AskTask(owner_, text, TD_WARNING_ICON,
                                            {{kUtf8Answer, window::text::kSaveUtf8Button},
                                             {kCodePage1251Answer, window::text::kSave1251Button},
                                             {IDCANCEL, window::text::kCancelButton}},
                                            0, kUtf8Answer, nullptr, nullptr);
  if (!answer)
    return UserDialogs::AskSaveEncoding(text);
  switch (*answer) {
    case kUtf8Answer:
      return SaveEncoding::Utf8WithBom;
    case kCodePage1251Answer:
      return SaveEncoding::CodePage1251;
    default:
      return SaveEncoding::Cancel;
  }
}

SystemDialogs::SaveAnswer SystemDialogs::AskSaveDiscardCancel(const std::string& text) {
  switch (Box(owner_, text, MB_YESNOCANCEL | MB_DEFBUTTON1 | MB_ICONQUESTION)) {
    case IDYES:
      return SaveAnswer::Save;
    case IDNO:
      return SaveAnswer::Discard;
    default:
      return SaveAnswer::Cancel;
  }
}

std::optional<std::string> SystemDialogs::ChooseReportFile(const std::string& suggestedName) {
  const std::optional<std::wstring> chosen =
      RunFileDialog(owner_, ::GetSaveFileNameW, kReportSaveTitle, Filter(kReportFilter, L"*.html"),
                    "html", suggestedName, {}, OFN_OVERWRITEPROMPT);
  if (!chosen)
    return std::nullopt;
  std::string path = Utf8FromWide(*chosen);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::optional<std::string> SystemDialogs::OpenInBrowser(const std::string& path) {
  std::wstring file = WideFromUtf8(path);
  std::replace(file.begin(), file.end(), L'/', L'\\');
  SHELLEXECUTEINFOW open{};
  open.cbSize = sizeof open;
  open.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  open.hwnd = owner_;
  open.lpVerb = L"open";
  open.lpFile = file.c_str();
  open.nShow = SW_SHOWNORMAL;
  if (::ShellExecuteExW(&open))
    return std::nullopt;
  return SystemErrorText(static_cast<int>(::GetLastError()));
}

}  // namespace tvx::ui
