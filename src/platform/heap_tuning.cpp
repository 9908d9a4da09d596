#include "platform/heap_tuning.h"

#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tvx {

void KeepFreedMemoryForReuse() {
#if defined(__GLIBC__)
  // Up to 64 MiB free at the top of a heap stay with the process.
  constexpr int kKeptBytes = 64 << 20;
  ::mallopt(M_TRIM_THRESHOLD, kKeptBytes);
#endif
}

}  // namespace tvx
