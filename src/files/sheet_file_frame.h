#pragma once
// What both layouts share: telling the layout from the header line, the frame of a load (open,
// header, body, status) and the first and last steps of a save.

#include <memory>
#include <span>
#include <string>

#include "base/file_system.h"
#include "base/text_measurer.h"
#include "files/load_status.h"
#include "files/text_file.h"
#include "sheet/layout.h"
#include "sheet/sheet.h"

namespace tvx {

// Reads the rest of the file after the header line into the sheet; raises on any failure.
using LoadBody = void (*)(TextFile& file, Sheet& sheet, TextMeasurer& measurer);

// Tests the header line of `opened` for `layout` and runs `body`. A failure to open or read
// the file gives kUnreadable, with its code in `details`. Any of the format's own errors
// (tvx::Error) gives kBroken, unless the header already said kNotSheetFile or kOtherLayout; so do
// lines after the last diagram or element the sheet counts (blanks and line ends at the end
// aside), which a save would drop. Other errors, such as running out of memory, say nothing about
// the file and are raised. A file larger than `maxBytes` gives kTooBig before anything of it is
// read: a sheet takes a few times its size in memory. `details`, when given, receive how the file
// was opened. `opened` is the file, or null with `openCode`, why it could not be opened.
LoadStatus LoadSheetFile(std::unique_ptr<FileHandle> opened, int openCode, Layout layout,
                         Sheet& sheet, TextMeasurer& measurer, LoadBody body,
                         LoadDetails* details = nullptr, std::int64_t maxBytes = kAnySize);

// Writes the sheet into an open, empty file, which stays open; raises on any failure.
using SaveBody = void (*)(FileHandle& out, const Sheet& sheet);

// The layout a first line announces, or false when it is no header line of a sheet file.
bool HeaderLayout(const std::string& firstLine, Layout& layout);

// A save into a file its caller opened and will close: writes the header line of `layout`;
// Finish hands over the last bytes. Each step raises IoError on a failure.
class SheetFileWriter {
 public:
  SheetFileWriter(FileHandle& out, Layout layout);
  TextFile& File() { return file_; }
  // Ends the current line and raises a failure that it met.
  void EndLine() {
    file_.EndLine();
    file_.Check();
  }
  // One element's line: `numbers`, each followed by a blank, then the element record of `layout`
  // and the line end. Encoded straight into the file's buffer; `spare` holds a line too long for
  // it.
  void WriteElementLine(const Element& element, Layout layout,
                        std::span<const std::int32_t> numbers, std::string& spare);
  void Finish();

 private:
  TextFile file_;
};

}  // namespace tvx
