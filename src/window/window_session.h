#pragma once
// What the window does, without its widgets: its texts, the protocol of the last run, whether a
// run is going or stopping, the summary a run leaves, and what closing the window has to ask.
// Plain C++ with no toolkit: the Qt window and the Win32 window both show this state and ask its
// questions.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/folder_run.h"

namespace tvx {
class FileSystem;
}

namespace tvx::window {

// The window's texts, UTF-8.
namespace text {
inline constexpr const char* kTitleLabel =
    "Преобразование файлов *.TVX интегрированной среды TALVIR в формат (A) от сентября 2010 г. "
    "или обратно к старому";
// The buttons' captions; "&" marks the letter that presses the button with Alt, in both toolkits.
inline constexpr const char* kToOldCaption =
    "В папке пребразовать от нового (A) к &старому формату";
inline constexpr const char* kToACaption = "В папке пребразовать от старого к &новому формату (A)";
inline constexpr const char* kSaveCaption = "Сохранить &протокол как ...";
inline constexpr const char* kStopCaption = "&Остановить преобразование";
inline constexpr const char* kKeepOriginalsCaption = "Сохранять &исходные файлы";
inline constexpr const char* kKeepOriginalsHint =
    "Исходный файл остается рядом с преобразованным, с \"~\" в конце имени "
    "(с \".~1~\", \".~2~\"..., когда такое имя уже есть)";

// Before the folder a run is in, on the progress line.
inline constexpr const char* kProgressFolder = "Папка: ";

inline constexpr const char* kOpenTitle = "Откройте необходимую папку ...";
inline constexpr const char* kOpenFilter = "Откройте любой файл в папке ... (*)";
// The open dialog's way to folders whose names it cannot show.
inline constexpr const char* kFolderTreeCaption = "Дерево папок ...";
inline constexpr const char* kFolderTreeTitle = "Выберите папку";
inline constexpr const char* kFolderTreeHint =
    "Все папки, и те, чьи имена не в UTF-8 (например, в кодировке 1251)";
inline constexpr const char* kSaveTitle = "Сохранить как ...";
inline constexpr const char* kSaveFilter = "Текстовый файл *.txt (*.txt)";
inline constexpr const char* kSaveSuffix = "txt";

inline constexpr const char* kStopQuestion =
    "Преобразование еще идет. Остановить его после текущего файла и закрыть окно?";
inline constexpr const char* kUnsavedQuestion =
    "Протокол не сохранен, а в нем список преобразованных файлов.\n"
    "Сохранить протокол перед закрытием окна?";
inline constexpr const char* kUnsavedBeforeRunQuestion =
    "Протокол не сохранен, а в нем список преобразованных файлов.\n"
    "Новое преобразование заменит его. Сохранить протокол сейчас?";
// The question before a run and its two buttons.
inline constexpr const char* kConvertButton = "&Преобразовать";
inline constexpr const char* kCancelButton = "Отмена";
// The warning before a protocol is saved whose names code page 1251 cannot hold, and its buttons.
inline constexpr const char* kSaveUtf8Button = "Сохранить в &UTF-8";
inline constexpr const char* kSave1251Button = "Сохранить в &1251";
}  // namespace text

class WindowSession {
 public:
  enum class State { Idle, Running, Stopping };
  enum class CloseStep {
    Close,    // nothing would be lost
    AskStop,  // a run is going: ask whether to stop it and then close
    AskSave,  // the protocol of a run that converted files is not saved: Save, Discard or Cancel
    Wait,     // the window closes once the run it is stopping has ended
  };

  WindowSession();

  // UTF-8 with CR LF line ends: what the memo shows and what saving writes, before the code page.
  const std::string& Protocol() const { return protocol_; }
  State Now() const { return state_; }
  bool Running() const { return state_ != State::Idle; }
  // What the progress line keeps after a run: its summary. Empty before the first run.
  const std::string& StatusLine() const { return statusLine_; }
  // The folder of the run going on or of the last one, as RunFolder names it; empty before.
  const std::string& RunFolder() const { return startFolder_; }

  // A conversion button, once its folder is chosen: the protocol becomes the direction's
  // introduction.
  void Introduce(Direction direction);
  // The folder a run starts in for the name the open dialog gave: that name when `files` says it
  // is a folder, else its folder part (up to and including its last "/", "./" when it has none).
  static std::string StartFolder(const std::string& chosen, FileSystem& files);
  // The folder the open dialog starts in for the folder `remembered` from an earlier run: that
  // folder while it is one, else the nearest folder above it that still is, else none (empty),
  // and the dialog starts where it would.
  static std::string OpenDialogFolder(const std::string& remembered, FileSystem& files);
  // `keepOriginals`: the run keeps the original of each sheet it replaces, which the summary then
  // says.
  void RunStarted(const std::string& startFolder, bool keepOriginals = false);
  // Protocol lines of the run, each ending in CR LF.
  void Append(std::string_view lines);
  // The stop button: the run ends after the file in hand. False when no run is going.
  bool Stop();
  // Appends the closing text, or the line saying the run was stopped, and sets the summary. Returns
  // the text of the error box for a run that failed (its protocol ends with the run's own line
  // about the failure).
  std::optional<std::string> RunEnded(const RunResult& result);

