// Any bytes as an old-layout sheet file: the load ends with a status, never a crash, hang or
// leak; a sheet it accepts is written as format A and read back without complaint.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/format_a.h"
#include "files/old_format.h"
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
