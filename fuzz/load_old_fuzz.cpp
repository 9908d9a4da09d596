// Any bytes as an old-layout sheet file: the load ends with a status, never a crash, hang or
// leak; a sheet it accepts is written as format A and read back without complaint.

#include <cstdint>
#include <cstdlib>

#include "files/format_a.h"
#include "files/old_format.h"
#include "fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tvx::fuzz::FuzzSetup setup(data, size);
  tvx::Context& ctx = setup.ctx;
  ctx.ReadA = false;
  ctx.WriteA = true;

  tvx::tLt sheet;
  if (tvx::LoadOld("in.tvx", sheet, ctx) != tvx::kLoaded)
    return 0;
  tvx::SaveA("out.tvx", sheet, ctx);
  ctx.ReadA = true;
  tvx::tLt again;
  if (tvx::LoadA("out.tvx", again, ctx) != tvx::kLoaded)
    std::abort();
  if (again.ElementCount() != sheet.ElementCount())
    std::abort();
  return 0;
}
