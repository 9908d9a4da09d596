#pragma once
// Access control lists on real files, for the tests that check a save keeps them (POSIX only).

#include <string>

namespace tvx::test {

// Sets the list written as `text` ("u::rw-,u:nobody:rw-,...") on the file: 0, or the errno of a
// file system that holds no lists.
int SetAccessList(const std::string& path, const char* text);
// The file's list in the long form, entries joined by ","; empty when it cannot be read.
std::string AccessListText(const std::string& path);

}  // namespace tvx::test
