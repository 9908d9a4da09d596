#pragma once
// The protocol saved as a text file: the window keeps it as UTF-8 text with CR LF line ends; the
// file holds the same text in code page 1251, byte for byte, with no byte-order mark.
// A name that is not UTF-8 comes into that text read as code page 1251 (readable_path.h).

#include <string>
#include <string_view>

namespace tvx {

class FileSystem;

// UTF-8 to code page 1251. A character the code page cannot hold, and each byte of a broken
// UTF-8 sequence, becomes "?"; everything else, CR and LF included, is kept as it stands. U+0098
// becomes the byte 0x98, which the code page leaves unassigned, so that Cp1251ToUtf8 can be undone.
std::string Utf8ToCp1251(std::string_view utf8);

// Code page 1251 to UTF-8, byte by byte; 0x98 becomes U+0098. Utf8ToCp1251 gives the bytes back.
std::string Cp1251ToUtf8(std::string_view cp1251);

// How a saved protocol holds its text: code page 1251, or, for names the code page cannot hold,
// UTF-8 after a byte-order mark, which editors on Windows read as UTF-8.
enum class ProtocolEncoding { CodePage1251, Utf8WithBom };

// Creates or replaces the file at `path` with the text in `encoding`, as a new file beside it
// renamed over it, so that the file at `path` is the old one or the new one, whole, whatever
// fails or stops on the way. Raises IoError with the platform's code when a step fails; the old
// file is then untouched and the new one gone.
void WriteProtocolFile(FileSystem& files, const std::string& path, std::string_view utf8Text,
                       ProtocolEncoding encoding = ProtocolEncoding::CodePage1251);
// The same for any bytes: for every file written for the user (a report, say).
void WriteFileReplacing(FileSystem& files, const std::string& path, std::string_view bytes);

}  // namespace tvx
