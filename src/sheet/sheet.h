#pragma once
// The objects of one loaded sheet file: the Sheet, its Diagrams and their Elements, each with a
// one-line record in both layouts.
//
// Ownership: the sheet owns its diagrams, and the storage of every element and element text. A
// sheet of a million elements would otherwise cost a million allocations and several times its
// file in memory: elements sit side by side in blocks the sheet allocates, and the seven texts of
// an element lie together in one run of the sheet's text store. A diagram lists its elements; the
// old layout names an element's diagram only after the element exists, so until it joins one the
// element is only held by the sheet. A load that fails half-way still frees everything with the
// sheet. All references (the element lists, links, Ref, Parent) are plain pointers. Elements
// never leave their lists while the sheet lives, so each remembers its positions in them and
// saving needs no searches.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/font.h"
#include "sheet/layout.h"

namespace tvx {

class Sheet;
class Diagram;
class Element;

// Objects a vector of unique_ptr owns, seen as references to T (const T where the owner is seen
// as const): unique_ptr alone would hand out mutable objects from a const owner. (Hand-made, as
// clang 14 cannot compile std::views::transform of the C++ library of GCC 12.)
template <typename T>
class OwnedList {
 public:
  using Owners = std::vector<std::unique_ptr<std::remove_const_t<T>>>;

  class Iterator {
   public:
    explicit Iterator(typename Owners::const_iterator at) : at_(at) {}
    T& operator*() const { return **at_; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    typename Owners::const_iterator at_;
  };

  explicit OwnedList(const Owners& owners) : owners_(owners) {}
  Iterator begin() const { return Iterator(owners_.begin()); }
  Iterator end() const { return Iterator(owners_.end()); }
  std::size_t size() const { return owners_.size(); }
  T& operator[](std::size_t i) const { return *owners_[i]; }

 private:
  const Owners& owners_;
};
class TextMeasurer;

// Names of the element kind codes 0 to 35 (UTF-8), for people reading dumps and tests; the
// conversion looks only at the codes below.
extern const std::array<const char*, 36> KindNames;

// Element kind codes that the adjustment to format A treats apart.
namespace kind {
inline constexpr std::uint8_t kGnome = 2;
inline constexpr std::uint8_t kNode = 3;
inline constexpr std::uint8_t kLeftComment = 25;
inline constexpr std::uint8_t kRightComment = 26;
inline constexpr std::uint8_t kMnemoBlock = 28;
inline constexpr std::uint8_t kTextAssembly = 32;
inline constexpr std::uint8_t kParallelActionNode = 35;
}  // namespace kind

// A record may create at most this many objects unless its caller knows better: the loaders pass
// what the rest of the file can hold, so a count in a broken file cannot exhaust memory.
inline constexpr std::int64_t kNoObjectLimit = std::numeric_limits<std::int64_t>::max();

class Element {
 public:
  // The side of an element a link leaves it by.
  enum class LinkSide { Up, Left, Down, Right };

  // A new element, appended to the sheet's Elements (if a sheet is given) and then to the
  // diagram's Elements (if a diagram is given). At least one of the two must be given; the
  // diagram owns the element, or else the sheet holds it until Diagram::JoinElement.
  static Element* Create(std::uint8_t kind, Sheet* sheet, Diagram* diagram);

  // Fills the fields from an element record. In format A the record names its links by position
  // in `diagram`, which becomes Parent; the old layout carries them outside the record and
  // ignores `diagram`.
  void ParseRec(std::string_view record, Layout layout, Diagram* diagram);
  // The element record. Format A can only name elements of the element's own diagram: a link or
  // Ref outside it raises CrossDiagramLinkError.
  std::string MakeRec(Layout layout) const;
  // The same record written at `out`, which has room for RecBound bytes; the end of what it wrote.
  // A saver encodes straight into its file buffer this way.
  std::size_t RecBound(Layout layout) const;
  char* WriteRec(Layout layout, char* out) const;
  // Sets one field on each side; a former partner is not undone.
  void Link(LinkSide side, Element* other);

  std::uint8_t Kind = 0;
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t Aux = 0;
  std::int32_t ExtTop = 0;
  std::int32_t ExtBottom = 0;
  std::int32_t ExtLeft = 0;
  std::int32_t ExtRight = 0;
  Element* LinkUp = nullptr;
  Element* LinkLeft = nullptr;
  Element* LinkDown = nullptr;
  Element* LinkRight = nullptr;
  Element* Ref = nullptr;
  Diagram* Parent = nullptr;  // the diagram that owns this element
  bool FlagZ = false;
  bool FlagC = false;
  bool FlagD = false;
  bool FlagM = false;
  bool FlagF = false;
  // Texts 1 to 7, which the conversion carries unchanged, except text 7 of a text assembly, which
  // the adjustment to format A rewrites. A view holds until a text of the element is set again.
  static constexpr int kTextCount = 7;
  std::string_view Text(int n) const;  // raises ListIndexError outside 1..7
  std::string_view S1() const { return Text(1); }
  std::string_view S2() const { return Text(2); }
  std::string_view S3() const { return Text(3); }
  std::string_view S4() const { return Text(4); }
  std::string_view S5() const { return Text(5); }
  std::string_view S6() const { return Text(6); }
  std::string_view S7() const { return Text(7); }
  // Each call stores all seven texts anew in the sheet (the old ones stay until the sheet goes),
  // so a load sets them once per element, through SetTexts.
  void SetText(int n, std::string_view text);
  void SetTexts(const std::array<std::string_view, kTextCount>& texts);

