#pragma once
// A run allocates and frees a whole sheet for every file. By default the C library hands freed
// memory back to the system as soon as the top of its heap is 128 KiB free, and takes it again for
// the next sheet; with the run's threads on other processors, each hand-back makes the kernel
// flush those processors' address caches. Keeping what was freed makes a run of many small sheets
// about a tenth faster, and the peak memory of a run stays what its largest sheet needs.

namespace tvx {

// Called once at start-up, before any thread starts; does nothing where the library has no such
// setting.
void KeepFreedMemoryForReuse();

}  // namespace tvx
