#pragma once
// The objects of one loaded sheet file: the sheet tLt, its diagrams tTv and their elements tEl,
// with their one-line records in both layouts.
//
// Ownership: the sheet owns its diagrams and its font, a diagram owns its elements. An element
// that the old-layout loader created but has not joined to a diagram yet is held by the sheet, so
// a failed load still releases it. Every other reference (the sheet's Elements list, links, Ref,
// Diagram, Sheet) is a plain pointer. Elements never leave their lists before the sheet is torn
// down, so each keeps its positions in its lists, which makes saving linear.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sheet/context.h"
#include "sheet/font.h"

namespace tvx {

class tLt;
class tTv;
class tEl;

// Names of the kind codes 0 to 35, in code order (UTF-8). No operation reads them.
extern const std::array<const char*, 36> KindNames;

// Element kind codes that the conversion treats apart.
namespace kind {
inline constexpr std::uint8_t kGnome = 2;
inline constexpr std::uint8_t kNode = 3;
inline constexpr std::uint8_t kLeftComment = 25;
inline constexpr std::uint8_t kRightComment = 26;
inline constexpr std::uint8_t kMnemoBlock = 28;
inline constexpr std::uint8_t kTextAssembly = 32;
inline constexpr std::uint8_t kParallelActionNode = 35;
}  // namespace kind

class tEl {
 public:
  enum class Direction { Up, Left, Down, Right };

  // A new element, appended to the sheet's Elements (if a sheet is given) and then to the
  // diagram's Elements (if a diagram is given). At least one of the two must be given; the
  // diagram owns the element, or else the sheet holds it until JoinDiagram.
  static tEl* Create(std::uint8_t kind, tLt* sheet, tTv* diagram);

  // Fills the fields from an element record in the layout ctx.ReadA chooses. In format A the
  // diagram resolves the positions in the record and becomes Diagram; the old layout ignores it.
  void ParseRec(const std::string& record, tTv* diagram, const Context& ctx);
  // The element record in the layout ctx.WriteA chooses. In format A a link or Ref whose target
  // lies outside the element's own diagram raises CrossDiagramLinkError.
  std::string MakeRec(const Context& ctx) const;
  // Sets one field on each side; a former partner is not undone.
  void Link(Direction direction, tEl* other);

  std::uint8_t Kind = 0;
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t Aux = 0;
  std::int32_t ExtTop = 0;
  std::int32_t ExtBottom = 0;
  std::int32_t ExtLeft = 0;
  std::int32_t ExtRight = 0;
  tEl* LinkUp = nullptr;
  tEl* LinkLeft = nullptr;
  tEl* LinkDown = nullptr;
  tEl* LinkRight = nullptr;
  tEl* Ref = nullptr;
  tTv* Diagram = nullptr;
  bool FlagZ = false;
  bool FlagC = false;
  bool FlagD = false;
  bool FlagM = false;
  bool FlagF = false;
  std::string S1, S2, S3, S4, S5, S6, S7;

  // Positions in the sheet's Elements and in the owning diagram's Elements; -1 when not listed.
  std::ptrdiff_t SheetPos() const { return sheetPos_; }
  std::ptrdiff_t DiagramPos() const { return diagramPos_; }

 private:
  friend class tLt;
  friend class tTv;
  tEl() = default;

  std::ptrdiff_t sheetPos_ = -1;
  std::ptrdiff_t diagramPos_ = -1;
  std::ptrdiff_t unjoinedSlot_ = -1;  // slot in the sheet's holding list, while held there
};

class tTv {
 public:
  // A new diagram appended to the sheet's Diagrams.
  static tTv* Create(std::uint8_t kind, tLt& sheet);

  // In format A also creates the diagram's elements, still empty.
  void ParseRec(const std::string& record, const Context& ctx);
  std::string MakeRec(const Context& ctx) const;

  // The diagram's own elements, in file order.
  std::ptrdiff_t ElementCount() const { return static_cast<std::ptrdiff_t>(elements_.size()); }
  // Raises ListIndexError outside 0..count-1.
  tEl* ElementAt(std::ptrdiff_t i) const;
  const std::vector<std::unique_ptr<tEl>>& Elements() const { return elements_; }
  // Appends an element to the end of Elements; a held element passes from the sheet to here.
  void JoinElement(tEl* element);

  std::ptrdiff_t SheetPos() const { return sheetPos_; }

  std::uint8_t Kind = 0;
  std::int32_t Num = 0;
  bool FlagF = false;
  std::string S1, S2, S3, S4, S5;
  tLt* Sheet = nullptr;

 private:
  friend class tLt;
  friend class tEl;
  tTv() = default;

  std::vector<std::unique_ptr<tEl>> elements_;
  std::ptrdiff_t sheetPos_ = -1;
};

class tLt {
 public:
  tLt() = default;
  tLt(const tLt&) = delete;
  tLt& operator=(const tLt&) = delete;
  ~tLt();

  // Fills the sheet from a sheet record in the layout ctx.ReadA chooses; in format A it first
  // creates the diagrams. Ends by measuring ctx.TextLineHeight in the sheet font.
  void ParseRec(const std::string& record, Context& ctx);
  std::string MakeRec(const Context& ctx) const;

  // The old-to-A data adjustment of a freshly loaded old-layout sheet; appends at most one
  // protocol line naming `fileName`.
  void ConvertData(const std::string& fileName, Context& ctx);

  std::ptrdiff_t DiagramCount() const { return static_cast<std::ptrdiff_t>(diagrams_.size()); }
  tTv* DiagramAt(std::ptrdiff_t i) const;  // raises ListIndexError
  const std::vector<std::unique_ptr<tTv>>& Diagrams() const { return diagrams_; }

  // Every element of the sheet, in file order; not owned.
  std::ptrdiff_t ElementCount() const { return static_cast<std::ptrdiff_t>(elements_.size()); }
  tEl* ElementAt(std::ptrdiff_t i) const;  // raises ListIndexError
  const std::vector<tEl*>& Elements() const { return elements_; }
  void AppendElement(tEl* element);

  // Room for `diagrams` diagrams and `elements` elements, so a load allocates once.
  void Reserve(std::size_t diagrams, std::size_t elements);

  std::string S1, S2, S3, S4, S5;
  tvx::Font Font;

 private:
  friend class tTv;
  friend class tEl;

  std::vector<tEl*> elements_;
  std::vector<std::unique_ptr<tTv>> diagrams_;
  std::vector<std::unique_ptr<tEl>> unjoined_;
};

// The fifth sheet string as every saver writes it.
inline constexpr const char* kSheetDateStamp = "01.09.2010";

}  // namespace tvx
