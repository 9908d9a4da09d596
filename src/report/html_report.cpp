#include "report/html_report.h"

#include <algorithm>
#include <cstdlib>

#include "base/errors.h"
#include "report/sheet_picture.h"
#include "run/protocol_file.h"
#include "run/readable_path.h"

namespace tvx {

namespace {

// Fits 1366×768 (a column of at most 1320 pixels; the picture and its table side by side when
// there is room, one under the other when not) and prints: no fixed parts, a sheet per page where
// it fits, links in black. The contents list and the summary come last in the file and first on
// the screen.
constexpr const char* kStyle = R"(
:root { color-scheme: light; }
body { font: 14px/1.4 "DejaVu Sans", Arial, sans-serif; color: #222; background: #fff;
  margin: 0 auto; padding: 12px 20px; max-width: 1320px; display: flex; flex-direction: column; }
header { order: -4; } #summary { order: -3; } #contents { order: -2; } #details { order: -1; }
main { order: 0; }
h1 { font-size: 22px; margin: 4px 0 6px; } h2 { font-size: 17px; margin: 14px 0 6px; }
.note { color: #555; } .warn { color: #a00; }
pre { background: #f6f6f3; padding: 6px 10px; border: 1px solid #ddd; overflow-x: auto;
  display: inline-block; font-size: 12px; line-height: 1.25; margin: 4px 0; }
#contents ol { columns: 2; column-gap: 32px; padding-left: 28px; margin: 4px 0; }
#contents li { break-inside: avoid; }
.sheet { border-top: 2px solid #999; padding-top: 4px; margin-top: 14px; }
.sheet h2 { word-break: break-all; }
.sheet h2 .n { color: #777; margin-right: 6px; }
.kod { font-family: "DejaVu Sans Mono", monospace; background: #ffe3b3; padding: 0 4px; }
.up { font-size: 12px; font-weight: normal; margin-left: 8px; }
ul.letters { margin: 2px 0 8px; padding-left: 22px; }
.pair { display: grid; grid-template-columns: minmax(0, 3fr) minmax(0, 2fr); gap: 14px;
  align-items: start; }
@media (max-width: 1100px) { .pair { grid-template-columns: 1fr; } }
.picture { margin: 0; border: 1px solid #ccc; }
.picture svg { display: block; height: auto; }
figcaption { font-size: 12px; color: #555; padding: 4px 6px; }
.swatch { display: inline-block; width: 18px; height: 10px; vertical-align: middle;
  margin: 0 3px 0 8px; }
.old { border: 1.5px dashed #c0392b; } .new { background: #ffe3b3; border: 2px solid #d35400; }
.same { background: #eee; border: 1px solid #999; }
table { border-collapse: collapse; width: 100%; font-size: 12px; }
th, td { border: 1px solid #ccc; padding: 2px 5px; text-align: left; vertical-align: top; }
th { background: #f0f0ec; }
td.f { white-space: nowrap; } td.t { word-break: break-word; }
.arrow { color: #d35400; }
@media print {
  body { max-width: none; padding: 0; font-size: 11px; }
  .sheet { break-inside: avoid-page; } .up { display: none; }
  a { color: #000; text-decoration: none; }
  .pair { grid-template-columns: 1fr; }
}
)";

std::string Html(std::string_view utf8) {
  return XmlEscaped(utf8);
}

// A number for a person: 1 234 567.
std::string Grouped(std::int64_t n) {
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string grouped = n < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0)
      grouped += ' ';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace

std::string LetterWords(char letter, std::int32_t textLineHeight) {
  switch (letter) {
    case 'A':
      return "in diagrams of kind 2 (gnome), elements were moved up by their lower extent, that "
             "extent doubled and the upper one set to 0; the row of the last such element was "
             "brought to one Y.";
    case 'B':
      return "text assemblies lost the first two items of their text 7 (items not beginning with "
             "two digits).";
    case 'C':
      return "vertical extents were laid out as format A has them: boxes such as actions and "
             "questions split their height evenly around Y; text lines (periods, parameters, "
             "left and right comments) begin one text line (" +
             std::to_string(textLineHeight) + " pixels) above Y, keeping their height.";
    case 'D':
      return "parallel action nodes lost their vertical extent.";
    default:
      return "";
  }
}

namespace {

std::string Value(std::string_view cp1251) {
  return "<q>" + Html(ShownText(cp1251, 80)) + "</q>";
}

std::string FieldCell(const FieldChange& f) {
  std::string cell = "<b>" + std::string(FieldName(f.Field)) + "</b> ";
  if (f.Field == ChangedField::Text7)
    return cell + Value(f.OldText) + " <span class=\"arrow\">→</span> " + Value(f.NewText);
  return cell + std::to_string(f.Old) + " <span class=\"arrow\">→</span> " + std::to_string(f.New);
}

}  // namespace

std::string ChangesTable(const std::vector<ElementChange>& changes, std::size_t mostRows) {
  std::string d =
      "<table><thead><tr><th>Pass</th><th>Diagram</th>"
      "<th title=\"position in the diagram, from 0\">#</th><th>Kind</th><th>Text 1</th>"
      "<th>Old → new</th></tr></thead><tbody>\n";
  std::size_t rows = 0;
  for (const ElementChange& c : changes) {
    if (rows++ == mostRows)
      break;
    d += "<tr><td>" + std::string(1, c.Pass) + "</td><td>" +
         (c.Diagram >= 0 ? std::to_string(c.Diagram + 1) : std::string("–")) + "</td><td>" +
         std::to_string(c.Position) + "</td><td>" + Html(KindName(c.Kind)) +
         "</td><td class=\"t\">" + Html(ShownText(c.FirstText, 40)) + "</td><td class=\"t\">";
    for (std::size_t i = 0; i < c.Fields.size(); ++i)
      d += (i > 0 ? "<br>" : "") + FieldCell(c.Fields[i]);
    if (!c.RemovedItems.empty()) {
      d += "<br>removed:";
      for (const std::string& item : c.RemovedItems)
        d.append(" ").append(Value(item));
    }
    d += "</td></tr>\n";
  }
  return d + "</tbody></table>";
}

bool HtmlReport::Bigger(const Section& a, const Section& b) {
  if (a.Key != b.Key)
    return a.Key > b.Key;
  return a.Number < b.Number;
}

HtmlReport::HtmlReport(FileSystem& files, const std::string& path, RunInfo info)
    : file_(files, path), info_(std::move(info)) {
  const std::string title =
      std::string(info_.DryRun ? "What converting would change" : "What the conversion changed");
  Write(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      Html(title + ": tvxconv " + info_.What) + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<header>\n<h1>" + Html(title) + "</h1>\n<p>tvxconv " +
      Html(info_.What) +
      (info_.DryRun ? " (a dry run: nothing was written; these are the changes a real run "
                      "makes)"
                    : "") +
      ". Each sheet whose data the conversion adjusted is shown with its letters in words, "
      "a table of its changed elements and a picture: a schematic of the sheet's data, not "
      "the editor's look, with each element's old box dashed behind its new one, changed "
      "elements highlighted and the others grey. Check these sheets in the editor.</p>\n"
      "</header>\n<main>\n<h2>Every adjusted sheet, in the order of the protocol</h2>\n"
      "<table class=\"run\"><thead><tr><th>#</th><th>Sheet</th><th>Kod</th><th>Elements "
      "changed</th><th>Pixels of change</th></tr></thead><tbody>\n");
}

std::function<void()> HtmlReport::OnAdjusted(const AdjustedSheet& sheet) {
  auto section = std::make_shared<Section>();
  section->Path = ReadablePath(sheet.Path);
  section->Letters = sheet.Letters;
  std::vector<std::ptrdiff_t> elements;
  elements.reserve(sheet.Changes.size());
  for (const ElementChange& c : sheet.Changes) {
    elements.push_back(c.SheetPosition);
    for (const FieldChange& f : c.Fields) {
      if (f.Field != ChangedField::Text7)
        section->Moved += std::llabs(std::int64_t{f.New} - f.Old);
    }
  }
  std::sort(elements.begin(), elements.end());
  section->Elements = std::unique(elements.begin(), elements.end()) - elements.begin();
  const auto clamp = [](std::int64_t v, std::int64_t most) {
    return static_cast<Size>(std::min(v, most));
  };
  section->Key = clamp(section->Elements, 0x7fffffff) << 32 | clamp(section->Moved, 0xffffffff);
  if (section->Key > floor_.load(std::memory_order_relaxed))
    section->Detail = Details(sheet, section->Path, pictures_.fetch_add(1));
  return [this, section] { Show(section); };
}

std::string HtmlReport::Details(const AdjustedSheet& sheet, const std::string& path,
                                std::uint64_t picture) {
  std::string d;
  d += "<ul class=\"letters\">";
  for (const char letter : sheet.Letters) {
    d += "<li><span class=\"kod\">" + std::string(1, letter) + "</span> " +
         Html(LetterWords(letter, sheet.Adjusted.TextLineHeight)) + "</li>";
  }
  d += "</ul>\n<div class=\"pair\">\n<figure class=\"picture\">";
  PictureOptions options;
  options.MaxPerDiagram = 1500;
  options.MaxElements = 3000;
  options.Changes = &sheet.Changes;
  options.IdPrefix = "p" + std::to_string(picture) + "-";
  options.Title = path;
  DrawSheet(sheet.Adjusted, options, [&d](std::string_view text) { d += text; });
  d += "<figcaption>Before <span class=\"swatch old\"></span> dashed, after <span "
       "class=\"swatch new\"></span> changed, <span class=\"swatch same\"></span> "
       "unchanged; arrows: links down (blue), right (green), reference (dotted).</figcaption>"
       "</figure>\n<div class=\"changes\">";
  d += ChangesTable(sheet.Changes, kMostRows);
  if (sheet.Changes.size() > kMostRows) {
    d += "<p class=\"warn\">The table shows the first " + Grouped(kMostRows) + " of " +
         Grouped(static_cast<std::int64_t>(sheet.Changes.size())) + " changes.</p>";
  }
  if (sheet.Changes.empty()) {
    d += "<p class=\"note\">The adjustment counted these passes without changing a value (an "
         "element whose extents were already 0).</p>";
  }
  d += "</div>\n</div>\n";
  return d;
}

void HtmlReport::Show(const std::shared_ptr<Section>& section) {
  Section& s = *section;
  s.Number = ++sheets_;
  Write("<tr><td>" + std::to_string(s.Number) + "</td><td class=\"t\">" + Html(s.Path) +
        "</td><td><span class=\"kod\">" + s.Letters + "</span></td><td>" + Grouped(s.Elements) +
        "</td><td>" + Grouped(s.Moved) + "</td></tr>\n");
  // Details are kept only of the biggest changes so far: their memory stays bounded.
  if (s.Detail.empty() || s.Key <= floor_.load(std::memory_order_relaxed)) {
    anyLeftOut_ = true;
    return;
  }
  detailBytes_ += s.Detail.size();
  biggest_.push(section);
  while (biggest_.size() > kMostDetailed || detailBytes_ > kDetailBytes)
    Evict();
}

void HtmlReport::Evict() {
  const std::shared_ptr<Section> smallest = biggest_.top();
  biggest_.pop();
  detailBytes_ -= smallest->Detail.size();
  anyLeftOut_ = true;
  if (smallest->Key > floor_.load(std::memory_order_relaxed))
    floor_.store(smallest->Key, std::memory_order_relaxed);
}

void HtmlReport::Write(std::string_view text) {
  if (failed_)
    return;
  try {
    file_.Write(text);
  } catch (const IoError& e) {
    failed_ = e.Code();  // told at the end; the run goes on
  }
}

void HtmlReport::Finish(const std::vector<std::string>& summary) {
  Write("</tbody></table>\n");
  if (sheets_ == 0) {
    Write(info_.ToA ? "<p>No sheet needed an adjustment: every converted sheet keeps its "
                      "elements as they were.</p>\n"
                    : "<p>A conversion to the old layout changes no element: there is nothing "
                      "to show.</p>\n");
  }
  Write("</main>\n");
  std::vector<std::shared_ptr<Section>> kept;
  kept.reserve(biggest_.size());
  while (!biggest_.empty()) {
    kept.push_back(biggest_.top());
    biggest_.pop();
  }
  std::reverse(kept.begin(), kept.end());
  Write("<nav id=\"contents\">\n<h2>Contents: adjusted sheets, biggest changes first</h2>\n");
  if (!kept.empty()) {
    Write("<ol>\n");
    for (const std::shared_ptr<Section>& s : kept) {
      Write("<li><a href=\"#s" + std::to_string(s->Number) + "\">" + Html(s->Path) +
            "</a> <span class=\"kod\">" + s->Letters + "</span> " + Grouped(s->Elements) +
            (s->Elements == 1 ? " element, " : " elements, ") + Grouped(s->Moved) + " px</li>\n");
    }
    Write("</ol>\n");
  } else {
    Write("<p class=\"note\">None.</p>\n");
  }
  if (anyLeftOut_) {
    Write("<p class=\"warn\">Tables and pictures are shown for the " +
          Grouped(static_cast<std::int64_t>(kept.size())) +
          " sheets with the biggest changes (at most " + Grouped(kMostDetailed) +
          "); every adjusted sheet is listed at the end in the order of the protocol. "
          "<code>tvxconv show</code> draws any sheet, and a report of a part of the folder "
          "details its sheets.</p>\n");
  }
  Write("</nav>\n<div id=\"details\">\n");
  // Each section links to the next and the previous one, biggest first, to step through them.
  const auto link = [&kept](std::size_t i, const char* words) {
    return i < kept.size() ? "<a class=\"up\" href=\"#s" + std::to_string(kept[i]->Number) + "\">" +
                                 words + "</a>"
                           : std::string();
  };
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Section& s = *kept[i];
    Write("<section class=\"sheet\" id=\"s" + std::to_string(s.Number) +
          "\">\n<h2><span class=\"n\">" + std::to_string(s.Number) + ".</span>" + Html(s.Path) +
          " <span class=\"kod\">Kod=" + s.Letters + "</span>" +
          (i > 0 ? link(i - 1, "‹ previous") : std::string()) + link(i + 1, "next ›") +
          "<a class=\"up\" href=\"#contents\">contents ↑</a></h2>\n" + "<p class=\"note\">" +
          Grouped(s.Elements) + (s.Elements == 1 ? " element" : " elements") + " changed, " +
          Grouped(s.Moved) + " pixels of change in all.</p>\n");
    Write(s.Detail);
    Write("</section>\n");
  }
  Write("</div>\n<section id=\"summary\">\n<pre>");
  for (const std::string& line : summary)
    Write(Html(line) + "\n");
  Write(std::string("</pre>\n<p class=\"note\">") + Grouped(sheets_) +
        (sheets_ == 1 ? " adjusted sheet."
                      : " adjusted sheets; they are numbered in the order of the protocol.") +
        "</p>\n"
        "</section>\n</body>\n</html>\n");
  if (failed_)
    throw IoError(*failed_);
  file_.Commit();
}

}  // namespace tvx
