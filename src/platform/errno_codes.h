#pragma once
// Maps the errno of a failed POSIX call to the failure codes of base/os_codes.h.

namespace tvx::oscode {

int FromErrno(int err);

}  // namespace tvx::oscode
