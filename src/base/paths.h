#pragma once
// The folder separator of the platform. The run joins a folder and a name with the platform's own
// separator, as users of that platform read paths; on Windows a path the user gives may hold
// either "/" or "\", so both split a path there.

#include <string>
#include <string_view>
#include <vector>

namespace tvx {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr std::string_view kPathSeparators = "\\/";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kPathSeparators = "/";
#endif

constexpr bool IsPathSeparator(char c) {
  return kPathSeparators.find(c) != std::string_view::npos;
}

// The position of the last separator, or npos.
inline std::size_t LastSeparator(std::string_view path) {
  return path.find_last_of(kPathSeparators);
}

// The path with every separator the platform's own, so that a path shown joins its names alike
// however the user wrote its start: on Windows "/" becomes "\".
inline std::string WithNativeSeparators(std::string path) {
  for (char& c : path) {
    if (IsPathSeparator(c))
      c = kPathSeparator;
  }
  return path;
}

// The names of `path` between its separators, empty ones left out: "/a//b/" gives "a" and "b".
inline std::vector<std::string> NamesOf(const std::string& path) {
  std::vector<std::string> names;
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t to = path.find_first_of(kPathSeparators, from);
    if (to == std::string::npos)
      to = path.size();
    if (to > from)
      names.push_back(path.substr(from, to - from));
    from = to + 1;
  }
  return names;
}

// A drive's name ("C:") as NamesOf gives it for the root of a drive on Windows: no folder's name.
inline bool IsDriveName(std::string_view name) {
  return kPathSeparator == '\\' && name.size() == 2 && name[1] == ':';
}

// The path with a separator at its end, added only when it has none.
inline std::string WithTrailingSeparator(std::string path) {
  if (path.empty() || !IsPathSeparator(path.back()))
    path += kPathSeparator;
  return path;
}

// The folder that holds the last name of `path`, and that name: "/a/b" gives "/a" and "b", "/a"
// gives "/" and "a", "C:\a" gives "C:\" and "a" ("C:" alone names the current folder of drive C,
// not its root), and a bare name the current folder ".".
inline void SplitLastName(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = LastSeparator(path);
  if (slash == std::string::npos) {
    // assign, not "= \".\"": GCC 12 at -O3 warns of overlapping copies there (-Wrestrict).
    folder.assign(1, '.');
    name = path;
    return;
  }
  folder = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
  if (kPathSeparator == '\\' && folder.size() == 2 && folder[1] == ':')
    folder += path[slash];
  name = path.substr(slash + 1);
}

}  // namespace tvx
