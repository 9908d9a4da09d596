#include "sheet/sheet.h"

#include <cstring>
#include <forward_list>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "base/checked_math.h"
#include "base/errors.h"
#include "base/text_measurer.h"
#include "sheet/comma_list.h"
#include "sheet/font_record.h"
#include "sheet/int_text.h"

namespace tvx {

const std::array<const char*, 36> KindNames = {
    "Примитив",     "Силуэт",         "Гном",
    "Узел",         "Заголовок",      "Конец",
    "Действие",     "Вставка",        "Вопрос",
    "Выбор",        "Вариант",        "Комментарий",
    "Ввод",         "Вывод",          "Полка",
    "ПаралПроцесс", "ЦиклДляНачало",  "ЦиклДляКонец",
    "Пауза",        "ПускТаймера",    "Период",
    "ИмяВетки",     "Адрес",          "СинхПоТаймеру",
    "Параметры",    "ЛевКомментарий", "ПравКомментарий",
    "Указатель",    "МнемоБлок",      "Комментарий",
    "Текст",        "ТекстВРамке",    "СборкаТекста",
    "Модуль",       "Вставка",        "УзелПаралДействие",
};

namespace {

// Items of the longest record, an element's in format A. Items past it are counted, never read.
constexpr std::size_t kLongestRecord = 19;

// Reads the items of one record by their number counted from 1, as the record layouts below are
// written; a missing item raises "List index out of bounds" with the position counted from 0. The
// items stay views into the record text, so reading a record allocates nothing, except for an item
// whose doubled quotes had to be undone.
class Record {
 public:
  explicit Record(std::string_view text) {
    CommaListReader reader(text);
    std::string_view item;
    while (reader.Next(item)) {
      if (count_ < kLongestRecord) {
        if (reader.Unescaped()) {
          unescaped_.emplace_front(item);
          item = unescaped_.front();
        }
        items_[count_] = item;
      }
      ++count_;
    }
  }
  std::ptrdiff_t Count() const { return static_cast<std::ptrdiff_t>(count_); }
  std::string_view Text(std::ptrdiff_t n) const {
    if (n < 1 || n > Count() || n > static_cast<std::ptrdiff_t>(kLongestRecord))
      throw ListIndexError(n - 1);
    return items_[static_cast<std::size_t>(n - 1)];
  }
  std::int32_t Int(std::ptrdiff_t n) const { return TextToInt(Text(n)); }
  // A text that may be missing at the end of the record.
  std::string OptionalText(std::ptrdiff_t n) const {
    return n <= Count() ? std::string(Text(n)) : std::string();
  }
  // An empty item leaves the field as it was.
  void IntOrKeep(std::ptrdiff_t n, std::int32_t& field) const {
    const std::string_view item = Text(n);
    if (!item.empty())
      field = TextToInt(item);
  }

 private:
  std::array<std::string_view, kLongestRecord> items_{};
  std::size_t count_ = 0;
  std::forward_list<std::string> unescaped_;  // stable homes for undone items
};

// A record that would create more objects than its caller allows, or a negative number of them,
// is broken.
void CheckObjectLimit(std::int32_t count, std::int64_t limit) {
  if (count < 0)
    throw CountMismatchError();
  if (count > limit)
    throw CountBeyondFileError();
}

// The item at position i of a list; ListIndexError outside it.
template <class T>
const T& ItemAt(const std::vector<T>& items, std::ptrdiff_t i) {
  if (i < 0 || i >= static_cast<std::ptrdiff_t>(items.size()))
    throw ListIndexError(i);
  return items[static_cast<std::size_t>(i)];
}

}  // namespace

// ---- Element ----

Element* Element::Create(std::uint8_t kind, Sheet* sheet, Diagram* diagram) {
  if (sheet == nullptr && diagram == nullptr) {
    throw std::logic_error("an element needs a sheet or a diagram");
  }
  Sheet* owner = sheet != nullptr ? sheet : diagram->Parent;
  if (owner == nullptr)
    throw std::logic_error("an element's diagram needs its sheet");
  if (diagram != nullptr && diagram->ElementCount() >= std::numeric_limits<std::int32_t>::max())
    throw CountBeyondFileError();
  Element* element = owner->NewElement();
  element->Kind = kind;
  element->Parent = diagram;
  if (sheet != nullptr)
    sheet->AppendElement(element);
  if (diagram != nullptr) {
    element->diagramPos_ = static_cast<std::int32_t>(diagram->ElementCount());
    diagram->elements_.push_back(element);
  }
  return element;
}

void Element::Link(LinkSide side, Element* other) {
  switch (side) {
    case LinkSide::Up:
      LinkUp = other;
      other->LinkDown = this;
      break;
    case LinkSide::Left:
      LinkLeft = other;
      other->LinkRight = this;
      break;
    case LinkSide::Down:
      LinkDown = other;
      other->LinkUp = this;
      break;
    case LinkSide::Right:
      LinkRight = other;
      other->LinkLeft = this;
      break;
  }
}

// The seven texts lie one after the other, each as its length in 7-bit groups (low first, the high
// bit saying another group follows) and then its bytes: most texts of a sheet are short or empty,
// so most lengths take one byte.
namespace {

std::size_t LengthBytes(std::size_t n) {
  std::size_t bytes = 1;
  for (; n >= 0x80; n >>= 7)
    ++bytes;
  return bytes;
}

const char* ReadLength(const char* p, std::size_t& n) {
  n = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*p++);
    n |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0)
      return p;
  }
}

