#pragma once
// Windows only. Maps the code of a failed Win32 call (GetLastError) to the failure codes of
// base/os_codes.h, which keep the Windows numbering: most pass through, relatives are folded in.

#include <cstdint>

namespace tvx::oscode {

int FromWin32(std::uint32_t error);

}  // namespace tvx::oscode
