#pragma once
// Paths stand in a run's events as the file system gives them, and names copied from old Windows
// archives are code page 1251 bytes, not UTF-8. A window shows such a name as the text those bytes
// mean in code page 1251, so that its memo reads right and saving the protocol (in code page 1251)
// gives back the very bytes.

#include <string>
#include <string_view>

namespace tvx {

// `path` with each of its names (the text between two separators) that is not UTF-8 read as code
// page 1251; names that are UTF-8 stay as they are, so a UTF-8 folder holding a name from an old
// archive reads right in both parts.
std::string ReadablePath(std::string_view path);

}  // namespace tvx
