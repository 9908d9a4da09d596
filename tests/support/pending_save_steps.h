#pragma once
// A save's last steps in one call each, for tests that place one save at a time; the run places
// its saves through PendingSave::PlaceUnsynced and forces each folder once for several renames.

#include "run/safe_save.h"

namespace tvx {

// PendingSave::PlaceUnsynced, then the folder forced to the disk; when only the forcing fails,
// raises NotForcedToDiskError and the new file stays in place. Flushes first if the save was not
// flushed.
void Place(PendingSave& save);
// Flush and then Place: when it returns, the new content and its name are on the disk. Raises
// IoError for a failing step and LeftAloneError when the original changed meanwhile; the new file
// is then removed and the original unchanged.
void Commit(PendingSave& save);

}  // namespace tvx
