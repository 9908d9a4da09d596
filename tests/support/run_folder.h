#pragma once
// The run of one start folder, as most tests make it: RunPaths with the folder named as a folder
// (the platform's separators, one at its end), as the window names the folder it was given.

#include <string>

#include "base/paths.h"
#include "run/folder_run.h"

namespace tvx {

inline RunResult RunFolder(Direction direction, const std::string& startFolder, RunEnv& env) {
  return RunPaths(direction, {WithTrailingSeparator(WithNativeSeparators(startFolder))}, env);
}

}  // namespace tvx
