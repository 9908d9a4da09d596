/*
 * Builds a new, unshared set of tools per call; CountFiles stays null, so the sheet count lists
 * through Files.
 */
#include "ui/run_tools.h"

#include "platform/font_measurer.h"
#include "platform/physical_memory.h"
#include "platform/posix/posix_file_system.h"

namespace tvx::ui {

RunTools MakePlatformTools() {
  RunTools tools;
  tools.Files = std::make_unique<PosixFileSystem>();
  tools.Measurer = std::make_unique<FontMeasurer>();
  tools.MemoryBytes = PhysicalMemoryBytes();
  return tools;
}

}  // namespace tvx::ui