  // Positions in the sheet's Elements and in the owning diagram's Elements; -1 when not listed.
  std::ptrdiff_t SheetPos() const { return sheetPos_; }
  std::ptrdiff_t DiagramPos() const { return diagramPos_; }

 private:
  friend class Sheet;
  friend class Diagram;
  Element() = default;

  Sheet* sheet_ = nullptr;       // whose stores hold this element and its texts
  const char* texts_ = nullptr;  // the seven texts in the sheet's text store; null: all empty
  std::int32_t sheetPos_ = -1;   // 32 bits: a count in a file is one
  std::int32_t diagramPos_ = -1;
};

class Diagram {
 public:
  // A new diagram appended to the sheet's Diagrams.
  static Diagram* Create(std::uint8_t kind, Sheet& sheet);

  // In format A also creates the diagram's elements, still empty.
  void ParseRec(std::string_view record, Layout layout,
                std::int64_t maxNewElements = kNoObjectLimit);
  std::string MakeRec(Layout layout) const;

  // The diagram's own elements, in file order.
  std::ptrdiff_t ElementCount() const { return static_cast<std::ptrdiff_t>(elements_.size()); }
  // Raises ListIndexError outside 0..count-1.
  Element* ElementAt(std::ptrdiff_t i);
  const Element* ElementAt(std::ptrdiff_t i) const;
  const std::vector<Element*>& Elements() { return elements_; }
  // A diagram seen as const lets no one change its elements either.
  std::span<const Element* const> Elements() const { return elements_; }
  // Appends an element that the sheet holds and no diagram lists yet to the end of Elements.
  void JoinElement(Element* element);

  std::ptrdiff_t SheetPos() const { return sheetPos_; }

  std::uint8_t Kind = 0;
  std::int32_t Num = 0;
  bool FlagF = false;
  std::string S1, S2, S3, S4, S5;  // texts the conversion carries unchanged
  Sheet* Parent = nullptr;         // the sheet that owns this diagram

 private:
  friend class Sheet;
  friend class Element;
  Diagram() = default;

  std::vector<Element*> elements_;
  std::ptrdiff_t sheetPos_ = -1;
};

class Sheet {
 public:
  Sheet() = default;
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;
  ~Sheet();

  // Fills the sheet from a sheet record; in format A it first creates the diagrams the record
  // counts.
  void ParseRec(std::string_view record, Layout layout,
                std::int64_t maxNewDiagrams = kNoObjectLimit);
  std::string MakeRec(Layout layout) const;

  // Sets TextLineHeight from the sheet font: the cell height of "A" plus 6 pixels of spacing,
  // which is how the editor lays out a line of text on this sheet.
  void MeasureTextLineHeight(TextMeasurer& measurer);

  std::ptrdiff_t DiagramCount() const { return static_cast<std::ptrdiff_t>(diagrams_.size()); }
  // Raise ListIndexError outside 0..count-1.
  Diagram* DiagramAt(std::ptrdiff_t i);
  const Diagram* DiagramAt(std::ptrdiff_t i) const;
  // The diagrams in file order, as references: a sheet seen as const hands out const diagrams.
  OwnedList<Diagram> Diagrams() { return OwnedList<Diagram>(diagrams_); }
  OwnedList<const Diagram> Diagrams() const { return OwnedList<const Diagram>(diagrams_); }

  // Every element of the sheet, in file order; not owned.
  std::ptrdiff_t ElementCount() const { return static_cast<std::ptrdiff_t>(elements_.size()); }
  Element* ElementAt(std::ptrdiff_t i);  // raises ListIndexError
  const Element* ElementAt(std::ptrdiff_t i) const;
  const std::vector<Element*>& Elements() { return elements_; }
  // A sheet seen as const lets no one change its elements either.
  std::span<const Element* const> Elements() const { return elements_; }
  void AppendElement(Element* element);

  // Room for `diagrams` diagrams and `elements` elements, so a load allocates once.
  void Reserve(std::size_t diagrams, std::size_t elements);
  // Bytes the sheet holds for its elements and their texts, for tests and benchmarks of memory.
  std::size_t ElementBytes() const { return elementBytes_ + textBytes_; }

  // Texts the conversion carries unchanged; S5 is read but never written back (a save writes the
  // date stamp of format A in its place).
  std::string S1, S2, S3, S4, S5;
  tvx::Font Font;
  // In pixels; set by MeasureTextLineHeight when a sheet is loaded.
  std::int32_t TextLineHeight = 0;

 private:
  friend class Diagram;
  friend class Element;

  // A new element in the element store, not listed anywhere yet.
  Element* NewElement();
  // `size` bytes in the text store, which lives as long as the sheet.
  char* NewText(std::size_t size);

  std::vector<Element*> elements_;
  std::vector<std::unique_ptr<Diagram>> diagrams_;
  // Element store: blocks of elements, the last one filled up to blockUsed_.
  std::vector<std::unique_ptr<Element[]>> elementBlocks_;
  std::size_t blockSize_ = 0;
  std::size_t blockUsed_ = 0;
  std::size_t reserved_ = 0;  // elements Reserve asked room for and not yet created
  std::size_t elementBytes_ = 0;
  // Text store: chunks of bytes, the last one filled up to textUsed_.
  std::vector<std::unique_ptr<char[]>> textChunks_;
  std::size_t textSize_ = 0;
  std::size_t textUsed_ = 0;
  std::size_t textBytes_ = 0;
};

// The fifth sheet string as every saver writes it.
inline constexpr const char* kSheetDateStamp = "01.09.2010";

}  // namespace tvx
