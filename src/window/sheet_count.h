#pragma once
// How many sheet files a run is going to take up, counted while it starts so that the window can
// show how far the run has come. Only names are read: no file is opened.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace tvx {
class FileSystem;
}

namespace tvx::window {

// The names ending in ".tvx" (in any case) in `startFolder` and the folders below it that a run
// enters: those whose names have no ".". The start folder is opened once, each folder below from
// its parent's handle. Links are not followed, so the count may come short of what the run finds.
// Nothing when `stop` was set or the start folder cannot be listed. `soFar`, when given, holds the
// count as it grows, folder by folder, for a question asked while counting.
std::optional<std::int64_t> CountSheetFiles(FileSystem& files, const std::string& startFolder,
                                            const std::atomic<bool>& stop,
                                            std::atomic<std::int64_t>* soFar = nullptr);

}  // namespace tvx::window
