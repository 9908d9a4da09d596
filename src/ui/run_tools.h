#pragma once
// What one run, or one protocol save, needs from the platform. The window makes a fresh set for
// each run, so a run on the worker thread shares nothing with the window.

#include <functional>

#include "window/run_controller.h"

namespace tvx::ui {

using window::RunTools;
using RunToolsFactory = std::function<RunTools()>;

// The real file system, the font measurer and the machine's memory.
RunTools MakePlatformTools();

}  // namespace tvx::ui
