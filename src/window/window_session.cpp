/*
 * Holds what the window knows of its runs and words it for the user: the protocol, the status
 * line, and whether a run is idle, running or stopping. Introduce and RunStarted open a run,
 * Append adds its lines, Stop marks it as stopping, and RunEnded turns its result into closing
 * text, status line or error text. The converted count and the saved mark these leave behind
 * decide in CloseRequested whether closing needs a question. Nothing here takes a lock, so the
 * calls belong on one thread.
 */
#include "window/window_session.h"

#include <algorithm>
#include <exception>
#include <new>

#include "base/ascii.h"
#include "base/file_system.h"
#include "base/os_codes.h"
#include "base/paths.h"
#include "base/shown_name.h"
#include "run/protocol_file.h"
#include "run/readable_path.h"

namespace tvx::window {

namespace {

constexpr const char* kFirstText = "Выберите кнопку.\r\n";

// The introduction of a run: its direction's first line, five lines both share, an empty line.
constexpr const char* kToAFirstLine =
    "Преобразовать файлы старого формата (до сентября 2010) к новому (A)";
constexpr const char* kToOldFirstLine =
    "Преобразовать нового формата (A) к старому (до сентября 2010)";
constexpr const char* kIntroductionTail =
    "в выбранной и вложенных папках.\r\n"
    "Рекомендуется файлы с преобразованием данных открыть в и.с. Talvir и :\r\n"
    "1. Для листа пункт меню \"Установить шрифт ...\", без изменения шрифта нажать \"Ok\".\r\n"
    "2. Выполнить обновление схем и листа.\r\n"
    "Список преобразованных файлов *.TVX :\r\n"
    "\r\n";

constexpr const char* kClosingText =
    "\r\nДля преобразования файлов в другой папке нажмите кнопку вновь.\r\n";
constexpr const char* kStoppedText =
    "\r\nПреобразование остановлено пользователем; остальные файлы не изменены.\r\n";

constexpr const char* kSavedText = "Протокол сохранен в файле: ";

// The system's message as the end of a sentence, begun with a capital (the run's own messages,
// "out of memory", begin in lower case).
std::string Sentence(std::string message) {
  // Both tests for an empty message are needed, as front and back of an empty string are
  // undefined; an empty message ends up as a lone ".". "out of memory" becomes "Out of memory.".
  if (!message.empty())
    message.front() = AsciiUpper(message.front());
  if (!message.empty() && message.back() == '.')
    return message;
  return message + ".";
}

std::string Count(std::int64_t n) {
  return std::to_string(n);
}

// "файл", "файла" or "файлов", as the number before it asks.
const char* FilesWord(std::int64_t n) {
  const std::int64_t lastTwo = n % 100;
  const std::int64_t last = n % 10;
  // The teens go first because their last digit would mislead: 12 and 112 take "файлов", while 22
  // takes "файла" and 21 "файл".
  if (lastTwo >= 11 && lastTwo <= 14)
    return "файлов";
  if (last == 1)
    return "файл";
  if (last >= 2 && last <= 4)
    return "файла";
  return "файлов";
}

}  // namespace

WindowSession::WindowSession() : protocol_(kFirstText) {}

// Replaces the whole protocol, so an unsaved one must have been offered for saving before this.
// Clearing the converted count keeps CloseRequested from asking to save a bare introduction.
void WindowSession::Introduce(Direction direction) {
  protocol_ = std::string(direction == Direction::ToA ? kToAFirstLine : kToOldFirstLine) + "\r\n" +
              kIntroductionTail;
  converted_ = 0;
  saved_ = false;
}

// A name that is no existing folder stands for the folder it lies in: "/a/b/x.tvx" gives "/a/b/",
// and a bare "x.tvx" gives "./". A folder comes back as it was, perhaps without a closing "/",
// which RunStarted adds.
std::string WindowSession::StartFolder(const std::string& chosen, FileSystem& files) {
  FileInfo info;
  if (files.Stat(chosen, info) == oscode::kOk && info.IsFolder)
    return chosen;
  const std::size_t slash = chosen.rfind('/');
  return slash == std::string::npos ? std::string("./") : chosen.substr(0, slash + 1);
}

// Climbs from the remembered folder to the nearest one that still exists, so a deleted folder
// opens the dialog close to its old place. Empty when none is found.
std::string WindowSession::OpenDialogFolder(const std::string& remembered, FileSystem& files) {
  std::string folder = remembered;
  while (!folder.empty()) {
    FileInfo info;
    if (files.Stat(folder, info) == oscode::kOk && info.IsFolder)
      return folder;
    // One folder up: "/a/b/" and "/a/b" both go to "/a/"; the root, a drive or a bare name end.
    const std::size_t last = folder.find_last_not_of('/');
    // The search starts at the last character that is not "/", so the cut falls before the last
    // part and each round shortens the name, which ends the loop. "C:/" has no slash before its
    // colon and gives nothing.
    const std::size_t slash = last == std::string::npos ? last : folder.rfind('/', last);
    if (slash == std::string::npos)
      return {};
    folder.resize(slash + 1);
  }
  return {};
}

void WindowSession::RunStarted(const std::string& startFolder, bool keepOriginals) {
  startFolder_ = startFolder;
  keepOriginals_ = keepOriginals;
  // ProtocolFileName cuts the last character off and RunEnded compares the whole name, so both
  // count on this closing "/".
  if (startFolder_.empty() || startFolder_.back() != '/')
    startFolder_ += '/';
  state_ = State::Running;
  statusLine_.clear();
  closeAfterRun_ = false;
}

void WindowSession::Append(std::string_view lines) {
  protocol_ += lines;
}

// True also when the run is already stopping, so a second request counts as granted; false only
// when idle. StopAndClose relies on this to close after a run that the stop button has already
// stopped.
bool WindowSession::Stop() {
  if (state_ != State::Running)
    return state_ == State::Stopping;
  state_ = State::Stopping;
  return true;
}

// Returns the text for the error box, or nothing when the run ended without failure. A failed run
// gets no closing text in the protocol, but its converted files still count as unsaved. A pending
// wish to close is left for TakeCloseAfterRun.
std::optional<std::string> WindowSession::RunEnded(const RunResult& result) {
  state_ = State::Idle;
  saved_ = false;
  converted_ = result.Summary.Converted;
  if (const auto& failure = result.Failure) {
    statusLine_ = "Прервано ошибкой. Преобразовано файлов: " + Count(converted_) +
                  " (пронумерованы в протоколе).";
    const std::string tail = "\nОстальные файлы не преобразованы.";
    if (failure->Path.empty())
      return "Преобразование прервано: " + Sentence(failure->Message) + tail;
    // Made for display only; the comparison with the start folder below uses the raw path, since
    // the readable form may differ from it. That comparison comes before the file messages because
    // a failure there means no file was reached.
    const std::string path = Readable(failure->Path);
    // The run names its start folder with the platform's separators.
    if (failure->Path == WithTrailingSeparator(WithNativeSeparators(startFolder_))) {
      return "Не удалось открыть папку " + path + ": " + Sentence(failure->Message) +
             "\nНи один файл не преобразован.";
    }
    if (failure->Placed) {
      return "Файл " + path +
             " преобразован, но его запись на диск не завершена: " + Sentence(failure->Message) +
             tail;
    }
    return "Не удалось сохранить файл " + path + ": " + Sentence(failure->Message) + tail;
  }
  protocol_ += result.Summary.Stopped ? kStoppedText : kClosingText;
  statusLine_ = SummaryText(result.Summary);
  if (keepOriginals_ && converted_ > 0)
    statusLine_ += " Исходные файлы оставлены рядом, с \"~\" в конце имени.";
  return std::nullopt;
}

std::string WindowSession::ProgressCounts(const RunProgress& progress, std::int64_t total) {
  return CountsLine(progress, total) + " Папка: ";
}

// Three forms: while counting, the number seen and a note; with a known total, a share as well;
// otherwise the number alone. 30 seen of 120 reads "30 из 120 (25 %)", and 130 seen of 120 reads
// "130 из 130 (100 %)".
std::string WindowSession::CountsLine(const RunProgress& progress, std::int64_t total) {
  std::string seen = Count(progress.FilesSeen);
  if (total == kTotalCounting) {
    seen += " (подсчёт…)";
  } else if (total >= 0) {
    // Files may come into the tree after the count: the run never shows more than all of them.
    const std::int64_t all = std::max(total, progress.FilesSeen);
    // Whole-number division rounds down, so 2 of 3 shows 66 and 100 appears only when all are
    // seen. The test for zero avoids dividing by it in an empty folder.
    const std::int64_t percent = all == 0 ? 0 : progress.FilesSeen * 100 / all;
    seen += " из " + Count(all) + " (" + Count(percent) + " %)";
  }
  return "Обработано файлов: " + seen + ", преобразовано: " + Count(progress.FilesConverted) + ".";
}

// Nothing while the total is negative, that is, still being counted or unknown. A run with no
// files gives 100, where CountsLine writes 0 %.
std::optional<int> WindowSession::Percent(const RunProgress& progress, std::int64_t total) {
  if (total < 0)
    return std::nullopt;
  const std::int64_t all = std::max(total, progress.FilesSeen);
  return all == 0 ? 100 : static_cast<int>(progress.FilesSeen * 100 / all);
}

std::string WindowSession::FolderLine(const RunProgress& progress) {
  return text::kProgressFolder + Readable(progress.CurrentFolder);
}

std::string WindowSession::ConvertQuestion(Direction direction, const std::string& startFolder,
                                           std::int64_t countedSoFar, std::int64_t total,
                                           bool keepOriginals) {
  std::string files;
  // The final total is preferred; until it is there the growing count stands in, so asking again
  // for the text while the box is open gives newer numbers. When the total is unknown, no number
  // is named.
  if (total >= 0) {
    files = Count(total) + " " + FilesWord(total);
  } else if (total == kTotalCounting) {
    files = Count(countedSoFar) + " (подсчёт…) файлов";
  } else {
    files = "все файлы";
  }
  return "Преобразовать " + files + " *.TVX в папке " + Readable(startFolder) + " и вложенных " +
         (direction == Direction::ToA ? "в формат A?" : "в старый формат?") + "\n\n" +
         (keepOriginals ? "Исходные файлы останутся рядом, с \"~\" в конце имени."
                        : "Исходные файлы не сохраняются: каждый файл будет заменен "
                          "преобразованным.");
}

// Returns at most `most` of the lines, already in the form the code page would give them, while
// `all` counts every such line. With 12 lines lost and `most` 5, five come back and `all` is 12.
std::vector<std::string> WindowSession::LinesLostIn1251(std::string_view protocol, std::size_t most,
                                                        std::size_t& all) {
  std::vector<std::string> lost;
  all = 0;
  for (std::size_t start = 0; start < protocol.size();) {
    std::size_t end = protocol.find("\r\n", start);
    if (end == std::string_view::npos)
      end = protocol.size();
    const std::string_view line = protocol.substr(start, end - start);
    // The protocol is UTF-8 throughout: a line comes back from the code page unchanged unless
    // some character of it became "?".
    std::string inFile = Cp1251ToUtf8(Utf8ToCp1251(line));
    if (inFile != line) {
      ++all;
      if (lost.size() < most)
        lost.push_back(std::move(inFile));
    }
    // Steps over the CR LF. After a last line without one, this passes the end of the text, which
    // also ends the loop.
    start = end + 2;
  }
  return lost;
}

std::string WindowSession::SaveEncodingQuestion(const std::vector<std::string>& lost,
                                                std::size_t all) {
  std::string text = "В кодировке 1251 нельзя записать некоторые знаки имен (строк: " + Count(all) +
                     "). В файле в кодировке 1251 они стояли бы так, с \"?\" вместо них:\n";
  for (const std::string& line : lost)
    text += "\n" + line;
  // Tells the user that the list above was cut short and more lines are affected.
  if (all > lost.size())
    text += "\n…";
  return text +
         "\n\nВ кодировке UTF-8 с BOM имена сохранятся полностью; так файл читают Блокнот и "
         "другие редакторы. Сохранить протокол в UTF-8?";
}

std::string WindowSession::Readable(std::string_view path) {
  // After the reading as code page 1251, which may give U+0098 for a byte of an old name.
  return ShownName(ReadablePath(path));
}

std::string WindowSession::SummaryText(const RunSummary& summary) {
  return std::string(summary.Stopped ? "Остановлено. " : "Готово. ") +
         "Преобразовано: " + Count(summary.Converted) +
         " (с преобразованием данных: " + Count(summary.Adjusted) +
         "), уже в нужном формате: " + Count(summary.OtherLayout) +
         ", не файлы и.с. TALVIR: " + Count(summary.NotSheet) +
         ", нарушена структура: " + Count(summary.Broken) +
         ", оставлено как было: " + Count(summary.LeftAlone) +
         // Folders not entered hold sheets nobody saw: a run that left some is no plain "done".
         (summary.NotEntered > 0 ? ", папок не просмотрено: " + Count(summary.NotEntered) : "") +
         ".";
}

// The start folder "/music/old/" on 2024-05-01 gives "Протокол old 2024-05-01.txt"; for "/" or
// "C:/" the folder's name is left out. With an empty start folder the length wraps round to the
// largest value, which substr cuts back to the empty text.
std::string WindowSession::ProtocolFileName(std::string_view today) const {
  std::string name = "Протокол ";
  // The start folder ends in "/"; its last part names it. A drive or the root names nothing.
  const std::string_view folder = std::string_view(startFolder_).substr(0, startFolder_.size() - 1);
  const std::string_view last = folder.substr(folder.rfind('/') + 1);
  if (!last.empty() && last != "." && last != ".." && last.find(':') == std::string_view::npos)
    name += Readable(last) + " ";
  return name + std::string(today) + ".txt";
}

void WindowSession::Saved() {
  saved_ = true;
}

std::string WindowSession::SavedText(const std::string& path) {
  return kSavedText + path;
}

// UTF-8 is tested first because it loses no characters, so `lost` matters only for code page 1251.
std::string WindowSession::SavedText(const std::string& path, bool utf8, std::size_t lost) {
  if (utf8)
    return SavedText(path) + " (в кодировке UTF-8 с BOM)";
  if (lost > 0)
    return SavedText(path) + " (в кодировке 1251; строк с \"?\" вместо знаков: " + Count(lost) +
           ")";
  return SavedText(path);
}

std::string WindowSession::SaveFailedText(const std::string& path, const std::string& message) {
  return "Не удалось сохранить протокол в файле " + path + ": " + Sentence(message);
}

// The order counts: a close already granted for the run's end waits without asking again, and a
// run still going is dealt with before its protocol. Only an idle session with converted files and
// no save since asks to save.
WindowSession::CloseStep WindowSession::CloseRequested() const {
  if (closeAfterRun_)
    return CloseStep::Wait;
  if (state_ != State::Idle)
    return CloseStep::AskStop;
  if (converted_ > 0 && !saved_)
    return CloseStep::AskSave;
  return CloseStep::Close;
}

// The wish to close is noted only when there is a run to stop; noted on an idle session, it would
// make every later request wait for an end that never comes.
bool WindowSession::StopAndClose() {
  if (!Stop())
    return false;
  closeAfterRun_ = true;
  return true;
}

// True only when the window may close at once. After a yes to stopping it is still false: the
// window stays until the run has ended and TakeCloseAfterRun says so.
bool WindowSession::MayClose(const CloseQuestions& questions) {
  for (;;) {
    switch (CloseRequested()) {
      case CloseStep::Close:
        return true;
      case CloseStep::Wait:
        return false;
      case CloseStep::AskStop:
        if (!questions.AskStop())
          return false;
        if (StopAndClose()) {
          questions.RunStopping();
          return false;
        }
        // Stop refuses only when idle, so the next round cannot ask about stopping again unless a
        // new run has begun; it closes or offers to save.
        continue;  // the run ended while the question was open: ask as after a run
      case CloseStep::AskSave:
        switch (questions.AskSave()) {
          case SaveAnswer::Save:
            // A save that fails or is cancelled keeps the window open, so the protocol is not
            // lost.
            return questions.SaveProtocol();
          case SaveAnswer::Discard:
            return true;
          case SaveAnswer::Cancel:
            return false;
        }
        return false;
    }
  }
}

// Gives the wish to close once and clears it, so it must be called after RunEnded has made the
// session idle; before that it returns false and the wish stays.
bool WindowSession::TakeCloseAfterRun() {
  if (state_ != State::Idle || !closeAfterRun_)
    return false;
  closeAfterRun_ = false;
  return true;
}

}  // namespace tvx::window
