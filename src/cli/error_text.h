#pragma once
// The messages of tvxconv for an error that stops a run: the path, then in plain words what went
// wrong, then the system's own text for those who know it.

#include <string>

namespace tvx {

inline constexpr const char* kProgram = "tvxconv";

// Plain words for a failure code of base/os_codes.h ("permission denied"); a missing path reads
// "no such folder" when the path names a folder. Empty for 0 and for a code the table does not
// know: then the system's text is all there is to say.
std::string PlainWords(int code, bool folder);

// "tvxconv: PATH: plain words (system text)"; without words or without a text, the other alone.
// Control characters of the path show as "?" (ShownName).
std::string ErrorLine(const std::string& path, bool folder, int code,
                      const std::string& systemText);

}  // namespace tvx
