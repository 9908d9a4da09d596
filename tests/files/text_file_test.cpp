/*
 * Checks TextFile, which reads and writes text through a block buffer, on files in a temporary
 * folder. Reads by line, by character and by integer share one position and can be mixed. A
 * failing call does not throw: it leaves a code pending, and a failing read returns an empty text
 * or 0. Check raises the pending code as an IoError and resets it, so the tests make their calls
 * first and ask CheckMessage afterwards. Many cases are repeated with tiny buffers, so that blocks
 * end in awkward places.
 */
#include "files/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <memory>

#include "base/errors.h"
#include "base/system_text.h"
#include "support/faulty_file_system.h"
#include "support/native_file_system.h"
#include "support/temp_dir.h"
#include "support/text_file_by_path.h"

namespace tvx {
namespace {

using test::FaultyFileSystem;
using test::FsOp;
using test::TempDir;

// Small buffers put every line end, CR and integer across a block boundary somewhere.
const std::size_t kBufferSizes[] = {2, 3, 5, TextFile::kDefaultBufferSize};

class TextFileTest : public ::testing::Test {
 protected:
  // The name is the same on each call, so a test has one input file at a time and a new call
  // replaces the last one.
  std::string File(const std::string& bytes) { return dir_.Write("f.txt", bytes); }

  // Raises the pending code and returns its message, or "" when none is pending.
  static std::string CheckMessage(TextFile& f) {
    try {
      f.Check();
    } catch (const IoError& e) {
      return e.what();
    }
    return "";
  }

  TempDir dir_;
  // The real file system; tests that need failures or a log of calls wrap it in a
  // FaultyFileSystem.
  test::NativeFileSystem fs_;
};

// With a buffer of 2, the bytes a CR b CR LF c arrive as the blocks a CR, b CR and LF c. The
// second CR ends one block and its LF opens the next, yet the lines must be "ab" and "c", just as
// with a large buffer.
TEST_F(TextFileTest, ReadsLinesWhateverTheirEndsAndBlocks) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;  // then the empty text for ever
  };
  const Case cases[] = {
      {"a\r\nbc\r\n", {"a", "bc"}},
      {"a\nbc", {"a", "bc"}},
      {"a\rb\r\nc", {"ab", "c"}},  // a lone CR is dropped, not a line end
      {"a\r\r\nb\r", {"a", "b"}},  // CR CR LF: one dropped CR and a line end
      {"\r\n\n\r\nx", {"", "", "", "x"}},
      {"ab\x1A"
       "cd\r\nef\r\n",
       {"ab"}},  // 0x1A ends the file where it stands
      {"ab\r\n\x1A", {"ab"}},
      {std::string(1000, 'q') + "\r\nz", {std::string(1000, 'q'), "z"}},
      {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
      {"\xD1\xD5\xC5\xCC\xC0\r\n", {"\xD1\xD5\xC5\xCC\xC0"}},
      {"", {}},
  };
  for (std::size_t size : kBufferSizes) {
    for (const Case& c : cases) {
      TextFile f(size);
      OpenRead(f, fs_, File(c.bytes));
      for (const std::string& expected : c.lines) {
        EXPECT_EQ(f.ReadLine(), expected) << "buffer " << size << " file " << c.bytes;
      }
      // Reading past the end gives an empty text and no pending code, so ReadLine alone does not
      // tell the end of the file from an empty line.
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.ReadLine(), "") << "buffer " << size;
      f.Close();
      EXPECT_EQ(CheckMessage(f), "");

      // The same lines as views, into the buffer or the scratch text.
      TextFile g(size);
      OpenRead(g, fs_, File(c.bytes));
      std::string scratch;
      // Each view is compared before the next read, since the text it points into may be reused by
      // then.
      for (const std::string& expected : c.lines) {
        EXPECT_EQ(g.ReadLineView(scratch), expected) << "buffer " << size << " file " << c.bytes;
      }
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(g.ReadLineView(scratch), "") << "buffer " << size;
      g.Close();
      EXPECT_EQ(CheckMessage(g), "");
    }
  }
}

