// Any bytes as a format A sheet file: the load ends with a status, never a crash, hang or leak;
// a sheet it accepts is written again and read back to the same file.

#include <cstdint>
#include <cstdlib>

#include "files/format_a.h"
#include "fuzz_setup.h"
#include "support/sheet_files_by_path.h"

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
  if (setup.fs.Read("one.tvx") != setup.fs.Read("two.tvx"))
    std::abort();
  return 0;
}
