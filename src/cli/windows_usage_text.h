#pragma once
// The usage text tvxconv.exe prints: the same options as on POSIX, told as a Windows user meets
// them (Ctrl-C, cmd's quoting, dir and robocopy rather than signals, the manual page and find).

#include <string>

namespace tvx {

std::string WindowsUsageText();

}  // namespace tvx
