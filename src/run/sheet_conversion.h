#pragma once
// The conversion of one sheet file, as a job of the pipeline does it on any thread: load it in the
// layout the run converts from, adjust it on its way to format A, and write its new file beside
// it; or tell why it was not converted. Putting the new file in place is the pipeline's, in run
// order.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "base/file_system.h"
#include "base/os_codes.h"
#include "files/load_status.h"
#include "run/folder_run.h"
#include "run/protocol_event.h"
#include "run/safe_save.h"
#include "run/sheet_pipeline.h"
#include "run/sheets_in_hand.h"
#include "run/staging_folder.h"

namespace tvx {

class Sheet;
class TextMeasurer;

// Where a sheet is read and saved: `Name` in `Folder`, or null with the code of the failure.
struct SheetPlace {
  std::shared_ptr<FolderHandle> Folder;
  std::string Name;
  int Code = oscode::kOk;
  EntryType Type = EntryType::Unknown;
  bool Dangling = false;  // a link to nothing
  BackupPlace Backup;     // where its original goes, when not beside it
};

class SheetConversion {
 public:
  // `slots`: the pipeline's (SheetPipeline::Slots), one source of random digits for each.
  SheetConversion(Direction direction, TextMeasurer& measurer, const RunOptions& options,
                  std::size_t slots);

  // Runs on any of the pipeline's threads: everything it uses is safe to share between them, or
  // kept per `slot`.
  SheetOutcome Convert(const std::string& path, const SheetPlace& place, std::size_t slot);

  // Where the saves of each folder make their new files.
  StagingFolders& Staging() { return staging_; }

 private:
  static SheetOutcome Unconverted(const std::string& path, const SheetPlace& place,
                                  LoadStatus status, const LoadDetails& details);
  // Reads the file in the layout the run converts from; a sheet on its way to format A is adjusted
  // too, and `adjusted` gets the adjustment's event with its letters. A sheet the
  // adjustment cannot handle is as broken as one that cannot be read. With an observer of the
  // adjusted sheets, the changes are recorded and `shown` gets what it asks to do in run order.
  LoadStatus Load(const std::string& path, std::unique_ptr<FileHandle> file, int openCode,
                  Sheet& sheet, LoadDetails& details, std::optional<ProtocolEvent>& adjusted,
                  std::function<void()>& shown);
  // Checks the file and writes its new file beside it, through the folder it was read from; the
  // pipeline forces that to the disk and puts it in place in its turn, and the adjustment's line
  // and its numbered line follow. A sheet left alone gets its own line instead: it was not
  // converted, so there is nothing to check in it. Any other failure stops the run at this file:
  // the pipeline tells it.
  SheetOutcome Save(const std::string& path, const SheetPlace& place,
                    std::unique_ptr<FileHandle> original, const FileInfo& source,
                    std::optional<ProtocolEvent> adjusted, std::size_t slot,
                    const FileWriter& write);
  // Why a sheet could not be opened or read, as its line says it: nothing is known about its
  // content, so it is left alone rather than called broken.
  static ProtocolEvent WhyUnread(const SheetPlace& place, const std::string& path, int code);

  const Direction direction_;
  TextMeasurer& measurer_;
  const RunOptions& options_;
  // For the names of the new files, one per thread that runs jobs.
  std::deque<std::random_device> random_;
  StagingFolders staging_;
  SheetsInHand inHand_;
};

}  // namespace tvx
