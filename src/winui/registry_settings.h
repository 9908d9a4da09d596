#pragma once
// Windows only: the window's settings as values under HKEY_CURRENT_USER\Software\TvxToNew.

#include "window/settings.h"

namespace tvx::ui {

class RegistrySettings final : public window::Settings {
 public:
  std::optional<std::string> LoadLastFolder() override;
  void SaveLastFolder(const std::string& folder) override;
};

}  // namespace tvx::ui
