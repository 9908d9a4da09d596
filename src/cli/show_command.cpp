/*
 * Carries out the show command: loads a sheet in either layout, turns away what cannot be drawn,
 * and draws the rest as SVG. ShowSheet gets the sheet and the failure code from LoadEither and
 * maps each way of failing to its own exit status. The drawing arrives piece by piece through a
 * callback, which writes to the output stream or to a file that is committed only once the drawing
 * is complete.
 */
#include "cli/show_command.h"

#include <memory>
#include <optional>
#include <ostream>

#include "base/errors.h"
#include "base/file_system.h"
#include "base/os_codes.h"
#include "cli/error_text.h"
#include "cli/exit_status.h"
#include "cli/translation.h"
#include "files/format_a.h"
#include "files/old_format.h"
#include "report/file_written_beside.h"
#include "report/sheet_picture.h"
#include "run/protocol_file.h"
#include "run/readable_path.h"

namespace tvx {

namespace {

// Loads the sheet in whichever layout it has: the old one first, then format A.
LoadStatus LoadEither(FileSystem& files, const std::string& path, TextMeasurer& measurer,
                      std::unique_ptr<Sheet>& sheet, int& code) {
  // Only kOtherLayout leads to the second attempt; any other status, failures included, ends the
  // loop. Each attempt opens the file again, because the handle was moved into the loader, and
  // starts with a new Sheet, so nothing from the first attempt is left in it.
  LoadStatus status = kUnreadable;
  for (const bool formatA : {false, true}) {
    sheet = std::make_unique<Sheet>();
    code = oscode::kOk;
    std::unique_ptr<FileHandle> file = files.OpenRead(path, code);
    LoadDetails details;
    status = formatA ? LoadA(std::move(file), code, measurer, *sheet, &details)
                     : LoadOld(std::move(file), code, measurer, *sheet, &details);
    // A code from reading takes precedence; without one, the code that opening the file gave
    // stands.
    if (status == kUnreadable)
      code = details.ReadCode != oscode::kOk ? details.ReadCode : code;
    if (status != kOtherLayout)
      break;
  }
  return status;
}

}  // namespace

std::string PicturesUsageText() {
  return TVX_TRANSLATED(
      "\n"
      "Seeing what a conversion changes:\n"
      "  tvxconv show [--svg=FILE] [--diagram=N] SHEET\n"
      "draws SHEET (either layout) as an SVG schematic of its data, each diagram a\n"
      "panel (--diagram=N: only the Nth), on standard output or into FILE.\n"
      "      --report=FILE   to-a and to-old: also write an HTML page of the run to\n"
      "                      FILE, with each adjusted sheet's changes and its picture\n"
      "                      before and after (with --dry-run: before converting)\n"
      "      --json-changes  --json, and each adjusted sheet's record lists what the\n"
      "                      adjustment changed (\"changes\")\n");
}

// Besides the statuses of a failed load or write, a diagram number the sheet does not have returns
// kUsage. That can be told only after loading, when the number of diagrams is known.
int ShowSheet(const ShowRequest& request, std::ostream& out, std::ostream& err, FileSystem& files,
              TextMeasurer& measurer) {
  std::unique_ptr<Sheet> sheet;
  int code = oscode::kOk;
  const LoadStatus status = LoadEither(files, request.Sheet, measurer, sheet, code);
  if (status == kUnreadable) {
    err << ErrorLine(request.Sheet, false, code, IoError::MessageFor(code)) << '\n';
    return exit_status::kRunError;
  }
  // Any status other than kLoaded and kNotSheetFile that gets here is reported as a broken
  // structure.
  if (status != kLoaded) {
    err << kProgram << ": " << ReadablePath(request.Sheet) << ": "
        << (status == kNotSheetFile ? TVX_TRANSLATED("not a sheet file")
                                    : TVX_TRANSLATED("the sheet's structure is broken"))
        << '\n';
    return exit_status::kSomeNotConverted;
  }
  // Diagram counts from 0, so a sheet with 3 diagrams accepts up to 2 and refuses 3.
  if (request.Diagram >= sheet->DiagramCount()) {
    err << kProgram << ": " << ReadablePath(request.Sheet) << ": "
        << Substituted(TVX_TRANSLATED("the sheet has %s diagrams"),
                       std::to_string(sheet->DiagramCount()))
        << '\n';
    return exit_status::kUsage;
  }
  PictureOptions options;
  options.Diagram = request.Diagram;
  options.Title = ReadablePath(request.Sheet);
  if (request.Svg.empty()) {
    DrawSheet(*sheet, options, [&out](std::string_view text) { out << text; });
    // The flush comes before the status is chosen, so that a write error still held back by
    // buffering is seen; a stream that failed earlier during the drawing gives kRunError too.
    return out.flush() ? exit_status::kOk : exit_status::kRunError;
  }
  // Creating the file, writing and committing share one handler. An IoError while drawing skips
  // Commit and is reported under the picture's path, not the sheet's.
  try {
    FileWrittenBeside picture(files, request.Svg);
    DrawSheet(*sheet, options, [&picture](std::string_view text) { picture.Write(text); });
    picture.Commit();
  } catch (const IoError& e) {
    err << ErrorLine(request.Svg, false, e.Code(), IoError::MessageFor(e.Code())) << '\n';
    return exit_status::kRunError;
  }
  return exit_status::kOk;
}

}  // namespace tvx
