#pragma once
// The old layout: the numbers of each diagram and element stand as plain integers in front of its
// record, and links name elements by their position in the whole sheet.

#include <memory>
#include <string>

#include "base/file_system.h"
#include "base/text_measurer.h"
#include "files/load_status.h"
#include "sheet/sheet.h"

namespace tvx {

// Reads an old-layout file into the empty sheet and measures its text line height. Raises only
// what is no verdict on the file (such as running out of memory). A sheet whose links cross
// diagrams is broken: format A could not hold it. `details`, when given, receive how the file was
// opened, for a later in-place save or a plainer report. A file larger than `maxBytes` is not
// read (kTooBig).
// `opened` is the file, or null with `openCode`, why it could not be opened.
LoadStatus LoadOld(std::unique_ptr<FileHandle> opened, int openCode, TextMeasurer& measurer,
                   Sheet& sheet, LoadDetails* details = nullptr, std::int64_t maxBytes = kAnySize);
// Writes the sheet into an open, empty file, which stays open; raises on any failure.
void SaveOld(FileHandle& out, const Sheet& sheet);

}  // namespace tvx
