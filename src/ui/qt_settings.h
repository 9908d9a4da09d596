#pragma once
// The window's settings in QSettings, under the organisation and application names the program
// sets (SetUpApplication).

#include <QSettings>

#include "window/settings.h"

namespace tvx::ui {

class QtSettings final : public window::Settings {
 public:
  // The user's settings in `format`; a test passes a format whose path it has set to a
  // temporary folder.
  explicit QtSettings(QSettings::Format format = QSettings::NativeFormat);

  std::optional<std::string> LoadLastFolder() override;
  void SaveLastFolder(const std::string& folder) override;
  bool LoadKeepOriginals() override;
  void SaveKeepOriginals(bool keep) override;

 private:
  QSettings settings_;
};

}  // namespace tvx::ui
