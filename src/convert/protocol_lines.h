#pragma once
// The protocol lines a run writes about a file, after its path (UTF-8).

#include <string>

#include "convert/safe_save.h"

namespace tvx {

inline constexpr const char* kNotSheetFileText = " - файл не и.с. TALVIR";
inline constexpr const char* kBrokenText = " - нарушена структура";
// Followed by the letters of the adjustment's passes that changed the sheet.
inline constexpr const char* kDataAdjustedText = " - С преобразованием данных. Kod=";
inline constexpr const char* kChangedDuringRunText =
    " - изменен во время преобразования, оставлен как был";
inline constexpr const char* kSeveralLinksText =
    " - имеет несколько жестких ссылок, оставлен как был";

inline std::string LeftAloneLine(const std::string& path, LeftAloneError::Reason reason) {
  return path + (reason == LeftAloneError::Reason::ChangedDuringRun ? kChangedDuringRunText
                                                                    : kSeveralLinksText);
}

}  // namespace tvx
