#include "winui/system_dialogs.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "platform/windows/wide_text.h"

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

int Box(HWND owner, const std::string& text, UINT type) {
  return ::MessageBoxW(owner, WideFromUtf8(text).c_str(), kAppTitle, type);
}

}  // namespace

std::optional<std::string> SystemDialogs::ChooseFolder(const std::string& startIn) {
  const std::optional<std::wstring> chosen =
      RunFileDialog(owner_, ::GetOpenFileNameW, window::text::kOpenTitle,
                    Filter(window::text::kOpenFilter, L"*.*"), nullptr, {}, startIn, 0);
  return chosen ? std::optional(FromDialog(*chosen)) : std::nullopt;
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
  return Box(owner_, text, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES;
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

}  // namespace tvx::ui
