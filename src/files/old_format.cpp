#include "files/old_format.h"

#include <array>

#include "base/errors.h"
#include "files/sheet_file_frame.h"

namespace tvx {

namespace {

// The numbers standing before the record on an element line.
enum ElementNumber {
  kKind,
  kX,
  kY,
  kAux,
  kExtTop,
  kExtLeft,
  kExtBottom,
  kExtRight,
  kLinkDown,
  kLinkRight,
  kRef,
  kDiagram,
  kElementNumbers
};

// Reads a line that begins with integers: the integers, the one blank after them (unless the
// line ends there), then the rest of the line as the record, which holds until the next read
// (`scratch` may hold it). Raises what the line met.
template <std::size_t N>
std::string_view ReadNumberedLine(TextFile& file, std::array<std::int32_t, N>& numbers,
                                  std::string& scratch) {
  file.ReadInts(numbers.data(), numbers.size());
  file.TakeOneChar();
  const std::string_view record = file.ReadLineView(scratch);
  file.Check();
  return record;
}

// The shortest lines that can hold a diagram or an element: "0 0 ,,," (two numbers and a
// record of four empty items), and twelve one-digit numbers, each with its blank, before a record
// of eight empty items.
constexpr std::int64_t kShortestDiagramLine = 7;
constexpr std::int64_t kShortestElementLine = 31;

// Every diagram and element needs a line of its own: a count that the rest of the file cannot
// hold, or a negative one, is broken, and is refused before anything is created for it.
void CheckCounts(std::int32_t diagrams, std::int32_t elements, std::int64_t bytesLeft) {
  if (diagrams < 0 || elements < 0)
    throw CountMismatchError();
  const std::int64_t needed = kShortestDiagramLine * diagrams + kShortestElementLine * elements;
  if (needed > bytesLeft)
    throw CountBeyondFileError();
}

// Format A can name only elements of an element's own diagram; a file that links across
// diagrams would convert into one that no load accepts.
void CheckLinksStayInTheirDiagrams(const Sheet& sheet) {
  for (const Element* e : sheet.Elements()) {
    for (const Element* target : {e->LinkDown, e->LinkRight, e->Ref}) {
      if (target != nullptr && target->Parent != e->Parent)
        throw CrossDiagramLinkError();
    }
  }
}

void ReadOldBody(TextFile& file, Sheet& sheet, TextMeasurer& measurer) {
  std::string scratch;
  std::array<std::int32_t, 2> counts{};
  std::string_view record = ReadNumberedLine(file, counts, scratch);
  const auto [diagrams, elements] = counts;
  sheet.ParseRec(record, Layout::Old);
  sheet.MeasureTextLineHeight(measurer);

  CheckCounts(diagrams, elements, file.BytesLeft());
  sheet.Reserve(static_cast<std::size_t>(diagrams), static_cast<std::size_t>(elements));
  for (std::int32_t i = 0; i < diagrams; ++i)
    Diagram::Create(0, sheet);
  for (std::int32_t i = 0; i < elements; ++i)
    Element::Create(kind::kNode, &sheet, nullptr);

  std::array<std::int32_t, 2> head{};
  for (Diagram& diagram : sheet.Diagrams()) {
    record = ReadNumberedLine(file, head, scratch);
    diagram.Kind = static_cast<std::uint8_t>(head[0]);
    diagram.Num = head[1];
    diagram.ParseRec(record, Layout::Old);
  }

  std::array<std::int32_t, kElementNumbers> n{};
  for (Element* e : sheet.Elements()) {
    record = ReadNumberedLine(file, n, scratch);
    e->X = n[kX];
    e->Y = n[kY];
    e->Aux = n[kAux];
    e->ExtTop = n[kExtTop];
    e->ExtLeft = n[kExtLeft];
    e->ExtBottom = n[kExtBottom];
    e->ExtRight = n[kExtRight];
    e->Kind = static_cast<std::uint8_t>(n[kKind]);
    if (n[kLinkDown] >= 0)
      e->Link(Element::LinkSide::Down, sheet.ElementAt(n[kLinkDown]));
    if (n[kLinkRight] >= 0)
      e->Link(Element::LinkSide::Right, sheet.ElementAt(n[kLinkRight]));
    if (n[kRef] >= 0)
      e->Ref = sheet.ElementAt(n[kRef]);
    e->Parent = sheet.DiagramAt(n[kDiagram]);
    e->ParseRec(record, Layout::Old, nullptr);
    e->Parent->JoinElement(e);
  }

  CheckLinksStayInTheirDiagrams(sheet);
}

std::int32_t PositionOf(const Element* e) {
  return e == nullptr ? -1 : static_cast<std::int32_t>(e->SheetPos());
}

}  // namespace

LoadStatus LoadOld(std::unique_ptr<FileHandle> opened, int openCode, TextMeasurer& measurer,
                   Sheet& sheet, LoadDetails* details, std::int64_t maxBytes) {
  return LoadSheetFile(std::move(opened), openCode, Layout::Old, sheet, measurer, ReadOldBody,
                       details, maxBytes);
}

void SaveOld(FileHandle& out, const Sheet& sheet) {
  SheetFileWriter writer(out, Layout::Old);
  TextFile& f = writer.File();

  f.WriteInt(static_cast<std::int32_t>(sheet.DiagramCount()));
  f.WriteChar(' ');
  f.WriteInt(static_cast<std::int32_t>(sheet.ElementCount()));
  f.WriteChar(' ');
  f.WriteText(sheet.MakeRec(Layout::Old));
  writer.EndLine();

  for (const Diagram& d : sheet.Diagrams()) {
    f.WriteInt(d.Kind);
    f.WriteChar(' ');
    f.WriteInt(d.Num);
    f.WriteChar(' ');
    f.WriteText(d.MakeRec(Layout::Old));
    writer.EndLine();
  }

  std::string line;  // for a line longer than the file's buffer
  for (const Element* e : sheet.Elements()) {
    const std::int32_t numbers[kElementNumbers] = {
        e->Kind,
        e->X,
        e->Y,
        e->Aux,
        e->ExtTop,
        e->ExtLeft,
        e->ExtBottom,
        e->ExtRight,
        PositionOf(e->LinkDown),
        PositionOf(e->LinkRight),
        PositionOf(e->Ref),
        e->Parent == nullptr ? -1 : static_cast<std::int32_t>(e->Parent->SheetPos()),
    };
    writer.WriteElementLine(*e, Layout::Old, numbers, line);
  }

  writer.Finish();
}

}  // namespace tvx
