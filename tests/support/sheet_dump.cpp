/*
 * Renders a sheet as plain text so that two sheets can be compared as strings. DumpSheet walks the
 * diagrams and their elements, and Where turns each link into a position, so equal structures give
 * equal text wherever their elements lie in memory.
 */
#include "support/sheet_dump.h"

#include "base/font.h"
#include "sheet/font_record.h"

namespace tvx::test {

// An element without a parent has no sheet position and gets "?" in its place: "?:4" against "2:4"
// for one in the diagram at position 2.
std::string Where(const Element* e) {
  if (e == nullptr)
    return "-";
  if (e->Parent == nullptr)
    return "?:" + std::to_string(e->DiagramPos());
  return std::to_string(e->Parent->SheetPos()) + ":" + std::to_string(e->DiagramPos());
}

// With `withS5` false a "*" takes the fifth string's place, so the line keeps its five fields and
// sheets differing only there compare equal.
std::string DumpSheet(const Sheet& sheet, bool withS5) {
  std::string out = "sheet [" + sheet.S1 + "|" + sheet.S2 + "|" + sheet.S3 + "|" + sheet.S4 + "|" +
                    (withS5 ? sheet.S5 : std::string("*")) + "] font " + FontToRec(sheet.Font) +
                    "\n";
  for (const Diagram& d : sheet.Diagrams()) {
    out += "diagram " + std::to_string(d.SheetPos()) + " kind " + std::to_string(d.Kind) + " num " +
           std::to_string(d.Num) + (d.FlagF ? " F" : " -") + " [" + d.S1 + "|" + d.S2 + "|" + d.S3 +
           "|" + d.S4 + "|" + d.S5 + "]\n";
    for (const auto& e : d.Elements()) {
      // Only set flags leave a letter, in fixed order: FlagZ and FlagM alone give "ZM", no flags
      // give nothing.
      out += "  " + Where(e) + " kind " + std::to_string(e->Kind) + " at " + std::to_string(e->X) +
             "," + std::to_string(e->Y) + " aux " + std::to_string(e->Aux) + " ext " +
             std::to_string(e->ExtTop) + "," + std::to_string(e->ExtLeft) + "," +
             std::to_string(e->ExtBottom) + "," + std::to_string(e->ExtRight) + " down " +
             Where(e->LinkDown) + " right " + Where(e->LinkRight) + " ref " + Where(e->Ref) +
             " up " + Where(e->LinkUp) + " left " + Where(e->LinkLeft) + " flags " +
             (e->FlagZ ? "Z" : "") + (e->FlagC ? "C" : "") + (e->FlagD ? "D" : "") +
             (e->FlagM ? "M" : "") + (e->FlagF ? "F" : "") + " [" + std::string(e->S1()) + "|" +
             std::string(e->S2()) + "|" + std::string(e->S3()) + "|" + std::string(e->S4()) + "|" +
             std::string(e->S5()) + "|" + std::string(e->S6()) + "|" + std::string(e->S7()) + "]\n";
    }
  }
  return out;
}

// Follows the sheet's own Elements list, not the diagram by diagram walk of DumpSheet, so it can
// show a difference in order that the dump does not.
std::vector<std::string> SheetOrder(const Sheet& sheet) {
  std::vector<std::string> order;
  for (const Element* e : sheet.Elements())
    order.push_back(Where(e));
  return order;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines)
    out += line + "\r\n";
  return out;
}

}  // namespace tvx::test
