#include "cli/name_pattern.h"

#ifdef _WIN32
#include <shlwapi.h>
#include <windows.h>

#include "platform/windows/wide_text.h"
#else
#include <fnmatch.h>
#endif

namespace tvx {

bool NameMatches(const std::string& pattern, const std::string& name) {
#ifdef _WIN32
  return ::PathMatchSpecW(WideFromUtf8(name).c_str(), WideFromUtf8(pattern).c_str()) != FALSE;
#else
  // A leading "." is matched by a pattern's "*" too: the name stands alone, not in a path.
  return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
#endif
}

}  // namespace tvx
