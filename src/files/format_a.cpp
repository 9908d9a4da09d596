#include "files/format_a.h"

#include "files/sheet_file_frame.h"

namespace tvx {

namespace {

void ReadRecordLine(TextFile& file, std::string& record) {
  file.ReadLine(record);
  Check();
}

void ReadABody(TextFile& file, const std::string&, tLt& sheet, Context& ctx) {
  std::string record;
  ReadRecordLine(file, record);
  // Every diagram the record announces needs a line of its own.
  ctx.ObjectBudget = file.BytesLeft();
  sheet.ParseRec(record, ctx);

  const std::ptrdiff_t diagrams = sheet.DiagramCount();
  for (std::ptrdiff_t i = 0; i < diagrams; ++i) {
    tTv* d = sheet.DiagramAt(i);
    ReadRecordLine(file, record);
    // The diagrams after this one need a line each as well.
    ctx.ObjectBudget = file.BytesLeft() - (diagrams - 1 - i);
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
