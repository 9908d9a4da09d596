#include "winui/system_dialogs.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "platform/wide_text.h"

namespace tvx::ui {

namespace {

constexpr const wchar_t* kAppTitle = L"TvxToNew";

// A name from a file dialog as the run takes it: UTF-8 with "/" between the parts.
std::string FromDialog(const wchar_t* name) {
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

int Box(HWND owner, const std::string& text, UINT type) {
  return ::MessageBoxW(owner, WideFromUtf8(text).c_str(), kAppTitle, type);
}

}  // namespace

std::optional<std::string> SystemDialogs::ChooseAnyFile(HWND owner) {
  std::vector<wchar_t> name(32768, L'\0');
  const std::wstring title = WideFromUtf8(text::kOpenTitle);
  const std::wstring filter = Filter(text::kOpenFilter, L"*.*");
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrTitle = title.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
  if (!::GetOpenFileNameW(&dialog))
    return std::nullopt;
  return FromDialog(name.data());
}

std::optional<std::string> SystemDialogs::ChooseSaveFile(HWND owner) {
  std::vector<wchar_t> name(32768, L'\0');
  const std::wstring title = WideFromUtf8(text::kSaveTitle);
  const std::wstring filter = Filter(text::kSaveFilter, L"*.txt");
  const std::wstring suffix = WideFromUtf8(text::kSaveSuffix);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = suffix.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
  if (!::GetSaveFileNameW(&dialog))
    return std::nullopt;
  return FromDialog(name.data());
}

void SystemDialogs::ShowMessage(HWND owner, const std::string& text) {
  Box(owner, text, MB_OK);
}

void SystemDialogs::ShowError(HWND owner, const std::string& text) {
  Box(owner, text, MB_OK | MB_ICONSTOP);
}

bool SystemDialogs::AskYesNo(HWND owner, const std::string& text) {
  return Box(owner, text, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES;
}

SystemDialogs::SaveAnswer SystemDialogs::AskSaveDiscardCancel(HWND owner, const std::string& text) {
  switch (Box(owner, text, MB_YESNOCANCEL | MB_DEFBUTTON1 | MB_ICONQUESTION)) {
    case IDYES:
      return SaveAnswer::Save;
    case IDNO:
      return SaveAnswer::Discard;
    default:
      return SaveAnswer::Cancel;
  }
}

}  // namespace tvx::ui
