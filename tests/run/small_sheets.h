#pragma once
// Small sheet files for the run tests, written byte by byte in code page 1251.

#include <string>

#include "files/load_status.h"

namespace tvx::test {

inline const std::string kCrLf = "\r\n";
inline const std::string kOldHeader = std::string(kHeaderLiteral);
inline const std::string kAHeader = std::string(kHeaderLiteral) + " A";
inline const std::string kFontRecordItem = "\"\"\"MS Sans Serif\"\",1,8,0,0\"";

// One diagram with one element of `kind`; the element's extents are top/bottom.
inline std::string OldSheet(int kind = 0, int extTop = 0, int extBottom = 0) {
  return kOldHeader + kCrLf + "1 1 \xC8\xEC\xFF,,,,01.09.2010," + kFontRecordItem + kCrLf +
         "0 1 a,b,c," + kCrLf + std::to_string(kind) + " 10 20 0 " + std::to_string(extTop) +
         " 0 " + std::to_string(extBottom) + " 0 -1 -1 -1 0 ,,,,,,," + kCrLf;
}

// An old sheet whose only element is of the symmetric group with a zero top extent: the data
// adjustment halves its bottom extent and reports "C".
inline std::string OldSheetNeedingAdjustment() {
  return OldSheet(6, 0, 10);
}

inline std::string ASheet() {
  return kAHeader + kCrLf + "1,\xC8\xEC\xFF,,,,01.09.2010," + kFontRecordItem + kCrLf +
         "0,1,1,a,b,c,,," + kCrLf + "0,10,20,0" + std::string(15, ',') + kCrLf;
}

inline std::string NotASheet() {
  return "just some text\r\nin a file\r\n";
}

// The header right, the second line not a count.
inline std::string BrokenSheet() {
  return kOldHeader + kCrLf + "x y z" + kCrLf;
}

inline std::string FirstLine(const std::string& bytes) {
  return bytes.substr(0, bytes.find(kCrLf));
}

}  // namespace tvx::test