TEST_F(TextFileTest, ReadRestLeavesTheLineEndAndTakeOneCharStopsThere) {
  for (std::size_t size : kBufferSizes) {
    TextFile f(size);
    OpenRead(f, fs_, File("3 4 abc\r\n3 4\r\nx\ry\r\n"));
    EXPECT_EQ(f.ReadInt(), 3);
    EXPECT_EQ(f.ReadInt(), 4);
    // Takes the single separator between numbers and text; ReadRest would otherwise return it as
    // part of the text.
    EXPECT_EQ(f.TakeOneChar(), ' ');
    EXPECT_EQ(f.ReadRest(), "abc");
    EXPECT_EQ(f.ReadRest(), "");  // still at the line end
    EXPECT_EQ(f.TakeOneChar(), -1);
    f.NextLine();
    EXPECT_EQ(f.ReadInt(), 3);
    EXPECT_EQ(f.ReadInt(), 4);
    // This line has no text after its numbers. If the line end were consumed here, the ReadRest
    // below would return the text of the next line instead of nothing.
    EXPECT_EQ(f.TakeOneChar(), -1);
    EXPECT_EQ(f.ReadRest(), "");
    f.NextLine();
    EXPECT_EQ(f.TakeOneChar(), 'x');
    EXPECT_EQ(f.TakeOneChar(), 'y');  // the lone CR is dropped on the way
    EXPECT_EQ(f.TakeOneChar(), -1);
    f.NextLine();
    // The end of the file gives the same -1 as a line end.
    EXPECT_EQ(f.TakeOneChar(), -1);
    EXPECT_EQ(CheckMessage(f), "");
  }
}

// The byte 0x1A counts as the end of the file, so the "abc" behind it is out of reach for each
// kind of read. ReadInt gives 0 there and leaves no code.
TEST_F(TextFileTest, EndOfFileMarkEndsTheLineForEveryRead) {
  for (std::size_t size : kBufferSizes) {
    TextFile f(size);
    OpenRead(f, fs_, File("3 4\x1A abc\r\n"));
    EXPECT_EQ(f.ReadInt(), 3);
    EXPECT_EQ(f.ReadInt(), 4);
    EXPECT_EQ(f.TakeOneChar(), -1);
    EXPECT_EQ(f.ReadRest(), "");
    EXPECT_EQ(f.ReadInt(), 0);
    EXPECT_EQ(CheckMessage(f), "");
  }
}

TEST_F(TextFileTest, ReadRestCutKeepsTheEndsOfALongLine) {
  struct Case {
    std::string bytes;
    std::size_t head, tail;
    std::string kept;
  };
  // Head and tail together are the limit: 3 and 4 keep all seven characters of "abcdefg", while 3
  // and 3 take "abc" and "fgh" from "abcdefgh" and drop "de".
  const Case cases[] = {
      {"abc\r\nnext", 3, 3, "abc"},
      {"abcdefg\n", 3, 4, "abcdefg"},
      {"abcdefgh\n", 3, 3, "abcfgh"},  // longer than head and tail: the middle goes
      {std::string(100000, 'x') + "yz\r\n", 4, 2, "xxxxyz"},
      {"ab\rcdefghi\r\n", 3, 2, "abchi"},  // CRs are dropped before cutting
  };
  for (std::size_t size : kBufferSizes) {
    for (const Case& c : cases) {
      TextFile f(size);
      OpenRead(f, fs_, File(c.bytes));
      std::string text;
      f.ReadRestCut(text, c.head, c.tail);
      EXPECT_EQ(text, c.kept) << c.bytes.substr(0, 20);
    }
  }
}

