#pragma once
// Format A: every count and reference stands inside the records.

#include <memory>
#include <string>

#include "base/file_system.h"
#include "base/text_measurer.h"
#include "files/load_status.h"
#include "sheet/sheet.h"

namespace tvx {

// Reads a format A file into the empty sheet and measures its text line height. Raises only what
// is no verdict on the file (such as running out of memory). `details`, when given, receive how
// the file was opened, for a later in-place save or a plainer report. A file larger than
// `maxBytes` is not read (kTooBig).
// `opened` is the file, or null with `openCode`, why it could not be opened.
LoadStatus LoadA(std::unique_ptr<FileHandle> opened, int openCode, TextMeasurer& measurer,
                 Sheet& sheet, LoadDetails* details = nullptr, std::int64_t maxBytes = kAnySize);
// Writes the sheet into an open, empty file, which stays open; raises on any failure.
void SaveA(FileHandle& out, const Sheet& sheet);

}  // namespace tvx
