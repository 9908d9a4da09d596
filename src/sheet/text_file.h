#pragma once
// The text file through which sheet files are read and written: lines, integers and single
// bytes, CR LF written after every line, CR LF or a lone LF accepted as a line end.
//
// The operations do not raise. A failure sets the pending input-output code of the calling
// thread and the operation goes on with the result of the end of the file; Check() raises the
// pending code as an IoError. Callers check after opening, after each whole line, after
// flushing and after closing, so a failure is raised once its line is complete.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace tvx {

// Raises IoError when a code is pending, resetting it to 0 first.
void Check();
// The pending code of this thread, 0 when none.
int PendingIoCode();
// Drops any pending code; a frame that ends without raising uses it so that a failure it did not
// check cannot surface in the next file.
void DiscardIoCode();

class TextFile {
 public:
  static constexpr std::size_t kDefaultBufferSize = 64 * 1024;

  explicit TextFile(FileSystem& fs, std::size_t bufferSize = kDefaultBufferSize);
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  // An open file is closed without a word: only a path taken after another failure.
  ~TextFile();

  void OpenRead(const std::string& path);
  // Creates the file or empties it.
  void OpenWrite(const std::string& path);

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
  // Skips bytes up to 0x20, line ends included, then converts up to 32 bytes above 0x20. At the
  // end of the file 0; a malformed integer sets code 106.
  std::int32_t ReadInt();
  // The next byte of the current line, or the empty text at a line end or the end of the file.
  std::string ReadOneChar();

  void WriteText(std::string_view text);
  void WriteInt(std::int32_t value);
  void WriteChar(char c);
  // CR LF.
  void EndLine();
  // Hands the written bytes to the file and forces them to the disk.
  void Flush();
  void Close();

  bool IsOpen() const { return mode_ != Mode::Closed; }
  // Bytes of the file not yet consumed by reading (an 0x1A ends the file early). A count of
  // objects that each need a line can be no larger.
  std::int64_t BytesLeft() const;

 private:
  enum class Mode { Closed, Reading, Writing };

  // Closes whatever was open; records the code of a failed open and gives back its handle.
  std::unique_ptr<FileHandle> Open(std::unique_ptr<FileHandle> handle, int code);
  // Starts reading or writing through an opened handle; nothing for a failed open.
  void Attach(std::unique_ptr<FileHandle> handle, Mode mode);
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

  FileSystem& fs_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::unique_ptr<FileHandle> handle_;
  Mode mode_ = Mode::Closed;
  std::size_t pos_ = 0;  // reading: next byte
  std::size_t end_ = 0;  // reading: end of the valid bytes; writing: bytes gathered
  bool atEnd_ = false;   // no more bytes come from the file
  std::int64_t fileSize_ = INT64_MAX;
  std::int64_t taken_ = 0;  // bytes moved from the file into the buffer
};

}  // namespace tvx