  // What a run knows of the number of sheet files it is going to take up, besides the number.
  static constexpr std::int64_t kTotalCounting = -1;  // not counted yet
  static constexpr std::int64_t kTotalUnknown = -2;   // the count failed or was stopped
  // The progress line during a run is these counts followed by the folder, which the window
  // shortens to fit: the files taken up of `total` and how many per cent that is.
  static std::string ProgressCounts(const RunProgress& progress, std::int64_t total);
  // The same counts alone, for a window that shows the folder on a line of its own.
  static std::string CountsLine(const RunProgress& progress, std::int64_t total);
  // A path as the window shows it: names that are not UTF-8 read as code page 1251, control
  // characters as "?".
  static std::string Readable(std::string_view path);
  static std::string SummaryText(const RunSummary& summary);
  // The progress line's second line: the folder the run is in.
  static std::string FolderLine(const RunProgress& progress);
  // How many per cent of `total` the run has taken up; none while it is not known.
  static std::optional<int> Percent(const RunProgress& progress, std::int64_t total);

  // The question before a run in `startFolder`: how many sheet files it will take up (the count
  // so far while `total` is kTotalCounting, none when it is kTotalUnknown), in which direction,
  // and what becomes of the originals.
  static std::string ConvertQuestion(Direction direction, const std::string& startFolder,
                                     std::int64_t countedSoFar, std::int64_t total,
                                     bool keepOriginals);

  // Whether a new run or closing the window would lose a protocol worth keeping: the last run
  // converted files and its protocol has not been saved since.
  bool ProtocolUnsaved() const { return converted_ > 0 && !saved_; }

  // The lines of `protocol` that code page 1251 cannot hold whole, as they would stand in a file
  // saved in it ("?" for each such character), at most `most` of them; `all` gets how many there
  // are.
  static std::vector<std::string> LinesLostIn1251(std::string_view protocol, std::size_t most,
                                                  std::size_t& all);
  // The warning before such a protocol is saved, naming those lines.
  static std::string SaveEncodingQuestion(const std::vector<std::string>& lost, std::size_t all);

  // The name a saved protocol is offered: "Протокол", the last run's folder, `today`
  // (YYYY-MM-DD) and ".txt"; without the folder before the first run.
  std::string ProtocolFileName(std::string_view today) const;
  // The protocol was written to `path` (UTF-8, as the user chose it).
  void Saved();
  static std::string SavedText(const std::string& path);
  // The same for a protocol saved in UTF-8 with a byte-order mark, or in code page 1251 with
  // `lost` lines that lost characters.
  static std::string SavedText(const std::string& path, bool utf8, std::size_t lost);
  static std::string SaveFailedText(const std::string& path, const std::string& message);

  CloseStep CloseRequested() const;
  // A yes to AskStop: the run stops, and TakeCloseAfterRun says so once it has ended. False when
  // the run ended while the question was open; then closing is asked again.
  bool StopAndClose();

  enum class SaveAnswer { Save, Discard, Cancel };
  // What deciding on a close needs from the window: its two questions, saving the protocol
  // (false when it was not saved) and showing that the run now stops after the file in hand
  // (the window sets the run's stop flag).
  struct CloseQuestions {
    std::function<bool()> AskStop;
    std::function<SaveAnswer()> AskSave;
    std::function<bool()> SaveProtocol;
    std::function<void()> RunStopping;
  };
  // Whether the window may close now, asking what CloseRequested calls for. A run that must stop
  // first closes the window through TakeCloseAfterRun once it has ended.
  bool MayClose(const CloseQuestions& questions);
  // Whether the window should close now that the run has ended; asks only once.
  bool TakeCloseAfterRun();

 private:
  std::string protocol_;
  State state_ = State::Idle;
  std::string statusLine_;
  std::string startFolder_;     // as the window chose it, ending in "/"
  std::int64_t converted_ = 0;  // files the last run converted
  bool saved_ = false;          // the protocol was saved since the last run ended
  bool keepOriginals_ = false;  // the last run kept the originals
  bool closeAfterRun_ = false;
};

}  // namespace tvx::window
