#include "files/sheet_file_frame.h"

#include "base/errors.h"
#include "base/os_codes.h"
#include "sheet/comma_list.h"

namespace tvx {

namespace {

// Writes the line at `out`, which has room for it, and says how long it came out.
std::size_t WriteElementLineAt(const Element& element, Layout layout,
                               std::span<const std::int32_t> numbers, char* out) {
  char* p = out;
  for (const std::int32_t number : numbers) {
    p = PutInt(p, number);
    *p++ = ' ';
  }
  p = element.WriteRec(layout, p);
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

}  // namespace

bool HeaderLayout(const std::string& firstLine, Layout& layout) {
  if (firstLine.size() < kSignature.size() ||
      firstLine.compare(0, kSignature.size(), kSignature) != 0) {
    return false;
  }
  const bool markedA = firstLine.size() >= kFormatAMarker.size() &&
                       firstLine.compare(firstLine.size() - kFormatAMarker.size(),
                                         kFormatAMarker.size(), kFormatAMarker) == 0;
  layout = markedA ? Layout::FormatA : Layout::Old;
  return true;
}

LoadStatus LoadSheetFile(std::unique_ptr<FileHandle> opened, int openCode, Layout layout,
                         Sheet& sheet, TextMeasurer& measurer, LoadBody body, LoadDetails* details,
                         std::int64_t maxBytes) {
  LoadStatus status = kBroken;
  TextFile file;
  try {
    file.OpenRead(std::move(opened), openCode);
    if (details != nullptr) {
      details->OpenCode = file.PendingCode();
      details->Source = file.OpenedFile();
    }
    file.Check();
    if (file.OpenedFile().Size > maxBytes) {
      file.Close();
      return kTooBig;
    }
    // The header tests look at the first and the last characters only: of a long first line (no
    // sheet file at all) nothing more is kept.
    std::string line;
    file.ReadRestCut(line, kSignature.size(), kFormatAMarker.size());
    file.NextLine();
    file.Check();
    Layout found = Layout::Old;
    if (!HeaderLayout(line, found)) {
      status = kNotSheetFile;
    } else if (found != layout) {
      status = kOtherLayout;
    } else {
      body(file, sheet, measurer);
      // What the counts do not cover would be lost by a save: such a sheet is not the editor's.
      if (!file.RestIsBlank())
        throw CountMismatchError();
      file.Check();
      status = kLoaded;
    }
  } catch (const Error&) {
    // A file that could not be read is not known to be broken: its code says why, for a line the
    // user can act on. The format's own errors leave the status as it was when the error came.
    // Anything else (no memory left, a fault of the program) is no verdict on the file and goes
    // on to the run.
    if (const int code = file.ReadFailure(); code != 0) {
      status = kUnreadable;
      if (details != nullptr)
        details->ReadCode = code;
    }
  }
  if (file.IsOpen())
    file.Close();
  return status;
}

SheetFileWriter::SheetFileWriter(FileHandle& out, Layout layout) {
  file_.StartWriting(out);
  file_.WriteText(kHeaderLiteral);
  if (layout == Layout::FormatA)
    file_.WriteText(kFormatAMarker);
  EndLine();
}

void SheetFileWriter::WriteElementLine(const Element& element, Layout layout,
                                       std::span<const std::int32_t> numbers, std::string& spare) {
  const std::size_t bound = numbers.size() * (kMaxIntBytes + 1) + element.RecBound(layout) + 2;
  if (char* out = file_.WriteRoom(bound)) {
    file_.Written(out + WriteElementLineAt(element, layout, numbers, out));
  } else {
    spare.clear();
    spare.resize(bound);
    file_.WriteText({spare.data(), WriteElementLineAt(element, layout, numbers, spare.data())});
  }
  file_.Check();
}

void SheetFileWriter::Finish() {
  file_.Flush();
  file_.Check();
  file_.Close();
  file_.Check();
}

}  // namespace tvx
