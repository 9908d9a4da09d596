#pragma once
// Windows only: the window's dialogs as the system shows them, the common file dialogs and
// message boxes titled with the program's name.

#include "winui/dialogs.h"

namespace tvx::ui {

class SystemDialogs final : public Dialogs {
 public:
  std::optional<std::string> ChooseAnyFile(HWND owner) override;
  std::optional<std::string> ChooseSaveFile(HWND owner) override;
  void ShowMessage(HWND owner, const std::string& text) override;
  void ShowError(HWND owner, const std::string& text) override;
  bool AskYesNo(HWND owner, const std::string& text) override;
  SaveAnswer AskSaveDiscardCancel(HWND owner, const std::string& text) override;
};

}  // namespace tvx::ui
