/*
 * The font is decoded into the report first, because the measurer describes that copy; a cell
 * height of 16 gives a line height of 22.
 */
#include "platform/line_height.h"

#include "sheet/checked_math.h"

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
