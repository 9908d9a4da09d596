/*
 * Gathers text in pending_ and sends it to a Windows handle, as UTF-16 through WriteConsoleW on a
 * console and as unchanged bytes through WriteFile anywhere else. The constructor settles once
 * which way applies. The stream's hooks only append or ask for a flush; Drain does the writing and
 * leaves the code of a failure in lastError_.
 */
#include "cli/console_stream.h"

#include "platform/windows/wide_text.h"

namespace tvx {
namespace {

// Both the fill at which pending_ is drained and the most one write call is given, in UTF-16 units
// on a console and in bytes otherwise.
constexpr std::size_t kChunk = 4096;

}  // namespace

ConsoleStreamBuf::ConsoleStreamBuf(HANDLE handle) : handle_(handle) {
  DWORD mode = 0;
  // GetConsoleMode fails for a file or a pipe, so its success is what marks a console.
  console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
             ::GetConsoleMode(handle_, &mode) != 0;
}

ConsoleStreamBuf::~ConsoleStreamBuf() {
  // Nothing more can arrive to complete a cut-off character, so even that is written now.
  Drain(true);
}

ConsoleStreamBuf::int_type ConsoleStreamBuf::overflow(int_type c) {
  // Called with eof there is no character to store, only a flush to do; not_eof turns eof into a
  // value that means success.
  if (traits_type::eq_int_type(c, traits_type::eof()))
    return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
  pending_.push_back(traits_type::to_char_type(c));
  if (pending_.size() >= kChunk && !Drain(false))
    return traits_type::eof();
  return c;
}

std::streamsize ConsoleStreamBuf::xsputn(const char* data, std::streamsize size) {
  pending_.append(data, static_cast<std::size_t>(size));
  if (pending_.size() >= kChunk && !Drain(false))
    return 0;
  return size;
}

int ConsoleStreamBuf::sync() {
  return Drain(false) ? 0 : -1;
}

bool ConsoleStreamBuf::Drain(bool all) {
  if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) {
    pending_.clear();
    lastError_ = ERROR_INVALID_HANDLE;
    return false;
  }
  if (console_) {
    // A Cyrillic letter is two bytes, such as D0 96. If only D0 has arrived, it stays in pending_
    // until 96 follows, as converting the halves apart would spoil the letter.
    const std::size_t whole = all ? pending_.size() : WholeUtf8Prefix(pending_);
    const std::wstring wide = WideFromUtf8(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    std::size_t done = 0;
    while (done < wide.size()) {
      DWORD written = 0;
      const auto want = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, kChunk));
      // A call that succeeds but writes nothing counts as a failure too, or the loop would never
      // end.
      if (!::WriteConsoleW(handle_, wide.data() + done, want, &written, nullptr) || written == 0) {
        lastError_ = ::GetLastError();
        return false;
      }
      done += written;
    }
    return true;
  }
  std::size_t done = 0;
  while (done < pending_.size()) {
    DWORD written = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(pending_.size() - done, kChunk));
    if (!::WriteFile(handle_, pending_.data() + done, want, &written, nullptr) || written == 0) {
      lastError_ = ::GetLastError();
      // The unsent rest is dropped, so that a later flush or the destructor does not try it again.
      pending_.clear();
      return false;
    }
    done += written;
  }
  pending_.clear();
  return true;
}

bool ConsoleShowsProgress(HANDLE err) {
  DWORD mode = 0;
  if (err == nullptr || err == INVALID_HANDLE_VALUE || !::GetConsoleMode(err, &mode))
    return false;
  // The line is redrawn with "\r" and an erase sequence, which a console takes only with virtual
  // terminal processing on (Windows 10 and later).
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace tvx
