#include "files/format_a.h"

#include "files/sheet_file_frame.h"

namespace tvx {

namespace {

// The shortest lines that can hold a diagram or an element record: "0,0,0,,,,,," (three numbers,
// six empty items) and "0,0,0,0" followed by fifteen empty items.
constexpr std::int64_t kShortestDiagramLine = 11;
constexpr std::int64_t kShortestElementLine = 22;

// The next line; it holds until the next read (`scratch` may hold it).
std::string_view ReadRecordLine(TextFile& file, std::string& scratch) {
  const std::string_view record = file.ReadLineView(scratch);
  file.Check();
  return record;
}

void ReadABody(TextFile& file, Sheet& sheet, TextMeasurer& measurer) {
  std::string scratch;
  std::string_view record = ReadRecordLine(file, scratch);
  // Every diagram the record announces needs a line of its own.
  sheet.ParseRec(record, Layout::FormatA, file.BytesLeft() / kShortestDiagramLine);
  sheet.MeasureTextLineHeight(measurer);

  const std::ptrdiff_t diagrams = sheet.DiagramCount();
  for (std::ptrdiff_t i = 0; i < diagrams; ++i) {
    Diagram* d = sheet.DiagramAt(i);
    record = ReadRecordLine(file, scratch);
    // Its elements need a line each, and so do the diagrams after this one.
    d->ParseRec(
        record, Layout::FormatA,
        (file.BytesLeft() - kShortestDiagramLine * (diagrams - 1 - i)) / kShortestElementLine);
    for (Element* e : d->Elements()) {
      e->ParseRec(ReadRecordLine(file, scratch), Layout::FormatA, d);
      sheet.AppendElement(e);
    }
  }
}

}  // namespace

LoadStatus LoadA(std::unique_ptr<FileHandle> opened, int openCode, TextMeasurer& measurer,
                 Sheet& sheet, LoadDetails* details, std::int64_t maxBytes) {
  return LoadSheetFile(std::move(opened), openCode, Layout::FormatA, sheet, measurer, ReadABody,
                       details, maxBytes);
}

void SaveA(FileHandle& out, const Sheet& sheet) {
  SheetFileWriter writer(out, Layout::FormatA);
  TextFile& f = writer.File();
  std::string line;  // for a record longer than the file's buffer
  f.WriteText(sheet.MakeRec(Layout::FormatA));
  writer.EndLine();
  for (const Diagram& d : sheet.Diagrams()) {
    f.WriteText(d.MakeRec(Layout::FormatA));
    writer.EndLine();
    for (const Element* e : d.Elements())
      writer.WriteElementLine(*e, Layout::FormatA, {}, line);
  }
  writer.Finish();
}

}  // namespace tvx
