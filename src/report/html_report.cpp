/*
 * Builds one HTML page about the sheets whose elements a conversion changed, with tables and
 * pictures for the most changed ones. OnAdjusted measures a sheet's change, prepares what its
 * details need and returns a function; running it calls Show, which numbers the sheet, writes its
 * row and puts it in a bounded queue. Evict drops the least changed section and raises floor_,
 * which OnAdjusted reads to skip preparing what Show would refuse. Finish empties the queue,
 * renders the remaining details in batches through MakeDetails and commits the file, so it has to
 * come after the returned functions have run.
 */
#include "report/html_report.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "base/errors.h"
#include "report/sheet_picture.h"
#include "run/protocol_file.h"
#include "run/readable_path.h"

namespace tvx {

namespace {

// Fits 1366×768 (a column of at most 1320 pixels; the picture and its table side by side when
// there is room, one under the other when not) and prints: no fixed parts, each sheet from a new
// page, its picture made to fit a page (a browser cuts a taller one), links in black. The contents
// list and the summary come last in the file and first on the screen.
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
td.f { white-space: nowrap; } td.t { overflow-wrap: anywhere; }
.changes td.t { min-width: 6em; }
.arrow { color: #d35400; }
@media print {
  body { max-width: none; padding: 0; font-size: 11px; }
  .sheet { break-before: page; } .sheet h2 { break-after: avoid-page; }
  tr { break-inside: avoid-page; }
  /* A picture is one piece: with its heading and words on a page at most, never cut. */
  .picture { break-inside: avoid-page; }
  .picture svg { width: auto; max-width: 100%; max-height: 175mm; margin: 0 auto; }
  .up { display: none; }
  a { color: #000; text-decoration: none; }
  .pair { grid-template-columns: 1fr; }
}
)";

// A picture shows at most these elements of a diagram and of a sheet.
constexpr std::size_t kMostPerDiagram = 1500;
// The limit for the whole sheet can bite first: three diagrams of 1500 elements make 4500, of
// which at most 3000 are shown.
constexpr std::size_t kMostDrawn = 3000;
// Details made side by side when the page is finished.
constexpr std::size_t kDetailBatch = 8;

std::string Html(std::string_view utf8) {
  return XmlEscaped(utf8);
}

// A number for a person: 1 234 567.
std::string Grouped(std::int64_t n) {
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string grouped = n < 0 ? "-" : "";
  // A space goes in where the digits still to come are a multiple of three: for 1234567 before i =
  // 1 (6 left) and i = 4 (3 left). The test i > 0 keeps 123456 from starting with a space.
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0)
      grouped += ' ';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace

// Gives the reader's explanation of one pass letter, as plain text that the caller escapes. The
// line height matters to 'C' alone; an unknown letter gives an empty text, not a failure.
std::string LetterWords(char letter, std::int32_t textLineHeight) {
  switch (letter) {
    case 'A':
      return "в диаграммах вида 2 (Гном) элементы с ненулевым верхним отступом (ExtTop) подняты "
             "на свой нижний отступ (ExtBottom), нижний отступ удвоен, верхний обнулён; ряд "
             "последнего такого элемента выровнен по одному Y.";
    case 'B':
      return "у сборок текста из текста 7 убраны два первых пункта (там, где первый пункт не "
             "начинается с двух цифр).";
    case 'C':
      return "вертикальные отступы приведены к правилам формата A: у блоков (действия, вопросы и "
             "т. п.) с нулевым верхним отступом высота поровну поделена выше и ниже Y; текстовые "
             "строки (периоды, параметры, левые и правые комментарии) начинаются на одну строку "
             "текста (" +
             std::to_string(textLineHeight) + " пикс.) выше Y и сохраняют свою высоту.";
    case 'D':
      return "у узлов параллельного действия обнулены вертикальные отступы.";
    default:
      return "";
  }
}

namespace {

std::string Value(std::string_view cp1251) {
  return "<q>" + Html(ShownText(cp1251, 80)) + "</q>";
}

// Text 7 is the one field whose change lies in OldText and NewText; the others are read from the
// numbers Old and New.
std::string FieldCell(const FieldChange& f) {
  std::string cell = "<b>" +
                     std::string(f.Field == ChangedField::Text7 ? "текст 7" : FieldName(f.Field)) +
                     "</b> ";
  if (f.Field == ChangedField::Text7)
    return cell + Value(f.OldText) + " <span class=\"arrow\">→</span> " + Value(f.NewText);
  return cell + std::to_string(f.Old) + " <span class=\"arrow\">→</span> " + std::to_string(f.New);
}

}  // namespace

// Shows at most mostRows changes, in the order given. It does not say that some were cut: Details
// adds that note, since it knows the full count.
std::string ChangesTable(const std::vector<ElementChange>& changes, std::size_t mostRows) {
  std::string d =
      "<table><thead><tr><th>Проход</th><th>Диаграмма</th>"
      "<th title=\"место в диаграмме, от 0\">№</th><th>Вид</th><th>Текст 1</th>"
      "<th>Было → стало</th></tr></thead><tbody>\n";
  std::size_t rows = 0;
  for (const ElementChange& c : changes) {
    if (rows++ == mostRows)
      break;
    // Diagrams are counted from 0 in the data and from 1 on the page, so Diagram 0 is shown as 1
    // and a negative one as a dash. Position stays counted from 0, as the column's title tells.
    d += "<tr><td>" + std::string(1, c.Pass) + "</td><td>" +
         (c.Diagram >= 0 ? std::to_string(c.Diagram + 1) : std::string("–")) + "</td><td>" +
         std::to_string(c.Position) + "</td><td>" + Html(ShownKind(c.Kind)) +
         "</td><td class=\"t\">" + Html(ShownText(c.FirstText, 40)) + "</td><td class=\"t\">";
    for (std::size_t i = 0; i < c.Fields.size(); ++i)
      d += (i > 0 ? "<br>" : "") + FieldCell(c.Fields[i]);
    if (!c.RemovedItems.empty()) {
      d += "<br>убраны:";
      for (const std::string& item : c.RemovedItems)
        d.append(" ").append(Value(item));
    }
    d += "</td></tr>\n";
  }
  return d + "</tbody></table>";
}

// Orders by Key and, for equal keys, puts the lower Number first. The queue keeps the last section
// of this order on top, so of two sheets with the same Key the later one is evicted first.
bool HtmlReport::Bigger(const Section& a, const Section& b) {
  if (a.Key != b.Key)
    return a.Key > b.Key;
  return a.Number < b.Number;
}

// Writes the start of the page and leaves it inside the open table body, where Show appends rows
// until Finish closes it. The text is made from info_, because info has been moved from. A file
// that cannot be created raises IoError from here, outside the catch in Write.
HtmlReport::HtmlReport(FileSystem& files, const std::string& path, RunInfo info)
    : file_(files, path), info_(std::move(info)) {
  const std::string title =
      std::string(info_.DryRun ? "Что изменит преобразование" : "Что изменило преобразование");
  Write(
      "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      Html(title + ": tvxconv " + info_.What) + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<header>\n<h1>" + Html(title) + "</h1>\n<p>tvxconv " +
      Html(info_.What) +
      (info_.DryRun ? " (пробный прогон: ничего не записано; здесь изменения, которые сделает "
                      "настоящий)"
                    : "") +
      ". Для каждого листа с преобразованием данных показаны его буквы словами, таблица "
      "изменённых элементов и рисунок: схема данных листа, а не вид в редакторе; прежний "
      "прямоугольник каждого элемента пунктиром под новым, изменённые элементы выделены, "
      "остальные серые. Проверьте эти листы в редакторе.</p>\n"
      "</header>\n<main>\n<h2>Все листы с преобразованием данных, в порядке протокола</h2>\n"
      "<table class=\"run\"><thead><tr><th>№</th><th>Лист</th><th>Kod</th><th>Изменено "
      "элементов</th><th>Сдвиг, пикс.</th></tr></thead><tbody>\n");
}

RecordingLimits HtmlReport::Limits(const Sheet& sheet) const {
  // A table shows the first kMostRows changes and a picture the old geometry of what it draws:
  // the rest of a sheet's changes, which can be millions, are only counted.
  RecordingLimits limits;
  limits.MostKept = kMostRows;
  // These two limits must match the ones Details draws with, or a picture could need the old
  // geometry of an element for which none was kept.
  PictureOptions drawn;
  drawn.MaxPerDiagram = kMostPerDiagram;
  drawn.MaxElements = kMostDrawn;
  limits.GeometryOf = DrawnBy(sheet, drawn);
  return limits;
}

// Does the costly work for one sheet without touching the page or the queue; the members it
// changes or reads for this, floor_ and pictures_, are atomic. Numbering and writing wait for the
// returned function, because the order in which those functions run gives the sheets their
// numbers.
std::function<void()> HtmlReport::OnAdjusted(const AdjustedSheet& sheet) {
  auto section = std::make_shared<Section>();
  section->Path = ReadablePath(sheet.Path);
  section->Letters = sheet.Letters;
  ChangeTally tally;
  // A given tally is preferred, since Changes may hold just the first kMostRows under the limits
  // from Limits, and counting those would give too little.
  if (sheet.Tally != nullptr) {
    tally = *sheet.Tally;
  } else {
    // Elements changed, each counted once: marked by their place in the sheet, in one walk. One
    // the sheet does not list counts for each change of it.
    std::vector<bool> seen(static_cast<std::size_t>(sheet.Adjusted.ElementCount()));
    tally.Changes = sheet.Changes.size();
    for (const ElementChange& c : sheet.Changes) {
      const auto at = static_cast<std::size_t>(c.SheetPosition);
      if (c.SheetPosition < 0 || at >= seen.size()) {
        ++tally.Elements;
      } else if (!seen[at]) {
        seen[at] = true;
        ++tally.Elements;
      }
      for (const FieldChange& f : c.Fields) {
        // Text 7 has no distance to add. The subtraction is made in 64 bits, where two 32-bit
        // values cannot overflow, and both directions count: 10 to 4 and 4 to 10 add 6 each.
        if (f.Field != ChangedField::Text7)
          tally.Moved += std::llabs(std::int64_t{f.New} - f.Old);
      }
    }
  }
  section->Elements = tally.Elements;
  section->Moved = tally.Moved;
  const auto clamp = [](std::int64_t v, std::int64_t most) {
    return static_cast<Size>(std::min(v, most));
  };
  // Packs both measures into one number that compares by elements first and by shift second: 3
  // elements moved by 50 give 3 * 2^32 + 50 = 12884901938, more than 2 elements with any shift.
  // The clamps keep the shift out of the upper half and the top bit clear.
  section->Key = clamp(section->Elements, 0x7fffffff) << 32 | clamp(section->Moved, 0xffffffff);
  // floor_ does not fall, so a sheet at or under it now would be refused by Show later as well,
  // and its details are not prepared. An outdated lower value costs needless work but no wrong
  // result, as Show tests again.
  if (section->Key > floor_.load(std::memory_order_relaxed)) {
    // A number of its own for the picture's ids, since the sheet's Number is not known until Show
    // runs.
    section->Picture = pictures_.fetch_add(1);
    section->TextLineHeight = sheet.Adjusted.TextLineHeight;
    section->Sketch = SketchOf(sheet.Adjusted, kMostDrawn);
    section->ChangeCount = tally.Changes;
    // With a sketch, the drawing is put off until Finish, so sections evicted before then are
    // never rendered. Without one, the details have to be made now, while the sheet is at hand.
    if (section->Sketch) {
      // What the picture and the table take of the changes, not all of them: a sheet can hold
      // thousands, each with its texts.
      section->Before = sheet.Before != nullptr ? *sheet.Before : OldGeometryOf(sheet.Changes);
      section->Rows.assign(sheet.Changes.begin(),
                           sheet.Changes.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(sheet.Changes.size(), kMostRows)));
      // An estimate for the limit on memory, not an exact size: the texts inside Fields and
      // RemovedItems are not counted.
      std::size_t rowBytes = 0;
      for (const ElementChange& c : section->Rows)
        rowBytes +=
            sizeof(ElementChange) + c.Fields.size() * sizeof(FieldChange) + c.FirstText.size();
      section->Bytes = section->Sketch->Geometry->ElementBytes() +
                       section->Sketch->Labels.size() * sizeof(std::string) +
                       section->Before.size() * sizeof(OldGeometry) + rowBytes;
    } else {
      // The drawing function holds a reference to the sheet, which is fine because Details calls
      // it before returning and does not keep it.
      section->Detail = Details(*section, sheet.Changes, tally.Changes,
                                [&sheet](PictureOptions o, const TextSink& out) {
                                  if (sheet.Before != nullptr)
                                    o.Before = sheet.Before;
                                  else
                                    o.Changes = &sheet.Changes;
                                  DrawSheet(sheet.Adjusted, o, out);
                                });
      section->Bytes = section->Detail.size();
    }
  }
  // The function shares ownership of the section and holds nothing of the sheet, so the sheet may
  // be gone when it runs. The report itself must still exist.
  return [this, section] { Show(section); };
}

// Makes the HTML of one section below its heading. The rows may be a part of the changes, so the
// full count comes separately in changes. How to draw is left to the caller: from the sheet itself
// in OnAdjusted, from the kept sketch in MakeDetails.
std::string HtmlReport::Details(const Section& s, const std::vector<ElementChange>& rows,
                                std::size_t changes,
                                const std::function<void(PictureOptions, const TextSink&)>& draw) {
  std::string d;
  d += "<ul class=\"letters\">";
  for (const char letter : s.Letters) {
    d += "<li><span class=\"kod\">" + std::string(1, letter) + "</span> " +
         Html(LetterWords(letter, s.TextLineHeight)) + "</li>";
  }
  d += "</ul>\n<div class=\"pair\">\n<figure class=\"picture\">";
  PictureOptions options;
  options.MaxPerDiagram = kMostPerDiagram;
  options.MaxElements = kMostDrawn;
  // The ids of all pictures share one page, so each picture gets its own prefix, such as "p7-" for
  // Picture 7.
  options.IdPrefix = "p" + std::to_string(s.Picture) + "-";
  options.Title = s.Path;
  draw(options, [&d](std::string_view text) { d += text; });
  d += "<figcaption>Было <span class=\"swatch old\"></span> пунктиром, стало <span "
       "class=\"swatch new\"></span> изменённые, <span class=\"swatch same\"></span> "
       "без изменений; стрелки: связи вниз (синие), вправо (зелёные), ссылка (точки)."
       "</figcaption>"
       "</figure>\n<div class=\"changes\">";
  d += ChangesTable(rows, kMostRows);
  if (changes > kMostRows) {
    d += "<p class=\"warn\">В таблице первые " + Grouped(kMostRows) + " изменений из " +
         Grouped(static_cast<std::int64_t>(changes)) + ".</p>";
  }
  if (changes == 0) {
    d += "<p class=\"note\">Проходы засчитаны, но ни одно значение не изменилось (у элемента "
         "отступы уже были нулевыми).</p>";
  }
  d += "</div>\n</div>\n";
  return d;
}

// Renders the sections' Detail and returns when all threads are done. Every section must have a
// Sketch, which is dereferenced here and released afterwards.
void HtmlReport::MakeDetails(const std::vector<Section*>& sections) {
  // Each section's details alone on a thread: they share nothing but the index of the next one.
  std::atomic<std::size_t> next{0};
  std::exception_ptr failed;
  std::mutex failing;
  const auto work = [&] {
    // fetch_add hands out an index once, so no two threads work on the same section, and a thread
    // that finishes early takes the next one.
    for (std::size_t i; (i = next.fetch_add(1)) < sections.size();) {
      Section& s = *sections[i];
      try {
        s.Detail = Details(s, s.Rows, s.ChangeCount, [&s](PictureOptions o, const TextSink& out) {
          o.Before = &s.Before;
          DrawSketch(*s.Sketch, o, out);
        });
      } catch (...) {
        // An exception leaving a thread's function would end the program, so it is stored under
        // the lock and the remaining sections go on. If several fail, the last one stored is
        // reported.
        const std::lock_guard<std::mutex> lock(failing);
        failed = std::current_exception();
      }
      s.Sketch.reset();
      s.Before = {};
      s.Rows = {};
    }
  };
  // The calling thread works too, so one thread fewer is started: 8 sections on 4 processors give
  // 3 helpers. hardware_concurrency may return 0, hence the 1u; for an empty list nothing is
  // subtracted, as 0 - 1 would wrap around.
  const std::size_t helpers =
      std::min<std::size_t>(sections.size(), std::max(1u, std::thread::hardware_concurrency())) -
      (sections.empty() ? 0 : 1);
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i)
    threads.emplace_back(work);
  work();
  for (std::thread& t : threads)
    t.join();
  // Read without the lock, since the threads have been joined.
  if (failed)
    std::rethrow_exception(failed);
}

// Changes the queue, the byte count and the page without a lock, so the functions returned by
// OnAdjusted must run one at a time. The row is written for every sheet, whether or not its
// details are kept.
void HtmlReport::Show(const std::shared_ptr<Section>& section) {
  Section& s = *section;
  s.Number = ++sheets_;
  Write("<tr><td>" + std::to_string(s.Number) + "</td><td class=\"t\">" + Html(s.Path) +
        "</td><td><span class=\"kod\">" + s.Letters + "</span></td><td>" + Grouped(s.Elements) +
        "</td><td>" + Grouped(s.Moved) + "</td></tr>\n");
  // Details are kept only of the biggest changes so far: their memory stays bounded.
  if (s.Bytes == 0 || s.Key <= floor_.load(std::memory_order_relaxed)) {
    // Bytes is 0 when OnAdjusted prepared nothing; the test of the key catches a floor raised
    // since then.
    anyLeftOut_ = true;
    return;
  }
  detailBytes_ += s.Bytes;
  biggest_.push(section);
  // Drops the least changed until both limits hold. A section larger than kDetailBytes by itself
  // goes too, after those with smaller keys.
  while (biggest_.size() > kMostDetailed || detailBytes_ > kDetailBytes)
    Evict();
}

void HtmlReport::Evict() {
  const std::shared_ptr<Section> smallest = biggest_.top();
  biggest_.pop();
  detailBytes_ -= smallest->Bytes;
  anyLeftOut_ = true;
  // Once a section with key 5 is dropped, others with key 5 or less are refused, even if they
  // would fit: a less changed sheet must not take the place of a more changed one.
  if (smallest->Key > floor_.load(std::memory_order_relaxed))
    floor_.store(smallest->Key, std::memory_order_relaxed);
}

void HtmlReport::Write(std::string_view text) {
  // After the first failure all further text is dropped, because a page with a gap is of no use.
  // Finish raises the stored code.
  if (failed_)
    return;
  try {
    file_.Write(text);
  } catch (const IoError& e) {
    failed_ = e.Code();  // told at the end; the run goes on
  }
}

// Closes the table, then writes the contents, the details and the summary. It empties the queue,
// so it can be called just once.
void HtmlReport::Finish(const std::vector<std::string>& summary) {
  Write("</tbody></table>\n");
  if (sheets_ == 0) {
    Write(info_.ToA ? "<p>Ни один лист не потребовал преобразования данных: элементы всех "
                      "листов остались как были.</p>\n"
                    : "<p>Преобразование в старый формат не меняет элементов: показывать "
                      "нечего.</p>\n");
  }
  Write("</main>\n");
  std::vector<std::shared_ptr<Section>> kept;
  kept.reserve(biggest_.size());
  while (!biggest_.empty()) {
    kept.push_back(biggest_.top());
    biggest_.pop();
  }
  // The queue gives the least changed first; the page lists the most changed first.
  std::reverse(kept.begin(), kept.end());
  Write(
      "<nav id=\"contents\">\n<h2>Содержание: листы с преобразованием данных, сначала самые "
      "изменённые</h2>\n");
  if (!kept.empty()) {
    Write("<ol>\n");
    for (const std::shared_ptr<Section>& s : kept) {
      Write("<li><a href=\"#s" + std::to_string(s->Number) + "\">" + Html(s->Path) +
            "</a> <span class=\"kod\">" + s->Letters + "</span> элементов: " +
            Grouped(s->Elements) + ", сдвиг " + Grouped(s->Moved) + " пикс.</li>\n");
    }
    Write("</ol>\n");
  } else {
    Write("<p class=\"note\">Нет.</p>\n");
  }
  if (anyLeftOut_) {
    Write("<p class=\"warn\">Таблицы и рисунки показаны для самых изменённых листов: " +
          Grouped(static_cast<std::int64_t>(kept.size())) + " (не больше " +
          Grouped(kMostDetailed) +
          "); все листы с преобразованием данных перечислены в конце в порядке протокола. "
          "<code>tvxconv show</code> рисует любой лист, а отчёт о части папки подробно "
          "показывает её листы.</p>\n");
  }
  Write("</nav>\n<div id=\"details\">\n");
  // Each section links to the next and the previous one, biggest first, to step through them.
  const auto link = [&kept](std::size_t i, const char* words) {
    return i < kept.size() ? "<a class=\"up\" href=\"#s" + std::to_string(kept[i]->Number) + "\">" +
                                 words + "</a>"
                           : std::string();
  };
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // The details in batches, made side by side: the page's memory stays that of a batch.
    if (i % kDetailBatch == 0) {
      std::vector<Section*> batch;
      // With 10 sections kept, i = 0 takes 0 to 7 and i = 8 takes 8 and 9. Sections without a
      // sketch are passed over, as OnAdjusted has already made their Detail.
      for (std::size_t j = i; j < std::min(kept.size(), i + kDetailBatch); ++j) {
        if (kept[j]->Sketch)
          batch.push_back(kept[j].get());
      }
      MakeDetails(batch);
    }
    Section& s = *kept[i];
    Write("<section class=\"sheet\" id=\"s" + std::to_string(s.Number) +
          "\">\n<h2><span class=\"n\">" + std::to_string(s.Number) + ".</span>" + Html(s.Path) +
          " <span class=\"kod\">Kod=" + s.Letters + "</span>" +
          (i > 0 ? link(i - 1, "‹ предыдущий") : std::string()) + link(i + 1, "следующий ›") +
          "<a class=\"up\" href=\"#contents\">содержание ↑</a></h2>\n" + "<p class=\"note\">" +
          "Изменено элементов: " + Grouped(s.Elements) + ", общий сдвиг " + Grouped(s.Moved) +
          " пикс.</p>\n");
    Write(s.Detail);
    s.Detail = {};
    Write("</section>\n");
  }
  Write("</div>\n<section id=\"summary\">\n<pre>");
  for (const std::string& line : summary)
    Write(Html(line) + "\n");
  Write(std::string("</pre>\n<p class=\"note\">Листов с преобразованием данных: ") +
        Grouped(sheets_) + (sheets_ > 1 ? "; они пронумерованы в порядке протокола." : ".") +
        "</p>\n"
        "</section>\n</body>\n</html>\n");
  // Raised before Commit, so an incomplete page is not renamed into place, and the destructor of
  // file_ removes the hidden file.
  if (failed_)
    throw IoError(*failed_);
  file_.Commit();
}

}  // namespace tvx