TEST_F(TextFileTest, ReadIntCrossesLinesAndLooksAt32BytesAtMost) {
  struct Case {
    std::string bytes;
    std::vector<std::int32_t> values;  // then 0 at the end
    std::string message;               // pending after the reads
  };
  // Blanks, control bytes and line ends before a number are skipped, and both $1F and 0x10 are
  // read as hexadecimal, giving 31 and 16. Of 31 zeros and "12", the first read takes 32 bytes,
  // the zeros and the 1, and leaves the 2 for the next. A malformed or too large number gives 0
  // with a pending code, the end of the file gives 0 without one, so only the code tells them
  // apart.
  const Case cases[] = {
      {"  12\r\n-7", {12, -7, 0, 0}, ""},
      {std::string(31, '0') + "12", {1, 2, 0}, ""},
      {"\t\x01$1F\n\n\n 0x10 -2147483648", {31, 16, INT32_MIN}, ""},
      {"12abc 5", {0}, "Invalid numeric input"},
      {"2147483648", {0}, "Invalid numeric input"},
      {"7\x1A"
       "8",
       {7, 0},
       ""},
      {"\r\r\r", {0}, ""},
  };
  for (std::size_t size : kBufferSizes) {
    for (const Case& c : cases) {
      TextFile f(size);
      OpenRead(f, fs_, File(c.bytes));
      for (std::int32_t expected : c.values) {
        EXPECT_EQ(f.ReadInt(), expected) << "buffer " << size << " file " << c.bytes;
      }
      EXPECT_EQ(CheckMessage(f), c.message) << c.bytes;

      // ReadInts gives what as many ReadInt calls give.
      TextFile g(size);
      OpenRead(g, fs_, File(c.bytes));
      // Filled with -99, which no case expects, so that a value ReadInts failed to store would
      // show even where 0 is due.
      std::vector<std::int32_t> values(c.values.size(), -99);
      g.ReadInts(values.data(), values.size());
      EXPECT_EQ(values, c.values) << "buffer " << size << " file " << c.bytes;
      EXPECT_EQ(CheckMessage(g), c.message) << c.bytes;
    }
  }
}

TEST_F(TextFileTest, ReadIntsStopsAtNothingButTheCount) {
  for (std::size_t size : kBufferSizes) {
    TextFile f(size);
    OpenRead(f, fs_, File("1 -2 3\r\n4 5 rest of line\r\n"));
    std::int32_t values[4] = {};
    // The fourth number comes from the second line, as line ends are skipped like blanks. Reading
    // stops right behind it, which leaves the 5 and the text to the calls below.
    f.ReadInts(values, 4);
    EXPECT_EQ(std::vector<std::int32_t>(values, values + 4),
              (std::vector<std::int32_t>{1, -2, 3, 4}));
    EXPECT_EQ(f.ReadInt(), 5);
    EXPECT_EQ(f.TakeOneChar(), ' ');
    EXPECT_EQ(f.ReadRest(), "rest of line");
    EXPECT_EQ(f.TakeOneChar(), -1);
    EXPECT_EQ(CheckMessage(f), "");
  }
}

TEST_F(TextFileTest, MisuseLeavesItsOwnCodes) {
  TextFile f;
  // A failure of the system's is told in its own words: ENOENT for both on POSIX; on Windows
  // ERROR_FILE_NOT_FOUND (2), and ERROR_PATH_NOT_FOUND (3) for a missing folder.
#ifdef _WIN32
  const int noFile = 2;
  const int noFolder = 3;
#else
  const int noFile = ENOENT;
  const int noFolder = ENOENT;
#endif
  // A failed open leaves the object usable: the calls that follow get their own codes, and a later
  // open on the same object works.
  OpenRead(f, fs_, dir_.Join("missing.txt"));
  EXPECT_EQ(CheckMessage(f), SystemErrorText(noFile));
  f.Close();
  EXPECT_EQ(CheckMessage(f), "File not open");
  f.Flush();
  EXPECT_EQ(CheckMessage(f), "File not open");
  // Both reads return an empty value instead of throwing, and the one check after them covers the
  // two.
  EXPECT_EQ(f.ReadLine(), "");
  EXPECT_EQ(f.ReadInt(), 0);
  EXPECT_EQ(CheckMessage(f), "File not open for reading");
  f.WriteText("x");
  EXPECT_EQ(CheckMessage(f), "File not open for writing");
  OpenRead(f, fs_, dir_.Join("none/missing.txt"));
  EXPECT_EQ(CheckMessage(f), SystemErrorText(noFolder));

  OpenRead(f, fs_, File("x\r\n"));
  // A write to a file opened for reading leaves a code but does not disturb the reading, so the
  // line "x" is still there below.
  f.WriteInt(1);
  EXPECT_EQ(CheckMessage(f), "File not open for writing");
  f.Flush();  // nothing to hand over while reading
  EXPECT_EQ(CheckMessage(f), "");
  EXPECT_EQ(f.ReadLine(), "x");
  f.Close();
  EXPECT_EQ(CheckMessage(f), "");
  EXPECT_EQ(CheckMessage(f), "");  // Check resets the code
}

