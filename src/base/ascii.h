#pragma once
// ASCII letters changed in case, and the sheet file's name, which is told by them: file names are
// bytes, and only A to Z and a to z have a case the run relies on, whatever the locale.

#include <string>
#include <string_view>

namespace tvx {

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiUpper(std::string text) {
  for (char& c : text)
    c = AsciiUpper(c);
  return text;
}

// Whether `path` names a sheet file: it ends in ".TVX", its letters in any case (".tvx", ".Tvx").
constexpr bool IsSheetFileName(std::string_view path) {
  constexpr std::string_view kExtension = ".TVX";
  if (path.size() < kExtension.size())
    return false;
  const std::string_view end = path.substr(path.size() - kExtension.size());
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    if (AsciiUpper(end[i]) != kExtension[i])
      return false;
  }
  return true;
}

}  // namespace tvx
