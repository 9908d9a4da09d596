// Any bytes as an old-layout sheet file: the load and the adjustment to format A end with a status,
// never a crash, hang or leak; a sheet they accept is written as format A and read back without
// complaint.

#include <cstdint>
#include <cstdlib>
#include <exception>

#include "adjust/adjustment.h"
#include "files/format_a.h"
#include "files/old_format.h"
#include "fuzz_setup.h"
#include "support/sheet_files_by_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tvx::fuzz::FuzzSetup setup(data, size);

  tvx::Sheet sheet;
  if (tvx::LoadOld(setup.fs, "in.tvx", setup.measurer, sheet) != tvx::kLoaded)
    return 0;
  try {
    tvx::AdjustForFormatA(sheet);
  } catch (const std::exception&) {
    return 0;  // a sheet the adjustment refuses is reported broken
  }
  tvx::SaveA(setup.fs, "out.tvx", sheet);
  tvx::Sheet again;
  if (tvx::LoadA(setup.fs, "out.tvx", setup.measurer, again) != tvx::kLoaded)
    std::abort();
  if (again.ElementCount() != sheet.ElementCount())
    std::abort();
  return 0;
}