TEST_F(TextFileTest, WritesCrLfAfterEveryLineThroughSmallAndLargeBuffers) {
  std::string expected;
  // Starting at -2 covers the sign, and the growing number of digits shifts the line ends against
  // the block boundaries.
  for (int i = -2; i < 3000; ++i)
    expected += std::to_string(i) + " x;\r\n";
  // Stands for the extra EndLine after the writing loop, which makes an empty line.
  expected += "\r\n";
  for (std::size_t size : kBufferSizes) {
    TextFile f(size);
    const std::string path = dir_.Join("w.txt");
    OpenWrite(f, fs_, path);
    for (int i = -2; i < 3000; ++i) {
      f.WriteInt(i);
      f.WriteChar(' ');
      f.WriteText("x;");
      f.EndLine();
    }
    f.EndLine();
    f.Flush();
    f.Close();
    EXPECT_EQ(CheckMessage(f), "");
    EXPECT_EQ(test::ReadFileBytes(path), expected) << "buffer " << size;
  }
}

TEST_F(TextFileTest, FlushHandsOverTheBytesAndLeavesSyncingToTheOwner) {
  FaultyFileSystem fs(fs_);
  TextFile f;
  const std::string path = dir_.Join("s.txt");
  OpenWrite(f, fs, path);
  f.WriteText("abc");
  f.EndLine();
  f.Flush();
  // Read while the file is still open, so the bytes must have left the buffer at Flush, not at
  // Close.
  EXPECT_EQ(test::ReadFileBytes(path), "abc\r\n");
  f.Close();
  EXPECT_EQ(CheckMessage(f), "");
  // A single write shows that Close had nothing left to hand over. No sync is logged, so an owner
  // that needs the data on the disk has to ask for it separately.
  EXPECT_EQ(fs.Log(),
            (std::vector<std::string>{"open-write " + path, "write " + path, "close " + path}));
}

TEST_F(TextFileTest, AFileWrittenThroughABorrowedHandleIsNotClosed) {
  FaultyFileSystem fs(fs_);
  const std::string path = dir_.Join("b.txt");
  int code = 0;
  std::unique_ptr<FileHandle> out = fs.OpenWrite(path, code);
  ASSERT_NE(out, nullptr);
  TextFile f;
  // The handle still belongs to out, which must therefore live for as long as f writes through it.
  f.StartWriting(*out);
  f.WriteText("abc");
  // Nothing was flushed before, so Close has to hand over the buffered "abc" itself while leaving
  // the handle open.
  f.Close();
  EXPECT_EQ(CheckMessage(f), "");
  EXPECT_EQ(test::ReadFileBytes(path), "abc");
  EXPECT_EQ(fs.Calls(FsOp::Close), 0);
  EXPECT_EQ(out->Write("d", 1), 0);  // still open for its owner
  EXPECT_EQ(out->Close(), 0);
  EXPECT_EQ(test::ReadFileBytes(path), "abcd");
}

TEST_F(TextFileTest, PlatformFailuresBecomePendingCodes) {
  struct Case {
    FsOp op;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {FsOp::OpenWrite, 5, "File access denied"},
      {FsOp::OpenWrite, 4, "Too many open files"},
      {FsOp::Write, 112, "Disk full"},
      {FsOp::Close, 32, "File in use by another program"},
  };
  for (const Case& c : cases) {
    FaultyFileSystem fs(fs_);
    fs.FailAlways(c.op, c.code);
    TextFile f;
    // Checked as a writer does, after opening, the line, flushing and closing: the first
    // raised message is the failure's.
    std::vector<std::string> raised;
    // When this open fails, the later steps leave codes of their own because no file is open for
    // writing. Only the first message is compared for that reason.
    OpenWrite(f, fs, dir_.Join("p.txt"));
    raised.push_back(CheckMessage(f));
    f.WriteText("line");
    f.EndLine();
    raised.push_back(CheckMessage(f));
    f.Flush();
    raised.push_back(CheckMessage(f));
    f.Close();
    raised.push_back(CheckMessage(f));
    // Steps that went well gave an empty message. With those removed, the front is the first
    // failure, whichever step raised it: a failed write may surface only at Flush, since a short
    // line can wait in the buffer.
    std::erase(raised, "");
    ASSERT_FALSE(raised.empty()) << test::FsOpName(c.op);
    EXPECT_EQ(raised.front(), c.message) << test::FsOpName(c.op);
  }
}

