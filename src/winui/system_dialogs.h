#pragma once
// Windows only: the window's dialogs as the system shows them, the common file dialogs, message
// boxes and task dialogs titled with the program's name. The questions whose buttons say what
// they do, or whose default is not the first button, are task dialogs: a message box can neither
// name its buttons nor be closed by the program.

#include <windows.h>

#include "window/user_dialogs.h"
#include "winui/report_dialogs.h"

namespace tvx::ui {

// The caption of the open dialog's button that opens the system's folder picker, beside its way
// of naming a folder by a file chosen in it.
inline constexpr const char* kPickFolderCaption = "Выбрать папку ...";

// The captions of the page of what a run changed: its save dialog's title and filter.
inline constexpr const char* kReportSaveTitle = "Сохранить отчёт об изменениях как";
inline constexpr const char* kReportFilter = "Веб-страницы (*.html)";

class SystemDialogs final : public window::UserDialogs, public ReportDialogs {
 public:
  // The window the dialogs are modal to; set once it is made.
  void SetOwner(HWND owner) { owner_ = owner; }

  std::optional<std::string> ChooseFolder(const std::string& startIn) override;
  std::optional<std::string> ChooseSaveFile(const std::string& suggestedName) override;
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  SaveAnswer AskSaveDiscardCancel(const std::string& text) override;
  // Its text follows the count while it is open.
  bool AskToConvert(const std::function<std::string()>& question) override;
  SaveEncoding AskSaveEncoding(const std::string& text) override;
  void CloseRunQuestion() override;

  std::optional<std::string> ChooseReportFile(const std::string& suggestedName) override;
  // With the program that opens .html files, as the Explorer would.
  std::optional<std::string> OpenInBrowser(const std::string& path) override;

 private:
  HWND owner_ = nullptr;
  // The question whether to stop the run, while it is open.
  HWND runQuestion_ = nullptr;
};

}  // namespace tvx::ui
