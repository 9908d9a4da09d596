#pragma once
// The memory of the machine, for bounds that must fit it.

#include <cstdint>

namespace tvx {

// Bytes of physical memory; 0 when the system does not tell.
std::uint64_t PhysicalMemoryBytes();

}  // namespace tvx
