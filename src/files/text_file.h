#pragma once
// The buffered text file through which sheet files are read and written: lines, integers and
// single bytes; CR LF written after every line, CR LF or a lone LF accepted as a line end.
//
// Like a stream with a fail state, the operations do not raise: a failure is remembered as the
// file's pending code and the operation goes on as if the file had ended. Check() raises the
// pending code as an IoError. The sheet readers and writers check once per line, which keeps the
// per-item work free of error handling while a failure still surfaces before the next line.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/file_system.h"

namespace tvx {

class TextFile {
 public:
  static constexpr std::size_t kDefaultBufferSize = 64 * 1024;

  // A file that reads and writes through handles its caller opened.
  explicit TextFile(std::size_t bufferSize = kDefaultBufferSize);
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  // An open file is closed without a word: only a path taken after another failure.
  ~TextFile();

  // Reads a file its caller opened (`handle`, or null with the code of the failed open), no
  // further than the size the file has now: a file that grows while it is read ends there, so no
  // line, and no memory, outgrows that size.
  void OpenRead(std::unique_ptr<FileHandle> handle, int code);
  // The file as it was when OpenRead opened it, from its descriptor.
  const FileInfo& OpenedFile() const { return opened_; }
  // Writes a file its caller opened for writing and hands over (`handle`, or null with the code
  // of the failed open); Close closes it.
  void OpenWrite(std::unique_ptr<FileHandle> handle, int code);
  // Writes into a file someone else opened and will close: Close() then only hands over the
  // buffered bytes. The in-place save uses it, since it decides itself when the file is synced.
  void StartWriting(FileHandle& out);

  // Raises IoError when a code is pending, resetting it to 0 first.
  void Check();
  // The pending code, 0 when none.
  int PendingCode() const { return code_; }
  // The code of the platform's first failure to open, size or read the file since OpenRead, 0 when
  // none: it tells a file that could not be read from one whose bytes break its format.
  int ReadFailure() const { return readFailure_; }

  // The rest of the current line without its line end, which stays unread. A CR that is not part
  // of a line end is dropped.
  void ReadRest(std::string& text);
  std::string ReadRest();
  // ReadRest that keeps only the first `head` and the last `tail` bytes of a longer line, so that a
  // header test needs no more memory than that, whatever the file holds.
  void ReadRestCut(std::string& text, std::size_t head, std::size_t tail);
  // Moves past the next LF, or to the end of the file.
  void NextLine();
  // ReadRest, then NextLine.
  void ReadLine(std::string& line);
  std::string ReadLine();
  // ReadLine without a copy when it can: the view points into the file's buffer when the line
  // stands whole in it, else into `scratch`. It holds until the next read from the file.
  std::string_view ReadLineView(std::string& scratch);
  // Reads to the end of the file; true when all that is left is blanks and line ends. A read
  // failure gives true and leaves its code pending.
  bool RestIsBlank();
  // Skips bytes up to 0x20, line ends included, then converts up to 32 bytes above 0x20. At the
  // end of the file 0; a malformed integer sets code 106.
  std::int32_t ReadInt();
  // `count` integers, as that many ReadInt calls give them.
  void ReadInts(std::int32_t* values, std::size_t count);
  // The next byte of the current line, or -1 at a line end or the end of the file.
  int TakeOneChar();

  void WriteText(std::string_view text);
  // Room for `n` bytes straight in the buffer, for a writer that encodes in place and then says
  // where it stopped with Written. Null when `n` is more than the buffer holds or the file is not
  // writing; the writer then takes WriteText.
  char* WriteRoom(std::size_t n);
  void Written(const char* end) { end_ = static_cast<std::size_t>(end - buffer_.get()); }
  void WriteInt(std::int32_t value);
  void WriteChar(char c);
  // CR LF.
  void EndLine();
  // Hands the buffered bytes to the file. Forcing them to the disk is not the text file's business
  // but its owner's.
  void Flush();
  // Closes an opened file; a file written through StartWriting is only flushed and let go.
  void Close();

  bool IsOpen() const { return mode_ != Mode::Closed; }
  // Bytes of the file not yet consumed by reading (an 0x1A ends the file early). A count of
  // objects that each need a line can be no larger.
  std::int64_t BytesLeft() const;

 private:
  enum class Mode { Closed, Reading, Writing };

  // Lets go of whatever was open, without closing a borrowed handle.
  void Drop();
  // Drops whatever was open; records the code of a failed open and gives back its handle.
  std::unique_ptr<FileHandle> Open(std::unique_ptr<FileHandle> handle, int code);
  // Starts reading or writing through an opened handle; nothing for a failed open.
  void Attach(std::unique_ptr<FileHandle> handle, Mode mode);
  // Remembers a failure until Check; a later one replaces it.
  void SetCode(int code) {
    if (code != 0)
      code_ = code;
  }
  // SetCode for a failure of the platform while reading.
  void SetReadFailure(int code) {
    SetCode(code);
    if (readFailure_ == 0)
      readFailure_ = code;
  }
  // Hands each piece of the rest of the line, CRs left out, to `take(data, size)`.
  template <typename TakePiece>
  void ForEachRestPiece(TakePiece take);
  // Reading: appends more of the file behind the unread bytes; false at the end.
  bool Fill();
  // The byte `ahead` places from the read position, or -1 at the end of the file.
  int Peek(std::size_t ahead = 0);
  bool CanRead();
  // Writing: hands the gathered bytes to the file.
  void WriteBlock();

  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::unique_ptr<FileHandle> owned_;  // set when this file opened the handle
  FileHandle* handle_ = nullptr;
  int code_ = 0;
  int readFailure_ = 0;
  FileInfo opened_;
  Mode mode_ = Mode::Closed;
  std::size_t pos_ = 0;  // reading: next byte
  std::size_t end_ = 0;  // reading: end of the valid bytes; writing: bytes gathered
  bool atEnd_ = false;   // no more bytes come from the file
  std::int64_t fileSize_ = INT64_MAX;
  std::int64_t taken_ = 0;  // bytes moved from the file into the buffer
};

}  // namespace tvx
