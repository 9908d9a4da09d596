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

// Creates or replaces the file at `path` with the text in code page 1251; raises IoError with
// the platform's code when creating, writing or closing fails.
void WriteProtocolFile(FileSystem& files, const std::string& path, std::string_view utf8Text);

}  // namespace tvx
