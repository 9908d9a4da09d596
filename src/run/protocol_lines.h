#pragma once
// The protocol's lines: the one formatter that turns a run's events into the Russian text a user
// reads (UTF-8), and the fixed texts it is made of.

#include <string>
#include <string_view>

#include "run/protocol_event.h"
#include "run/run_result.h"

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
// A file that could not be read for another reason: the system's message goes between these.
inline constexpr const char* kUnreadText = " - не прочитан: ";
inline constexpr const char* kUnreadEndText = ", пропущен";
inline constexpr const char* kFolderNoAccessText = " - папка не просмотрена: нет доступа";
inline constexpr const char* kFolderNameTooLongText =
    " - папка не просмотрена: слишком длинное имя";
inline constexpr const char* kFolderUnreadableText = " - папка не просмотрена: ";
// The folder a run keeps its backups in, met inside the folder it converts.
inline constexpr const char* kFolderOfBackupsText =
    " - папка не просмотрена: в ней резервные копии";
inline constexpr const char* kFolderExchangedText =
    " - папка подменена во время преобразования, пропущена";
// A start folder opened before the run (for the count of its files) that its path no longer
// leads to when the run begins: why the run stops there.
inline constexpr const char* kStartFolderExchangedText = "папка подменена после выбора";

// The last line of a run that a failure stopped: the file or folder, then the failure's text.
inline constexpr const char* kStoppedAtFileText = "Преобразование остановлено на файле ";
inline constexpr const char* kStoppedAtFolderText = "Преобразование остановлено на папке ";
inline constexpr const char* kStoppedText = "Преобразование остановлено: ";
// Between the path and the text, for a file put in place before its folder failed to reach the
// disk.
inline constexpr const char* kConvertedNotOnDiskText =
    "файл преобразован, но его запись на диск не завершена: ";

// How a line shows a path's bytes, once its control characters are "?": as they are (the command
// line), or made readable (the window reads names that are not UTF-8 as code page 1251).
using PathText = std::string (*)(std::string_view path);

// The protocol line of `event`. A control character in a path or a message (a line end in a file
// name, say) becomes "?", so no name can forge a line of its own.
std::string ProtocolLine(const ProtocolEvent& event, PathText pathText = nullptr);

// The line of a stop, as ProtocolLine gives it for a Stopped event.
std::string StoppedLine(const RunFailure& failure, PathText pathText = nullptr);

}  // namespace tvx
