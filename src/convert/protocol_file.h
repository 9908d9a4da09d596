#pragma once
// The protocol saved as a text file: the window keeps it as UTF-8 text with CR LF line ends; the
// file holds the same text in code page 1251, byte for byte, with no byte-order mark.

#include <string>
#include <string_view>

namespace tvx {

class FileSystem;

// UTF-8 to code page 1251. A character the code page cannot hold, and each byte of a broken
// UTF-8 sequence, becomes "?"; everything else, CR and LF included, is kept as it stands.
std::string Utf8ToCp1251(std::string_view utf8);

// Creates or replaces the file at `path` with the text in code page 1251; raises IoError with
// the platform's code when creating, writing or closing fails.
void WriteProtocolFile(FileSystem& files, const std::string& path, std::string_view utf8Text);

}  // namespace tvx
