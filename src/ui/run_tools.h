#pragma once
// What one run, or one protocol save, needs from the platform. The window makes a fresh set for
// each run, so a run on the worker thread shares nothing with the window.

#include <functional>
#include <memory>

#include "base/file_system.h"
#include "base/text_measurer.h"

namespace tvx::ui {

struct RunTools {
  std::unique_ptr<FileSystem> Files;
  std::unique_ptr<TextMeasurer> Measurer;
};

using RunToolsFactory = std::function<RunTools()>;

// The real file system and the font measurer.
RunTools MakePlatformTools();

}  // namespace tvx::ui
