/*
 * Checks the conversion between UTF-8 and code page 1251 in both directions, then the writing of a
 * protocol file that uses it. The writing tests run on an in-memory file system. Where a step must
 * fail or the order of steps matters, that memory is wrapped in a FaultyFileSystem, which is what
 * WriteProtocolFile receives, while results are read from the memory beneath it.
 */
#include "run/protocol_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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
  // The counter is an int because an 8-bit type could not reach 256 to end the loop. Byte 0 is
  // included, so both conversions must go by length and not stop at a null.
  for (int b = 0; b < 256; ++b)
    bytes.push_back(static_cast<char>(b));
  const std::string text = Cp1251ToUtf8(bytes);
  EXPECT_EQ(Utf8ToCp1251(text), bytes);
  EXPECT_EQ(Cp1251ToUtf8("\xC0\xFF\xA8\xB8\xB9\x88"), "АяЁё№€");
  // Byte 0x98 has no character in the code page; passing it through as U+0098 is what lets the
  // round trip above hold for all 256 values.
  EXPECT_EQ(Cp1251ToUtf8("\x98"), "\xC2\x98");
}

TEST(WriteProtocolFile, WritesTheTextInCodePage1251) {
  test::MemoryFileSystem files;
  // Longer than the new text, so a tail left over from the old content would show up.
  files.AddFile("/p.txt", "an older and much longer protocol");
  WriteProtocolFile(files, "/p.txt", "Выберите кнопку.\r\n");
  EXPECT_EQ(files.Read("/p.txt"), "\xC2\xFB\xE1\xE5\xF0\xE8\xF2\xE5 \xEA\xED\xEE\xEF\xEA\xF3.\r\n");
  // Fourteen letters, a space, a full stop and the line end make 18 bytes; in UTF-8 the letters
  // would take two each, 32 in all.
  EXPECT_EQ(files.Read("/p.txt")->size(), 18u);
}

// Whatever step fails, the file chosen is the old one, whole, and nothing of the new one is left.
TEST(WriteProtocolFile, AFailingStepRaisesItsCodeAndLeavesTheOldFileAsItWas) {
  struct Case {
    test::FsOp step;
    int code;
    const char* message;
  };
  // SyncFolder is not among these steps: it comes after the rename, when the old file has already
  // been replaced.
  const Case cases[] = {
      {test::FsOp::OpenFolder, oscode::kPathNotFound, "Path not found"},
      {test::FsOp::CreateNew, oscode::kAccessDenied, "File access denied"},
      {test::FsOp::Write, oscode::kDiskFull, "Disk full"},
      {test::FsOp::Sync, oscode::kOther, "File system failure"},
      {test::FsOp::Close, oscode::kOther, "File system failure"},
      {test::FsOp::Rename, oscode::kAccessDenied, "File access denied"},
  };
  for (const bool existing : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(test::FsOpName(c.step)) + (existing ? ", replacing" : ", new"));
      test::MemoryFileSystem memory;
      if (existing)
        memory.AddFile("/d/p.txt", "the protocol saved before");
      else
        memory.AddFolder("/d");
      // The folder's own time may move (a new file made and removed); nothing in it may.
      auto before = memory.Snapshot();
      before.erase("/d");
      test::FaultyFileSystem files(memory);
      files.FailAlways(c.step, c.code);
      try {
        WriteProtocolFile(files, "/d/p.txt", "text\r\n");
        // Not FAIL(), which would return from the test and skip the remaining cases.
        ADD_FAILURE() << "did not raise";
      } catch (const IoError& e) {
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_STREQ(e.what(), c.message);
      }
      auto after = memory.Snapshot();
      after.erase("/d");
      EXPECT_EQ(after, before);
    }
  }
}

// A device that fills part-way through the text.
TEST(WriteProtocolFile, AFullDiskKeepsTheOldProtocolWhole) {
  test::MemoryFileSystem memory;
  memory.AddFile("/d/p.txt", "the protocol saved before");
  test::FaultyFileSystem files(memory);
  files.FailWriteAfter(3, oscode::kDiskFull);
  EXPECT_THROW(WriteProtocolFile(files, "/d/p.txt", std::string(100, 'x')), IoError);
  EXPECT_EQ(memory.Read("/d/p.txt"), "the protocol saved before");
  std::vector<std::string> names;
  ASSERT_EQ(memory.ListFolder("/d", names), oscode::kOk);
  EXPECT_EQ(names, std::vector<std::string>{"p.txt"});
}

TEST(WriteProtocolFile, ReplacesThroughANewFileAndARenameKeepingTheModeAndALink) {
  test::MemoryFileSystem memory;
  memory.AddFile("/d/p.txt", "old");
  // The link's target is relative, so it has to be resolved against /d.
  memory.AddLink("/d/latest.txt", "p.txt");
  int code = 0;
  std::shared_ptr<FolderHandle> folder = memory.OpenFolder("/d", code);
  ASSERT_NE(folder, nullptr);
  std::unique_ptr<FileHandle> file = folder->OpenRead("p.txt", code);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->SetMode(0640), oscode::kOk);
  file.reset();
  test::FaultyFileSystem files(memory);
  // Saving through the link must reach p.txt; a rename onto the link's own name would replace the
  // link and leave p.txt old.
  WriteProtocolFile(files, "/d/latest.txt", "new\r\n");
  EXPECT_EQ(memory.Read("/d/p.txt"), "new\r\n");
  FileInfo info;
  ASSERT_EQ(memory.Lstat("/d/latest.txt", info), oscode::kOk);
  EXPECT_TRUE(info.IsLink);
  ASSERT_EQ(memory.Lstat("/d/p.txt", info), oscode::kOk);
  EXPECT_EQ(info.Mode, 0640u);
  std::vector<std::string> steps;
  for (const std::string& entry : files.Log())
    steps.push_back(entry.substr(0, entry.find(' ')));
  // The content is synced and closed before the rename, so the name never points to unfinished
  // text, and the folder sync then makes the rename itself durable. No set-mode step appears, so
  // the 0640 has to be given when the new file is created.
  const std::vector<std::string> want = {"stat",       "realpath",   "open-folder", "lstat",
                                         "create-new", "write",      "sync",        "close",
                                         "rename",     "sync-folder"};
  EXPECT_EQ(steps, want);
}

}  // namespace
}  // namespace tvx
