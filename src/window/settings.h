#pragma once
// What the window keeps between starts of the program: the folder its last run started in. Each
// front end keeps it where its platform keeps a program's settings; tests keep it in memory.

#include <optional>
#include <string>

namespace tvx::window {

class Settings {
 public:
  virtual ~Settings() = default;

  // UTF-8 as the file system takes it, "/" between the parts; nothing when none was kept or it
  // cannot be read.
  virtual std::optional<std::string> LoadLastFolder() = 0;
  // Kept as well as the platform can; a setting that cannot be written is not worth an error.
  virtual void SaveLastFolder(const std::string& folder) = 0;
};

}  // namespace tvx::window
