/*
 * Makes a path readable name by name, so one name in code page 1251 does not change its UTF-8
 * neighbours.
 */
#include "run/readable_path.h"

#include "base/paths.h"
#include "base/utf8.h"
#include "run/protocol_file.h"

namespace tvx {

std::string ReadablePath(std::string_view path) {
  if (IsUtf8(path))
    return std::string(path);
  std::string text;
  text.reserve(path.size() * 2);
  std::size_t start = 0;
  // For "a/b" start goes 0, 2, 4 and the loop ends; after a final separator the last name is
  // empty.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(kPathSeparators, start);
    if (end == std::string_view::npos)
      end = path.size();
    const std::string_view name = path.substr(start, end - start);
    text += IsUtf8(name) ? std::string(name) : Cp1251ToUtf8(name);
    if (end < path.size())
      text.push_back(path[end]);
    start = end + 1;
  }
  return text;
}

}  // namespace tvx
