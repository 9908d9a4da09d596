#pragma once
// tvxconv's own messages (usage, errors, summary) in the user's language: on POSIX through
// gettext's catalogue of the domain "tvxconv", on Windows the English text itself. The protocol's
// lines are not messages: they are the same in every language.

#include <string>
#include <string_view>

#ifdef _WIN32
#define TVX_TRANSLATED(text) (text)
#else
#include <libintl.h>
#define TVX_TRANSLATED(text) ::dgettext("tvxconv", text)
#endif

namespace tvx {

inline constexpr const char* kMessageDomain = "tvxconv";

// `text` with its first "%s" replaced by `value`: a translation may move the value in the
// sentence, which a concatenation could not.
inline std::string Substituted(std::string_view text, std::string_view value) {
  std::string result(text);
  if (const std::size_t at = result.find("%s"); at != std::string::npos)
    result.replace(at, 2, value);
  return result;
}

}  // namespace tvx
