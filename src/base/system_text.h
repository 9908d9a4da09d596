#pragma once
// The system's own words for one of its failure numbers. Declared here so that the messages of
// every layer can use them; defined by the platform side the build takes
// (platform/posix/posix_system_text.cpp, platform/windows/windows_system_text.cpp), which base
// links without seeing its headers.

#include <string>

namespace tvx {

// The text and the number, as the system words them: "Input/output error (errno 5)" on POSIX, in
// the user's language when the environment names an installed locale; "The process cannot access
// the file because it is being used by another process. (error 32)" from FormatMessageW on
// Windows, as UTF-8. A number the system has no text for still shows with its number.
std::string SystemErrorText(int native);

}  // namespace tvx
