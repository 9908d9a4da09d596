#pragma once
// Whether an entry's name matches a shell pattern of --exclude ("*", "?", "[...]"), by the
// system's own matcher: fnmatch on POSIX, PathMatchSpec on Windows (where case does not count).

#include <string>

namespace tvx {

bool NameMatches(const std::string& pattern, const std::string& name);

}  // namespace tvx
