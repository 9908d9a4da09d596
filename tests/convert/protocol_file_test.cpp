/*
 * Checks the conversion of protocol text from UTF-8 to code page 1251 and the writing of that text
 * through a FileSystem. The conversion is compared byte for byte over a table of inputs. The
 * writing runs against an in-memory file system whose map shows what was stored, and whose three
 * code fields make opening, writing or closing fail. Those codes must come back out of
 * WriteProtocolFile as an IoError with the matching code and message.
 */
#include "convert/protocol_file.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "base/errors.h"
#include "base/file_system.h"
#include "base/os_codes.h"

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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.name;
  }
}

// Files in memory; OpenWrite, Write or Close fails with a chosen code.
class MemoryFiles final : public FileSystem {
 public:
  std::map<std::string, std::string> Files;
  int OpenCode = 0;
  int WriteCode = 0;
  int CloseCode = 0;

  std::unique_ptr<FileHandle> OpenWrite(const std::string& path, int& code) override {
    // The code is set before the map is touched, so a failed open neither creates an entry nor
    // clears an existing one.
    code = OpenCode;
    if (code != 0)
      return nullptr;
    Files[path].clear();
    // The handle writes straight into the map's string. Map references survive later insertions,
    // but the handle must not outlive this object or the entry.
    return std::make_unique<Handle>(*this, Files[path]);
  }
  std::unique_ptr<FileHandle> OpenRead(const std::string&, int& code) override {
    code = oscode::kAccessDenied;
    return nullptr;
  }
  std::unique_ptr<FileHandle> CreateNew(const std::string&, std::uint32_t, int& code) override {
    code = oscode::kAccessDenied;
    return nullptr;
  }
  int ListFolder(const std::string&, std::vector<std::string>&) override { return 5; }
  int Stat(const std::string&, FileInfo&) override { return 5; }
  int Lstat(const std::string&, FileInfo&) override { return 5; }
  int RealPath(const std::string&, std::string&) override { return 5; }
  int Rename(const std::string&, const std::string&) override { return 5; }
  int Remove(const std::string&) override { return 5; }
  int SetMode(const std::string&, std::uint32_t) override { return 5; }
  int SetOwner(const std::string&, std::uint32_t, std::uint32_t) override { return 5; }
  int SetTimes(const std::string&, const timespec&, const timespec&) override { return 5; }
  int SyncFolder(const std::string&) override { return 5; }

 private:
  class Handle final : public FileHandle {
   public:
    Handle(MemoryFiles& owner, std::string& data) : owner_(owner), data_(data) {}
    int Read(char*, std::size_t, std::size_t& got) override {
      got = 0;
      return 5;
    }
    int Write(const char* data, std::size_t size) override {
      // Checked before appending, so a failing write leaves the entry as the open left it, empty.
      if (owner_.WriteCode != 0)
        return owner_.WriteCode;
      data_.append(data, size);
      return 0;
    }
    int Sync() override { return 0; }
    // By now the text is already in the map; a close code reports failure without undoing it.
    int Close() override { return owner_.CloseCode; }

   private:
    MemoryFiles& owner_;
    std::string& data_;
  };
};

TEST(WriteProtocolFile, WritesTheTextInCodePage1251) {
  MemoryFiles files;
  files.Files["/p.txt"] = "an older and much longer protocol";
  WriteProtocolFile(files, "/p.txt", "Выберите кнопку.\r\n");
  EXPECT_EQ(files.Files["/p.txt"],
            "\xC2\xFB\xE1\xE5\xF0\xE8\xF2\xE5 \xEA\xED\xEE\xEF\xEA\xF3.\r\n");
  // 14 letters, a space, a full stop and CR LF make 18 bytes; in UTF-8 the letters alone would
  // take 28.
  EXPECT_EQ(files.Files["/p.txt"].size(), 18u);
}

TEST(WriteProtocolFile, RaisesTheFailingStepsCode) {
  struct Case {
    const char* step;
    // A pointer to member lets each row choose which step fails.
    int MemoryFiles::*field;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"create", &MemoryFiles::OpenCode, oscode::kAccessDenied, "File access denied"},
      {"create", &MemoryFiles::OpenCode, oscode::kPathNotFound, "Invalid filename"},
      {"write", &MemoryFiles::WriteCode, oscode::kDiskFull, "I/O error 112"},
      {"close", &MemoryFiles::CloseCode, oscode::kOther, "I/O error 1117"},
  };
  for (const Case& c : cases) {
    // New for each row, so a code set by an earlier one cannot linger.
    MemoryFiles files;
    files.*c.field = c.code;
    try {
      WriteProtocolFile(files, "/p.txt", "text\r\n");
      // Reached only when nothing was thrown.
      ADD_FAILURE() << c.step << " did not raise";
    } catch (const IoError& e) {
      EXPECT_EQ(e.Code(), c.code) << c.step;
      EXPECT_STREQ(e.what(), c.message) << c.step;
    }
  }
}

}  // namespace
}  // namespace tvx
