#include "files/sheet_file_frame.h"

#include <exception>
#include <stdexcept>

namespace tvx {

bool HeaderLayout(const std::string& firstLine, SheetLayout& layout) {
  if (firstLine.size() < kSignature.size() ||
      firstLine.compare(0, kSignature.size(), kSignature) != 0) {
    return false;
  }
  const bool markedA = firstLine.size() >= kFormatAMarker.size() &&
                       firstLine.compare(firstLine.size() - kFormatAMarker.size(),
                                         kFormatAMarker.size(), kFormatAMarker) == 0;
  layout = markedA ? SheetLayout::A : SheetLayout::Old;
  return true;
}

LoadStatus LoadSheetFile(const std::string& path, SheetLayout layout, tLt& sheet, Context& ctx,
                         LoadBody body) {
  if (ctx.Files == nullptr)
    return kBroken;  // no file system to read through
  FileSystem& fs = *ctx.Files;
  // A code another file left unchecked is not this file's failure.
  DiscardIoCode();
  LoadStatus status = kBroken;
  try {
    TextFile file(fs);
    try {
      file.OpenRead(path);
      Check();
      // The tests look at the first and the last characters only: of a long first line (no sheet
      // file at all) nothing more is kept.
      std::string line;
      file.ReadRestCut(line, kSignature.size(), kFormatAMarker.size());
      file.NextLine();
      Check();
      SheetLayout found = SheetLayout::Old;
      if (!HeaderLayout(line, found)) {
        status = kNotSheetFile;
      } else if (found != layout) {
        status = kOtherLayout;
      } else {
        ObjectBudgetScope budget(ctx);
        body(file, path, sheet, ctx);
        status = kLoaded;
      }
    } catch (...) {
      // The status stays as it was when the error came.
    }
    if (file.IsOpen())
      file.Close();
  } catch (...) {
    // Only allocating the text file's buffer can fail here.
  }
  // A load reports by its status alone.
  DiscardIoCode();
  return status;
}

SheetFileWriter::SheetFileWriter(const std::string& path, SheetLayout layout, Context& ctx)
    : file_(FilesOf(ctx)) {
  // A code left unchecked by an earlier failure is not this file's.
  DiscardIoCode();
  file_.OpenWrite(path);
  Check();
  file_.WriteText(kHeaderLiteral);
  if (layout == SheetLayout::A)
    file_.WriteText(kFormatAMarker);
  EndLine();
}

void SheetFileWriter::Finish() {
  file_.Flush();
  Check();
  file_.Close();
  Check();
}

FileSystem& SheetFileWriter::FilesOf(Context& ctx) {
  if (ctx.Files == nullptr)
    throw std::logic_error("a save needs a file system");
  return *ctx.Files;
}

}  // namespace tvx
