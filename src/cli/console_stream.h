#pragma once
// Windows only: standard output and standard error as tvxconv.exe writes them. Text is UTF-8
// inside. Redirected to a file or a pipe it goes out as those bytes; on a console it is turned
// into UTF-16 and written with WriteConsoleW, so Cyrillic names read right whatever the console's
// code page.

#include <windows.h>

#include <streambuf>
#include <string>

namespace tvx {

class ConsoleStreamBuf final : public std::streambuf {
 public:
  explicit ConsoleStreamBuf(HANDLE handle);
  ConsoleStreamBuf(const ConsoleStreamBuf&) = delete;
  ConsoleStreamBuf& operator=(const ConsoleStreamBuf&) = delete;
  ~ConsoleStreamBuf() override;

  bool IsConsole() const { return console_; }
  // The code of the last failed write, 0 while none failed.
  DWORD LastError() const { return lastError_; }
  // The reader of a pipe has gone: the failures a closed pipe gives (wine says
  // STATUS_PIPE_DISCONNECTED, ERROR_PIPE_NOT_CONNECTED to Win32).
  bool ReaderGone() const {
    return lastError_ == ERROR_NO_DATA || lastError_ == ERROR_BROKEN_PIPE ||
           lastError_ == ERROR_PIPE_NOT_CONNECTED;
  }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  // Writes what is pending; on a console keeps an unfinished UTF-8 character for the next time.
  bool Drain(bool all);

  HANDLE handle_;
  bool console_ = false;
  DWORD lastError_ = 0;
  std::string pending_;
};

// Standard error is a console that takes the progress line's erase sequence.
bool ConsoleShowsProgress(HANDLE err);

}  // namespace tvx
