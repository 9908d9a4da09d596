#include "run/protocol_file.h"

#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "base/os_codes.h"
#include "support/faulty_file_system.h"
#include "support/memory_file_system.h"

namespace tvx {
namespace {

TEST(Utf8ToCp1251, MapsEveryKindOfCharacter) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string cp1251;
  };
  const Case cases[] = {
      {"ascii and line ends kept", "a.TVX - 1\r\n", "a.TVX - 1\r\n"},
      {"first and last letters", "Ая", "\xC0\xFF"},
      {"yo both cases", "Ёё", "\xA8\xB8"},
      {"letters outside Russian", "ЂђЎўЇїҐґ", "\x80\x90\xA1\xA2\xAF\xBF\xA5\xB4"},
      {"punctuation of the upper half", "«№»—…€", "\xAB\xB9\xBB\x97\x85\x88"},
      {"no byte-order mark added", "", ""},
      {"unmappable Latin, Greek, CJK, emoji", "é\xCE\xB1中\xF0\x9F\x98\x80", "????"},
      {"broken sequences per byte", "\xD0\xFF\xC0\x80", "????"},
      {"truncated at the end", "A\xE2\x80", "A??"},
      {"surrogate code point", "\xED\xA0\x80", "???"},
      {"U+0098 to the unassigned byte", "\xC2\x98", "\x98"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.name;
  }
}

TEST(Cp1251ToUtf8, EveryByteComesBackFromUtf8ToCp1251) {
  std::string bytes;
  for (int b = 0; b < 256; ++b)
    bytes.push_back(static_cast<char>(b));
  const std::string text = Cp1251ToUtf8(bytes);
  EXPECT_EQ(Utf8ToCp1251(text), bytes);
  EXPECT_EQ(Cp1251ToUtf8("\xC0\xFF\xA8\xB8\xB9\x88"), "АяЁё№€");
  EXPECT_EQ(Cp1251ToUtf8("\x98"), "\xC2\x98");
}

TEST(WriteProtocolFile, WritesTheTextInCodePage1251) {
  test::MemoryFileSystem files;
  files.AddFile("/p.txt", "an older and much longer protocol");
  WriteProtocolFile(files, "/p.txt", "Выберите кнопку.\r\n");
  EXPECT_EQ(files.Read("/p.txt"), "\xC2\xFB\xE1\xE5\xF0\xE8\xF2\xE5 \xEA\xED\xEE\xEF\xEA\xF3.\r\n");
  EXPECT_EQ(files.Read("/p.txt")->size(), 18u);
}

TEST(WriteProtocolFile, RaisesTheFailingStepsCode) {
  struct Case {
    test::FsOp step;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {test::FsOp::OpenWrite, oscode::kAccessDenied, "File access denied"},
      {test::FsOp::OpenWrite, oscode::kPathNotFound, "Path not found"},
      {test::FsOp::Write, oscode::kDiskFull, "Disk full"},
      {test::FsOp::Close, oscode::kOther, "File system failure"},
  };
  for (const Case& c : cases) {
    test::MemoryFileSystem memory;
    test::FaultyFileSystem files(memory);
    files.FailAlways(c.step, c.code);
    try {
      WriteProtocolFile(files, "/p.txt", "text\r\n");
      ADD_FAILURE() << test::FsOpName(c.step) << " did not raise";
    } catch (const IoError& e) {
      EXPECT_EQ(e.Code(), c.code) << test::FsOpName(c.step);
      EXPECT_STREQ(e.what(), c.message) << test::FsOpName(c.step);
    }
  }
}

}  // namespace
}  // namespace tvx
