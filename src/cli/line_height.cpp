/*
 * Parses the record into the report's own font first, because the measurement reads that font; a
 * cell height of 13 gives a line height of 19.
 */
#include "cli/line_height.h"

#include "base/checked_math.h"
#include "sheet/font_record.h"

namespace tvx {

LineHeightReport MeasureLineHeight(std::string_view fontRecord, FontMeasurer& measurer) {
  LineHeightReport report;
  RecToFont(fontRecord, report.Font);
  FontReport measured = measurer.Describe(report.Font);
  report.TextLineHeight = CheckedAdd(measured.CellHeight, 6);
  report.Face = std::move(measured.Face);
  report.File = std::move(measured.File);
  return report;
}

}  // namespace tvx