TEST_F(TextFileTest, AFailedWriteLosesItsBlockOnly) {
  FaultyFileSystem fs(fs_);
  fs.FailNth(FsOp::Write, 2, 112);
  TextFile f(4);
  const std::string path = dir_.Join("lost.txt");
  OpenWrite(f, fs, path);
  // With a buffer of 4 the text goes out as "aaaa", "bbbb" and "cc". The second write fails and
  // its block is gone, but the file stays open and Close still writes "cc". A writer that must not
  // leave such a gap has to check as it goes.
  f.WriteText("aaaabbbbcc");
  EXPECT_EQ(CheckMessage(f), "Disk full");
  f.Close();
  EXPECT_EQ(CheckMessage(f), "");
  EXPECT_EQ(test::ReadFileBytes(path), "aaaacc");
}

TEST_F(TextFileTest, AFailedReadEndsTheFile) {
  FaultyFileSystem fs(fs_);
  fs.FailNth(FsOp::Read, 2, 1117);
  TextFile f(4);
  OpenRead(f, fs, File("abcdefgh\r\nnext\r\n"));
  // The first block holds "abcd" and the second read fails, so the line ends with what had
  // arrived. From then on the file counts as finished, and "next" is not reached.
  EXPECT_EQ(f.ReadLine(), "abcd");
  EXPECT_EQ(f.ReadLine(), "");
  EXPECT_EQ(CheckMessage(f), "File system failure");
}

TEST_F(TextFileTest, CountsTheBytesLeft) {
  for (std::size_t size : kBufferSizes) {
    TextFile f(size);
    OpenRead(f, fs_, File("abc\r\ndefg\r\nhi"));
    // The count is 5 bytes for the first line, 6 for the second and 2 for "hi", line ends
    // included. It goes by what the caller has consumed, not by what is already in the buffer.
    EXPECT_EQ(f.BytesLeft(), 13);
    f.ReadLine();
    EXPECT_EQ(f.BytesLeft(), 8);
    EXPECT_EQ(f.ReadInt(), 0);  // "defg" is no number
    // ReadInt has consumed "defg" but not the line end, so CR, LF and "hi" remain.
    EXPECT_EQ(f.BytesLeft(), 4);
    f.ReadLine();
    f.ReadLine();
    EXPECT_EQ(f.BytesLeft(), 0);
  }
  // Once a read has met the 0x1A mark, nothing counts as left, although the file goes on behind
  // it.
  TextFile f;
  OpenRead(f, fs_,
           File("ab\r\n\x1A"
                "and much more that is never read"));
  f.ReadLine();
  f.ReadLine();
  EXPECT_EQ(f.BytesLeft(), 0);
}

// Nothing written after the file was opened is read: neither a line nor the bytes a count may
// claim outgrow the size it had then.
TEST_F(TextFileTest, AFileThatGrowsWhileReadEndsAtItsSizeWhenOpened) {
  for (std::size_t size : kBufferSizes) {
    const std::string path = File("ab\r\ncd");
    TextFile f(size);
    OpenRead(f, fs_, path);
    {
      // The stream closes at the end of this block, so the added bytes are in the file before the
      // first line is read. They follow "cd" directly, which has no line end, so a reader not held
      // to the opening size would return "cd" with a run of x behind it.
      std::ofstream grow(path, std::ios::binary | std::ios::app);
      grow << std::string(100000, 'x') << "\r\nmore\r\n";
    }
    EXPECT_EQ(f.BytesLeft(), 6) << "buffer " << size;
    EXPECT_EQ(f.ReadLine(), "ab") << "buffer " << size;
    EXPECT_EQ(f.ReadLine(), "cd") << "buffer " << size;
    EXPECT_EQ(f.ReadLine(), "") << "buffer " << size;
    EXPECT_TRUE(f.RestIsBlank()) << "buffer " << size;
    EXPECT_EQ(f.BytesLeft(), 0) << "buffer " << size;
    f.Close();
    EXPECT_EQ(CheckMessage(f), "");
  }
}

TEST_F(TextFileTest, EachFileKeepsItsOwnPendingCode) {
  TextFile f;
  TextFile other;
  f.Close();
  EXPECT_EQ(other.PendingCode(), 0);
  // PendingCode looks at the code and leaves it in place, so the Check further down can still
  // raise it; after that it is 0.
  EXPECT_EQ(f.PendingCode(), 103);
  EXPECT_EQ(CheckMessage(other), "");
  EXPECT_EQ(CheckMessage(f), "File not open");
  EXPECT_EQ(f.PendingCode(), 0);
}

}  // namespace
}  // namespace tvx
