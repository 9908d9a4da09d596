#pragma once
// Windows only: the window's settings as values under HKEY_CURRENT_USER\Software\TvxToNew.

#include <string>
#include <utility>

#include "window/settings.h"

namespace tvx::ui {

class RegistrySettings final : public window::Settings {
 public:
  // `key` under HKEY_CURRENT_USER; a test passes a key of its own.
  explicit RegistrySettings(std::wstring key = L"Software\\TvxToNew") : key_(std::move(key)) {}

  std::optional<std::string> LoadLastFolder() override;
  void SaveLastFolder(const std::string& folder) override;
  bool LoadKeepOriginals() override;
  void SaveKeepOriginals(bool keep) override;

 private:
  std::wstring key_;
};

}  // namespace tvx::ui
