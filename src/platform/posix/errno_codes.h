#pragma once
// The failure code of base/os_codes.h for the errno of a failed POSIX call: its class, with the
// errno itself packed in for the system's text.

namespace tvx::oscode {

int FromErrno(int err);

}  // namespace tvx::oscode
