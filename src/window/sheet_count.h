#pragma once
// How many sheet files a run is going to take up, counted while it starts so that the window can
// show how far the run has come: the run's own walk over the start folder the run is given, so
// that both go through the same handles and the count is what the run takes up of the tree as it
// stands. Only names and links are read: no file is opened, nothing is changed.

#include <atomic>
#include <cstdint>
#include <optional>

#include "run/folder_run.h"
#include "run/start_folder.h"

namespace tvx {
class FileSystem;
}

namespace tvx::window {

// The sheet files a run with `options` takes up in `start` and the folders below it: names ending
// in ".tvx" (in any case) in the folders it enters, links beneath the start folder followed as it
// follows them, each folder once. `files` is the run's, for what a link followed out of the
// folder leads to (RunOptions::FollowLinks). Nothing when `stop` was set or the start folder
// cannot be listed. `soFar`, when given, holds the count as it grows, folder by folder, for a
// question asked while counting.
std::optional<std::int64_t> CountSheetFiles(FileSystem& files, const StartFolder& start,
                                            const RunOptions& options,
                                            const std::atomic<bool>& stop,
                                            std::atomic<std::int64_t>* soFar = nullptr);

}  // namespace tvx::window
