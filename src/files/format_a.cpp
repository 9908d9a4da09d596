#include "files/format_a.h"

#include "files/sheet_file_frame.h"

namespace tvx {

namespace {

// The shortest lines that can hold a diagram or an element record: "0,0,0,,,,,," (three numbers,
// six empty items) and "0,0,0,0" followed by fifteen empty items.
constexpr std::int64_t kShortestDiagramLine = 11;
constexpr std::int64_t kShortestElementLine = 22;

void ReadRecordLine(TextFile& file, std::string& record) {
  file.ReadLine(record);
  Check();
}

void ReadABody(TextFile& file, const std::string&, tLt& sheet, Context& ctx) {
  std::string record;
  ReadRecordLine(file, record);
  // Every diagram the record announces needs a line of its own.
  ctx.ObjectBudget = file.BytesLeft() / kShortestDiagramLine;
  sheet.ParseRec(record, ctx);

  const std::ptrdiff_t diagrams = sheet.DiagramCount();
  for (std::ptrdiff_t i = 0; i < diagrams; ++i) {
    tTv* d = sheet.DiagramAt(i);
    ReadRecordLine(file, record);
    // Its elements need a line each, and so do the diagrams after this one.
    ctx.ObjectBudget =
        (file.BytesLeft() - kShortestDiagramLine * (diagrams - 1 - i)) / kShortestElementLine;
    d->ParseRec(record, ctx);
    for (const auto& e : d->Elements()) {
      ReadRecordLine(file, record);
      e->ParseRec(record, d, ctx);
      sheet.AppendElement(e.get());
    }
  }
}

}  // namespace

LoadStatus LoadA(const std::string& path, tLt& sheet, Context& ctx) {
  return LoadSheetFile(path, SheetLayout::A, sheet, ctx, ReadABody);
}

void SaveA(const std::string& path, const tLt& sheet, Context& ctx) {
  SheetFileWriter writer(path, SheetLayout::A, ctx);
  TextFile& f = writer.File();
  f.WriteText(sheet.MakeRec(ctx));
  writer.EndLine();
  for (const auto& d : sheet.Diagrams()) {
    f.WriteText(d->MakeRec(ctx));
    writer.EndLine();
    for (const auto& e : d->Elements()) {
      f.WriteText(e->MakeRec(ctx));
      writer.EndLine();
    }
  }
  writer.Finish();
}

}  // namespace tvx