char* WriteLength(char* p, std::size_t n) {
  for (; n >= 0x80; n >>= 7)
    *p++ = static_cast<char>((n & 0x7F) | 0x80);
  *p++ = static_cast<char>(n);
  return p;
}

}  // namespace

std::string_view Element::Text(int n) const {
  if (n < 1 || n > kTextCount)
    throw ListIndexError(n - 1);
  if (texts_ == nullptr)
    return {};
  const char* p = texts_;
  std::size_t size = 0;
  for (int i = 1;; ++i) {
    p = ReadLength(p, size);
    if (i == n)
      return {p, size};
    p += size;
  }
}

void Element::SetTexts(const std::array<std::string_view, kTextCount>& texts) {
  std::size_t bytes = 0;
  bool empty = true;
  for (std::string_view t : texts) {
    bytes += LengthBytes(t.size()) + t.size();
    empty = empty && t.empty();
  }
  if (empty) {
    texts_ = nullptr;
    return;
  }
  char* p = sheet_->NewText(bytes);
  const char* start = p;
  for (std::string_view t : texts) {
    p = WriteLength(p, t.size());
    if (!t.empty())
      std::memcpy(p, t.data(), t.size());
    p += t.size();
  }
  texts_ = start;
}

void Element::SetText(int n, std::string_view text) {
  if (n < 1 || n > kTextCount)
    throw ListIndexError(n - 1);
  std::array<std::string_view, kTextCount> texts;
  for (int i = 1; i <= kTextCount; ++i)
    texts[static_cast<std::size_t>(i - 1)] = i == n ? text : Text(i);
  // The new run is written before the old one could go: the views may point into it, or into
  // the text itself.
  SetTexts(texts);
}

namespace {

void ParseElementFlags(std::string_view flags, Element& e) {
  e.FlagZ = flags.find('Z') != std::string_view::npos;
  e.FlagC = flags.find('C') != std::string_view::npos;
  e.FlagD = flags.find('D') != std::string_view::npos;
  e.FlagM = flags.find('M') != std::string_view::npos;
  e.FlagF = flags.find('F') != std::string_view::npos;
}

}  // namespace

void Element::ParseRec(std::string_view record, Layout layout, Diagram* diagram) {
  Record r(record);
  std::ptrdiff_t n = 1;  // number of the first string item
  if (layout == Layout::FormatA) {
    if (diagram == nullptr)
      throw std::logic_error("a format A element record needs its diagram");
    Kind = static_cast<std::uint8_t>(r.Int(1));
    X = r.Int(2);
    Y = r.Int(3);
    Aux = r.Int(4);
    r.IntOrKeep(5, ExtTop);
    r.IntOrKeep(6, ExtLeft);
    r.IntOrKeep(7, ExtBottom);
    r.IntOrKeep(8, ExtRight);
    if (const std::string_view down = r.Text(9); !down.empty()) {
      Link(LinkSide::Down, diagram->ElementAt(TextToInt(down)));
    }
    if (const std::string_view right = r.Text(10); !right.empty()) {
      Link(LinkSide::Right, diagram->ElementAt(TextToInt(right)));
    }
    if (const std::string_view ref = r.Text(11); !ref.empty()) {
      Ref = diagram->ElementAt(TextToInt(ref));
    }
    Parent = diagram;
    n = 12;
  }
  std::array<std::string_view, kTextCount> texts;
  for (std::size_t i = 0; i < texts.size(); ++i)
    texts[i] = r.Text(n + static_cast<std::ptrdiff_t>(i));
  ParseElementFlags(r.Text(n + 7), *this);
  SetTexts(texts);
}

std::string Element::MakeRec(Layout layout) const {
  std::string out(RecBound(layout), '\0');
  out.resize(static_cast<std::size_t>(WriteRec(layout, out.data()) - out.data()));
  return out;
}

