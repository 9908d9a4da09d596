// Any bytes as a format A sheet file: the load ends with a status, never a crash, hang or leak;
// a sheet it accepts is written again and read back to the same file.
//
// One font height has no size that reads back to it: the height of -1610612736 points wraps to
// INT32_MIN, whose size, 1610612736 points, overflows the pixel conversion on the next load and
// comes back as height 1 (size -1), as the platform's own arithmetic has it. The load and the
// save each do what the platform does; such a sheet reaches the same file one round trip later.

#include <cstdint>
#include <cstdlib>

#include "base/font.h"
#include "files/format_a.h"
#include "fuzz_setup.h"
#include "support/sheet_files_by_path.h"

namespace {

bool HeightReadsBack(const tvx::Font& font) {
  tvx::Font again = font;
  again.SetSize(font.Size());
  return again.Height == font.Height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tvx::fuzz::FuzzSetup setup(data, size);

  tvx::Sheet sheet;
  if (tvx::LoadA(setup.fs, "in.tvx", setup.measurer, sheet) != tvx::kLoaded)
    return 0;
  tvx::SaveA(setup.fs, "one.tvx", sheet);
  tvx::Sheet again;
  if (tvx::LoadA(setup.fs, "one.tvx", setup.measurer, again) != tvx::kLoaded)
    std::abort();
  tvx::SaveA(setup.fs, "two.tvx", again);
  if (HeightReadsBack(sheet.Font)) {
    if (setup.fs.Read("one.tvx") != setup.fs.Read("two.tvx"))
      std::abort();
    return 0;
  }
  // The one height that does not read back: only the font may differ, and once.
  if (!HeightReadsBack(again.Font))
    std::abort();
  tvx::Sheet third;
  if (tvx::LoadA(setup.fs, "two.tvx", setup.measurer, third) != tvx::kLoaded)
    std::abort();
  tvx::SaveA(setup.fs, "three.tvx", third);
  if (setup.fs.Read("two.tvx") != setup.fs.Read("three.tvx"))
    std::abort();
  return 0;
}
