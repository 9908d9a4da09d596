#pragma once
// Windows only. The failure code of base/os_codes.h for the code of a failed Win32 call
// (GetLastError): its class (the classes keep the Windows numbering: most pass through, relatives
// are folded in), with the code itself packed in for the system's text.

#include <cstdint>

namespace tvx::oscode {

int FromWin32(std::uint32_t error);

}  // namespace tvx::oscode