std::size_t Element::RecBound(Layout layout) const {
  // Eleven numbers in format A, seven texts and the flags, each with a separator.
  std::size_t bytes = layout == Layout::FormatA ? 11 * (kMaxIntBytes + 1) : 0;
  bytes += kTextCount * (MaxItemBytes(0) + 1) + 5;
  if (texts_ != nullptr) {
    const char* p = texts_;
    std::size_t size = 0;
    for (int i = 0; i < kTextCount; ++i) {
      p = ReadLength(p, size);
      bytes += 2 * size;
      p += size;
    }
  }
  return bytes;
}

namespace {

// Format A writes an extent of 0 as an empty item.
char* PutExtent(char* out, std::int32_t value) {
  return value == 0 ? out : PutInt(out, value);
}

// The position of a link target in the element's own diagram, as format A writes it.
char* PutPosition(char* out, const Element& from, const Element* target) {
  if (target == nullptr)
    return out;
  if (from.Parent == nullptr || target->Parent != from.Parent || target->DiagramPos() < 0) {
    throw CrossDiagramLinkError();
  }
  return PutInt(out, static_cast<std::int32_t>(target->DiagramPos()));
}

}  // namespace

char* Element::WriteRec(Layout layout, char* out) const {
  if (layout == Layout::FormatA) {
    out = PutInt(out, Kind);
    *out++ = ',';
    out = PutInt(out, X);
    *out++ = ',';
    out = PutInt(out, Y);
    *out++ = ',';
    out = PutInt(out, Aux);
    *out++ = ',';
    out = PutExtent(out, ExtTop);
    *out++ = ',';
    out = PutExtent(out, ExtLeft);
    *out++ = ',';
    out = PutExtent(out, ExtBottom);
    *out++ = ',';
    out = PutExtent(out, ExtRight);
    *out++ = ',';
    out = PutPosition(out, *this, LinkDown);
    *out++ = ',';
    out = PutPosition(out, *this, LinkRight);
    *out++ = ',';
    out = PutPosition(out, *this, Ref);
    *out++ = ',';
  }
  if (texts_ == nullptr) {
    for (int i = 0; i < kTextCount; ++i)
      *out++ = ',';
  } else {
    const char* p = texts_;
    std::size_t size = 0;
    for (int i = 0; i < kTextCount; ++i) {
      p = ReadLength(p, size);
      out = PutItem(out, {p, size});
      *out++ = ',';
      p += size;
    }
  }
  for (const auto& [set, letter] :
       {std::pair{FlagZ, 'Z'}, {FlagC, 'C'}, {FlagD, 'D'}, {FlagM, 'M'}, {FlagF, 'F'}}) {
    if (set)
      *out++ = letter;
  }
  return out;
}

// ---- Diagram ----

Diagram* Diagram::Create(std::uint8_t kind, Sheet& sheet) {
  std::unique_ptr<Diagram> owned(new Diagram);
  Diagram* diagram = owned.get();
  diagram->Kind = kind;
  diagram->Parent = &sheet;
  diagram->sheetPos_ = sheet.DiagramCount();
  sheet.diagrams_.push_back(std::move(owned));
  return diagram;
}

Element* Diagram::ElementAt(std::ptrdiff_t i) {
  return ItemAt(elements_, i);
}

const Element* Diagram::ElementAt(std::ptrdiff_t i) const {
  return ItemAt(elements_, i);
}

void Diagram::JoinElement(Element* element) {
  if (Parent == nullptr || element->sheet_ != Parent || element->diagramPos_ >= 0) {
    throw std::logic_error("only an element held by the diagram's sheet can join it");
  }
  if (ElementCount() >= std::numeric_limits<std::int32_t>::max())
    throw CountBeyondFileError();
  element->diagramPos_ = static_cast<std::int32_t>(ElementCount());
  elements_.push_back(element);
}

void Diagram::ParseRec(std::string_view record, Layout layout, std::int64_t maxNewElements) {
  Record r(record);
  if (layout == Layout::FormatA) {
    Kind = static_cast<std::uint8_t>(r.Int(1));
    Num = r.Int(2);
    const std::int32_t count = r.Int(3);
    CheckObjectLimit(count, maxNewElements);
    if (count > 0) {
      elements_.reserve(elements_.size() + static_cast<std::size_t>(count));
      Parent->reserved_ = static_cast<std::size_t>(count);
    }
    for (std::int32_t i = 0; i < count; ++i)
      Element::Create(0, nullptr, this);
    S2 = r.Text(4);
    S3 = r.Text(5);
    S4 = r.Text(6);
    FlagF = r.Text(7).find('F') != std::string_view::npos;
    S1 = r.Text(8);
    S5 = r.Text(9);
  } else {
    S2 = r.Text(1);
    S3 = r.Text(2);
    S4 = r.Text(3);
    FlagF = r.Text(4).find('F') != std::string_view::npos;
    S1 = r.OptionalText(5);
    S5 = r.OptionalText(6);
  }
}

