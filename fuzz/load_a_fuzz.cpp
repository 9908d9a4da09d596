// Any bytes as a format A sheet file: the load ends with a status, never a crash, hang or leak;
// a sheet it accepts is written again and read back to the same file.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/format_a.h"
#include "memory_file_system.h"
#include "sheet/protocol.h"
#include "sheet/text_measurer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tvx::fuzz::MemoryFileSystem fs;
  fs.Put("in.tvx", std::string(reinterpret_cast<const char*>(data), size));
  tvx::FixedTextMeasurer measurer(13);
  tvx::ProtocolLines protocol;
  tvx::Context ctx;
  ctx.Files = &fs;
  ctx.Measurer = &measurer;
  ctx.Protocol = &protocol;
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
  if (*fs.Get("one.tvx") != *fs.Get("two.tvx"))
    std::abort();
  return 0;
}
