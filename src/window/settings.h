#pragma once
// What the window keeps between starts of the program: the folder its last run started in and
// whether runs keep the originals of the sheets they replace. Each front end keeps them where its
// platform keeps a program's settings; tests keep them in memory.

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
  // False when never kept or unreadable: a run replaces the originals unless asked not to.
  virtual bool LoadKeepOriginals() = 0;
  virtual void SaveKeepOriginals(bool keep) = 0;
};

}  // namespace tvx::window
