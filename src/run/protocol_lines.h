#pragma once
// The protocol lines a run writes about a file, after its path (UTF-8).

#include <string>

#include "base/paths.h"
#include "base/shown_name.h"
#include "run/run_result.h"
#include "run/safe_save.h"

namespace tvx {

inline constexpr const char* kNotSheetFileText = " - файл не и.с. TALVIR";
inline constexpr const char* kBrokenText = " - нарушена структура";
// Followed by the letters of the adjustment's passes that changed the sheet.
inline constexpr const char* kDataAdjustedText = " - С преобразованием данных. Kod=";
inline constexpr const char* kChangedDuringRunText =
    " - изменен во время преобразования, оставлен как был";
inline constexpr const char* kSeveralLinksText =
    " - имеет несколько жестких ссылок, оставлен как был";
inline constexpr const char* kVanishedText = " - исчез во время преобразования";
inline constexpr const char* kNoRoomForBackupText =
    " - имя слишком длинное для резервной копии, оставлен как был";

// Entries left out on purpose or for a reason the user can act on; the run goes on.
inline constexpr const char* kLinkOutsideText = " - ссылка за пределы папки, пропущена";
inline constexpr const char* kNoAccessText = " - нет доступа, пропущен";
inline constexpr const char* kNameTooLongText = " - слишком длинное имя, пропущен";
inline constexpr const char* kNotAFileText = " - не обычный файл, пропущен";
inline constexpr const char* kTooBigText = " - слишком большой, пропущен";
inline constexpr const char* kInUseText = " - занят другой программой, пропущен";
// A file that could not be read for another reason: the system's message follows.
inline std::string UnreadText(const std::string& message) {
  return " - не прочитан: " + message + ", пропущен";
}
inline constexpr const char* kFolderNoAccessText = " - папка не просмотрена: нет доступа";
inline constexpr const char* kFolderNameTooLongText =
    " - папка не просмотрена: слишком длинное имя";
inline constexpr const char* kFolderUnreadableText = " - папка не просмотрена: ";
// The folder a run keeps its backups in, met inside the folder it converts.
inline constexpr const char* kFolderOfBackupsText =
    " - папка не просмотрена: в ней резервные копии";
inline constexpr const char* kFolderExchangedText =
    " - папка подменена во время преобразования, пропущена";

// The last line of a run that a failure stopped: the file or folder, then the failure's text.
inline constexpr const char* kStoppedAtFileText = "Преобразование остановлено на файле ";
inline constexpr const char* kStoppedAtFolderText = "Преобразование остановлено на папке ";
inline constexpr const char* kStoppedText = "Преобразование остановлено: ";
// Between the path and the text, for a file put in place before its folder failed to reach the
// disk.
inline constexpr const char* kConvertedNotOnDiskText =
    "файл преобразован, но его запись на диск не завершена: ";

// A path as a protocol line may show it: a control character (a line end in a file name, say)
// becomes "?", so no name can forge a line of its own.
inline std::string ShownLine(const std::string& line) {
  return ShownName(line);
}

inline std::string LeftAloneLine(const std::string& path, LeftAloneError::Reason reason) {
  switch (reason) {
    case LeftAloneError::Reason::ChangedDuringRun:
      return path + kChangedDuringRunText;
    case LeftAloneError::Reason::SeveralLinks:
      return path + kSeveralLinksText;
    case LeftAloneError::Reason::Vanished:
      return path + kVanishedText;
    case LeftAloneError::Reason::InUse:
      return path + kInUseText;
    case LeftAloneError::Reason::NoRoomForBackup:
      return path + kNoRoomForBackupText;
    case LeftAloneError::Reason::NotAFile:
      return path + kNotAFileText;
  }
  return path + kChangedDuringRunText;
}

inline std::string StoppedLine(const RunFailure& failure) {
  if (failure.Path.empty())
    return ShownLine(kStoppedText + failure.Message);
  const bool folder = IsPathSeparator(failure.Path.back());
  return ShownLine((folder ? kStoppedAtFolderText : kStoppedAtFileText) + failure.Path + ": " +
                   (failure.Placed ? kConvertedNotOnDiskText : "") + failure.Message);
}

}  // namespace tvx
