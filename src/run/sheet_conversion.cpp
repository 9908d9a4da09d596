#include "run/sheet_conversion.h"

#include <algorithm>
#include <utility>

#include "adjust/adjustment.h"
#include "adjust/adjustment_changes.h"
#include "base/errors.h"
#include "files/format_a.h"
#include "files/old_format.h"
#include "files/sheet_file_frame.h"
#include "run/adjusted_sheet_observer.h"
#include "run/borrowed_file.h"
#include "run/left_alone.h"
#include "run/memory_files.h"
#include "sheet/sheet.h"

namespace tvx {
namespace {

using Kind = ProtocolEvent::Kind;
using Reason = ProtocolEvent::Reason;

// Sheets up to this size are read whole and written whole (memory_files.h): far larger than most,
// and small enough that the many under way on a file server hold little memory.
constexpr std::int64_t kReadWhole = 256 * 1024;

ProtocolEvent Event(Kind kind, const std::string& path, Reason why = Reason::None) {
  return ProtocolEvent::Of(kind, path, why);
}

}  // namespace

SheetConversion::SheetConversion(Direction direction, TextMeasurer& measurer,
                                 const RunOptions& options, std::size_t slots)
    : direction_(direction),
      measurer_(measurer),
      options_(options),
      random_(slots),
      inHand_(std::max<std::size_t>(options.Threads, 1)) {}

SheetOutcome SheetConversion::Convert(const std::string& path, const SheetPlace& place,
                                      std::size_t slot) {
  // A pipe, socket or device is never opened: opening some of them does something.
  if (place.Type == EntryType::Folder || place.Type == EntryType::Other) {
    return SheetOutcome::Unconverted(SheetOutcome::Kind::LeftAlone,
                                     Event(Kind::LeftAlone, path, Reason::NotAFile));
  }
  if (place.Dangling)
    return SheetOutcome::Unconverted(SheetOutcome::Kind::Broken, Event(Kind::Broken, path));
  int code = place.Code;
  std::unique_ptr<FileHandle> file;
  if (place.Folder != nullptr)
    file = place.Folder->OpenRead(place.Name, code);
  // A small sheet is read whole first and its new content gathered in memory, so that only the
  // processor's work waits for room among the sheets in hand (SheetsInHand), not the file
  // system's answers; a larger one is read and written in pieces within that room. Either way
  // the loader reads through a handle it may close, and the save goes on with the very file read.
  std::unique_ptr<FileHandle> loan;
  bool whole = false;
  FileInfo opened;
  if (file != nullptr && file->StatOpened(opened) == oscode::kOk && opened.Size >= 0 &&
      opened.Size <= std::min(kReadWhole, options_.MaxSheetBytes)) {
    std::string bytes;
    const int readCode = ReadWhole(*file, opened.Size, bytes);
    loan = std::make_unique<ReadFile>(std::move(bytes), opened, readCode);
    whole = true;
  } else if (file != nullptr) {
    loan = std::make_unique<BorrowedFile>(*file);
  }
  const SaveBody save = direction_ == Direction::ToA ? SaveBody{SaveA} : SaveBody{SaveOld};
  LoadDetails details;
  std::optional<ProtocolEvent> adjusted;
  std::function<void()> shown;
  LoadStatus status = kBroken;
  std::optional<SheetOutcome> outcome;
  std::string gathered;
  {
    // From the load to the last byte written the sheet is in memory: only as many jobs as the
    // run has threads hold one at a time, however many wait for the file system meanwhile.
    const SheetsInHand::Held held(inHand_);
    Sheet sheet;
    status = Load(path, std::move(loan), code, sheet, details, adjusted, shown);
    if (status == kLoaded && whole) {
      GatheredFile out;
      save(out, sheet);
      gathered = out.Take();
    } else if (status == kLoaded) {
      outcome.emplace(Save(path, place, std::move(file), details.Source, std::move(adjusted), slot,
                           [save, &sheet](FileHandle& out) { save(out, sheet); }));
    }
  }
  if (status == kLoaded && whole) {
    outcome.emplace(Save(path, place, std::move(file), details.Source, std::move(adjusted), slot,
                         [&gathered](FileHandle& out) {
                           if (const int written = out.Write(gathered.data(), gathered.size());
                               written != oscode::kOk) {
                             throw IoError(written);
                           }
                         }));
  } else if (status != kLoaded) {
    outcome.emplace(Unconverted(path, place, status, details));
  }
  if (outcome->What == SheetOutcome::Kind::Converted)
    outcome->Shown = std::move(shown);
  if (details.OpenCode == oscode::kOk)
    outcome->Source = FileIdentity{details.Source.Device, details.Source.Inode};
  return std::move(*outcome);
}

SheetOutcome SheetConversion::Unconverted(const std::string& path, const SheetPlace& place,
                                          LoadStatus status, const LoadDetails& details) {
  using Outcome = SheetOutcome::Kind;
  switch (status) {
    case kNotSheetFile:
      return SheetOutcome::Unconverted(Outcome::NotSheet, Event(Kind::NotSheet, path));
    case kOtherLayout:
      return SheetOutcome::Unconverted(Outcome::OtherLayout);
    case kTooBig:
      return SheetOutcome::Unconverted(Outcome::LeftAlone,
                                       Event(Kind::LeftAlone, path, Reason::TooBig));
    case kUnreadable:
      return SheetOutcome::Unconverted(Outcome::LeftAlone,
                                       WhyUnread(place, path, details.ReadCode));
    case kLoaded:
    case kBroken:
      break;
  }
  return SheetOutcome::Unconverted(Outcome::Broken, Event(Kind::Broken, path));
}

LoadStatus SheetConversion::Load(const std::string& path, std::unique_ptr<FileHandle> file,
                                 int openCode, Sheet& sheet, LoadDetails& details,
                                 std::optional<ProtocolEvent>& adjusted,
                                 std::function<void()>& shown) {
  const std::int64_t maxBytes = options_.MaxSheetBytes;
  if (direction_ == Direction::ToOld)
    return LoadA(std::move(file), openCode, measurer_, sheet, &details, maxBytes);
  LoadStatus status = LoadOld(std::move(file), openCode, measurer_, sheet, &details, maxBytes);
  if (status != kLoaded)
    return status;
  std::string letters;
  AdjustedSheetObserver* const observer =
      options_.Adjusted != nullptr && options_.Adjusted->WantsMore() ? options_.Adjusted : nullptr;
  std::optional<AdjustmentRecorder> recorder;
  bool keepsGeometry = false;
  if (observer != nullptr) {
    RecordingLimits limits = observer->Limits(sheet);
    keepsGeometry = static_cast<bool>(limits.GeometryOf);
    recorder.emplace(std::move(limits));
  }
  try {
    letters = AdjustForFormatA(sheet, recorder ? &*recorder : nullptr);
  } catch (const Error&) {
    return kBroken;
  }
  if (!letters.empty() && observer != nullptr)
    shown = observer->OnAdjusted(AdjustedSheet{path, letters, sheet, recorder->Changes(),
                                               &recorder->Tally(),
                                               keepsGeometry ? &recorder->Geometry() : nullptr});
  if (!letters.empty()) {
    adjusted = Event(Kind::Adjusted, path);
    adjusted->Letters = std::move(letters);
  }
  return status;
}

SheetOutcome SheetConversion::Save(const std::string& path, const SheetPlace& place,
                                   std::unique_ptr<FileHandle> original, const FileInfo& source,
                                   std::optional<ProtocolEvent> adjusted, std::size_t slot,
                                   const FileWriter& write) {
  SheetOutcome outcome;
  outcome.What = SheetOutcome::Kind::Converted;
  std::optional<ProtocolEvent> leftAlone = LeftAloneBy(path, [&] {
    outcome.Pending.emplace(OpenSave(place.Folder, place.Name, std::move(original), source,
                                     random_[slot], options_.Backup, place.Backup, &staging_));
    outcome.Pending->Write(write);
  });
  if (leftAlone) {
    return SheetOutcome::Unconverted(SheetOutcome::Kind::LeftAlone, std::move(leftAlone));
  }
  outcome.Adjustment = std::move(adjusted);
  return outcome;
}

ProtocolEvent SheetConversion::WhyUnread(const SheetPlace& place, const std::string& path,
                                         int code) {
  if (oscode::IsGone(code))
    return Event(Kind::LeftAlone, path, Reason::Vanished);
  switch (oscode::CodeClass(code)) {
    case oscode::kSharingViolation:
      return Event(Kind::LeftAlone, path, Reason::InUse);
    case oscode::kAccessDenied: {
      FileInfo info;
      if (place.Folder != nullptr && place.Folder->Stat(place.Name, info) == oscode::kOk) {
        // A link in its place since the listing: exchanged, and not followed.
        if (info.IsLink)
          return Event(Kind::LeftAlone, path, Reason::ChangedDuringRun);
        // A folder, pipe or device is refused as if access were denied.
        if (!info.IsRegular)
          return Event(Kind::LeftAlone, path, Reason::NotAFile);
      }
      break;
    }
    default:
      break;
  }
  return UnreadEvent(Kind::LeftAlone, path, code);
}

}  // namespace tvx
