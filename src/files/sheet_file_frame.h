#pragma once
// What both layouts share: the header line that begins every sheet file, the frame of a load
// (open, header tests, body, status) and the opening and closing steps of a save.

#include <string>

#include "files/load_status.h"
#include "sheet/context.h"
#include "sheet/sheet.h"
#include "sheet/text_file.h"

namespace tvx {

enum class SheetLayout { Old, A };

// Reads the rest of the file after the header line into the sheet; raises on any failure.
using LoadBody = void (*)(TextFile& file, const std::string& path, tLt& sheet, Context& ctx);

// Opens the file, tests its header line for `layout` and runs `body`. Never raises: any error
// gives kBroken, unless the header tests already set kNotSheetFile or kOtherLayout. The file is
// read through ctx.Files.
LoadStatus LoadSheetFile(const std::string& path, SheetLayout layout, tLt& sheet, Context& ctx,
                         LoadBody body);

// The layout a first line announces, or false when it is no header line of a sheet file.
bool HeaderLayout(const std::string& firstLine, SheetLayout& layout);

// Lowers ctx.ObjectBudget for the span of one step of a load and puts it back afterwards.
class ObjectBudgetScope {
 public:
  explicit ObjectBudgetScope(Context& ctx) : ctx_(ctx), saved_(ctx.ObjectBudget) {}
  ObjectBudgetScope(const ObjectBudgetScope&) = delete;
  ObjectBudgetScope& operator=(const ObjectBudgetScope&) = delete;
  ~ObjectBudgetScope() { ctx_.ObjectBudget = saved_; }

 private:
  Context& ctx_;
  std::int64_t saved_;
};

// A save: opens the file for writing and writes the header line of `layout`, each step
// checked; Finish flushes and closes, each checked. Raises IoError on any failure.
class SheetFileWriter {
 public:
  SheetFileWriter(const std::string& path, SheetLayout layout, Context& ctx);
  TextFile& File() { return file_; }
  // Ends the current line and raises a failure that it met.
  void EndLine() {
    file_.EndLine();
    Check();
  }
  void Finish();

 private:
  static FileSystem& FilesOf(Context& ctx);

  TextFile file_;
};

}  // namespace tvx
