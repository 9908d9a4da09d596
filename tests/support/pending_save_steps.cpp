/*
 * Finishes one pending save, syncing its folder right after placing it.
 */
#include "support/pending_save_steps.h"

#include <memory>

#include "base/file_system.h"
#include "base/os_codes.h"

namespace tvx {

void Place(PendingSave& save) {
  // Shared ownership keeps the folder handle alive until Sync returns.
  const std::shared_ptr<FolderHandle> folder = save.PlaceUnsynced();
  if (const int code = folder->Sync(); code != oscode::kOk)
    throw NotForcedToDiskError(code);
}

void Commit(PendingSave& save) {
  save.Flush();
  Place(save);
}

}  // namespace tvx
