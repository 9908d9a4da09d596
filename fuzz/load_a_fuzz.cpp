// Any bytes as a format A sheet file: the load ends with a status, never a crash, hang or leak;
// a sheet it accepts is written again and read back to the same file.

#include <cstdint>
#include <cstdlib>

#include "files/format_a.h"
#include "fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tvx::fuzz::FuzzSetup setup(data, size);
  tvx::Context& ctx = setup.ctx;
  ctx.ReadA = true;
  ctx.WriteA = true;

  tvx::tLt sheet;
  if (tvx::LoadA("in.tvx", sheet, ctx) != tvx::kLoaded)
    return 0;
  tvx::SaveA("one.tvx", sheet, ctx);
  tvx::tLt again;
  if (tvx::LoadA("one.tvx", again, ctx) != tvx::kLoaded)
    std::abort();
  tvx::SaveA("two.tvx", again, ctx);
  if (*setup.fs.Get("one.tvx") != *setup.fs.Get("two.tvx"))
    std::abort();
  return 0;
}
