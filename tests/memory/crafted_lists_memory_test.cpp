// Loading, adjusting and saving a sheet whose comma lists hold millions of items: the memory that
// is live at the peak stays a small multiple of the file, since items that are only skipped or
// counted get no string of their own. This program counts every allocation, which is why it is a
// program of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "adjust/adjustment.h"
#include "base/text_measurer.h"
#include "files/format_a.h"
#include "files/old_format.h"
#include "platform/posix/posix_file_system.h"
#include "support/sheet_files_by_path.h"
#include "support/temp_dir.h"

namespace {

// Live and peak bytes of every allocation through operator new. Counting needs state that every
// allocation reaches; it lives in this test program only.
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr)
    throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::int64_t live = liveBytes += static_cast<std::int64_t>(size);
  std::int64_t peak = peakBytes.load();
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void Release(void* p) noexcept {
  if (p == nullptr)
    return;
  void* block = static_cast<char*>(p) - kHeader;
  liveBytes -= static_cast<std::int64_t>(*static_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Release(p);
}

namespace tvx {
namespace {

constexpr std::size_t kItems = 2'000'000;
const std::string kHeaderLine = "TALVIR * \xD1\xD5\xC5\xCC\xC0-\xD4\xC0\xC9\xCB 2007-2010";

// A quoted item holding `count` more commas after its text.
std::string CraftedItem(const std::string& text, std::size_t count) {
  return "\"" + text + std::string(count, ',') + "\"";
}

std::int64_t PeakOf(const auto& work) {
  peakBytes = liveBytes.load();
  const std::int64_t before = liveBytes.load();
  work();
  return peakBytes.load() - before;
}

TEST(CraftedListsMemoryTest, LongFontAndTextListsCostAFewTimesTheFile) {
  test::TempDir dir;
  // The font item and a text assembly's text each hold two million commas.
  const std::string font = CraftedItem("Arial,204,10,0,0", kItems);
  const std::string text = CraftedItem("x,a,b", kItems);
  const std::string old = kHeaderLine + "\r\n1 1 s1,s2,s3,s4,s5," + font + "\r\n0 0 a,b,c,\r\n" +
                          "32 0 0 0 0 0 0 0 -1 -1 -1 0 s1,s2,s3,s4,s5,s6," + text + ",\r\n";
  const std::string path = dir.Write("old.tvx", old);
  const auto fileSize = static_cast<std::int64_t>(old.size());
  PosixFileSystem files;
  FixedTextMeasurer measurer(13);

  const std::int64_t toA = PeakOf([&] {
    Sheet sheet;
    ASSERT_EQ(LoadOld(files, path, measurer, sheet), kLoaded);
    EXPECT_EQ(AdjustForFormatA(sheet), "B");
    SaveA(files, dir.Join("a.tvx"), sheet);
  });
  EXPECT_LT(toA, 6 * fileSize + (1 << 20)) << "file " << fileSize;

  const std::int64_t toOld = PeakOf([&] {
    Sheet sheet;
    ASSERT_EQ(LoadA(files, dir.Join("a.tvx"), measurer, sheet), kLoaded);
    SaveOld(files, dir.Join("back.tvx"), sheet);
  });
  EXPECT_LT(toOld, 6 * fileSize + (1 << 20)) << "file " << fileSize;
}

}  // namespace
}  // namespace tvx
