#pragma once
// A text cut into its lines, for tests that compare what a program wrote line by line.

#include <string>
#include <string_view>
#include <vector>

namespace tvx::test {

// The lines of `text`, each without `lineEnd`; a last line without one counts too.
inline std::vector<std::string> SplitLines(std::string_view text, std::string_view lineEnd) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(lineEnd, start);
    if (end == std::string_view::npos)
      end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + lineEnd.size();
  }
  return lines;
}

}  // namespace tvx::test