std::string Diagram::MakeRec(Layout layout) const {
  CommaListWriter w;
  if (layout == Layout::FormatA) {
    w.AddInt(Kind);
    w.AddInt(Num);
    w.AddInt(static_cast<std::int32_t>(ElementCount()));
  }
  w.Add(S2);
  w.Add(S3);
  w.Add(S4);
  w.Add(FlagF ? "F" : "");
  w.Add(S1);
  w.Add(S5);
  return w.Finish();
}

// ---- Sheet ----

Sheet::~Sheet() = default;

Diagram* Sheet::DiagramAt(std::ptrdiff_t i) {
  return ItemAt(diagrams_, i).get();
}

const Diagram* Sheet::DiagramAt(std::ptrdiff_t i) const {
  return ItemAt(diagrams_, i).get();
}

Element* Sheet::ElementAt(std::ptrdiff_t i) {
  return ItemAt(elements_, i);
}

const Element* Sheet::ElementAt(std::ptrdiff_t i) const {
  return ItemAt(elements_, i);
}

void Sheet::AppendElement(Element* element) {
  if (element->sheetPos_ < 0) {
    if (ElementCount() >= std::numeric_limits<std::int32_t>::max())
      throw CountBeyondFileError();
    element->sheetPos_ = static_cast<std::int32_t>(ElementCount());
  }
  elements_.push_back(element);
}

void Sheet::Reserve(std::size_t diagrams, std::size_t elements) {
  diagrams_.reserve(diagrams);
  elements_.reserve(elements);
  reserved_ = elements;
}

Element* Sheet::NewElement() {
  if (blockUsed_ == blockSize_) {
    // A load that announced its count gets one block for all of it; elements made one by one
    // get blocks that grow with the sheet, so the unused tail stays small against it.
    constexpr std::size_t kFirstBlock = 16;
    constexpr std::size_t kLargestGrownBlock = 4096;
    const std::size_t made = elements_.size();
    blockSize_ =
        reserved_ > 0 ? reserved_ : std::min(std::max(made, kFirstBlock), kLargestGrownBlock);
    reserved_ = 0;
    elementBlocks_.push_back(std::unique_ptr<Element[]>(new Element[blockSize_]));
    elementBytes_ += blockSize_ * sizeof(Element);
    blockUsed_ = 0;
  } else if (reserved_ > 0) {
    --reserved_;
  }
  Element* element = &elementBlocks_.back()[blockUsed_++];
  element->sheet_ = this;
  return element;
}

char* Sheet::NewText(std::size_t size) {
  constexpr std::size_t kChunk = 64 * 1024;
  if (size > kChunk / 4) {
    // A long text gets a chunk of its own; the current chunk stays for the short ones.
    std::unique_ptr<char[]> own(new char[size]);  // not zeroed: every byte gets written
    char* p = own.get();
    textChunks_.insert(textChunks_.end() - (textChunks_.empty() ? 0 : 1), std::move(own));
    textBytes_ += size;
    return p;
  }
  if (textChunks_.empty() || textSize_ - textUsed_ < size) {
    textChunks_.push_back(std::unique_ptr<char[]>(new char[kChunk]));
    textSize_ = kChunk;
    textUsed_ = 0;
    textBytes_ += kChunk;
  }
  char* p = textChunks_.back().get() + textUsed_;
  textUsed_ += size;
  return p;
}

void Sheet::ParseRec(std::string_view record, Layout layout, std::int64_t maxNewDiagrams) {
  Record r(record);
  std::ptrdiff_t n = 1;
  if (layout == Layout::FormatA) {
    const std::int32_t count = r.Int(1);
    CheckObjectLimit(count, maxNewDiagrams);
    if (count > 0)
      diagrams_.reserve(diagrams_.size() + static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
      Diagram::Create(0, *this);
    n = 2;
  }
  S1 = r.Text(n);
  S2 = r.Text(n + 1);
  S3 = r.Text(n + 2);
  S4 = r.Text(n + 3);
  S5 = r.Text(n + 4);
  RecToFont(r.Text(n + 5), Font);
}

void Sheet::MeasureTextLineHeight(TextMeasurer& measurer) {
  TextLineHeight = CheckedAdd(measurer.TextHeight(Font), 6);
}

std::string Sheet::MakeRec(Layout layout) const {
  CommaListWriter w;
  if (layout == Layout::FormatA)
    w.AddInt(static_cast<std::int32_t>(DiagramCount()));
  w.Add(S1);
  w.Add(S2);
  w.Add(S3);
  w.Add(S4);
  w.Add(kSheetDateStamp);
  w.Add(FontToRec(Font));
  return w.Finish();
}

}  // namespace tvx
