#pragma once
// What every loader target needs: the input as the file "in.tvx" of an in-memory file system, a
// measurer of fixed height, a protocol and a context over them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "memory_file_system.h"
#include "sheet/context.h"
#include "sheet/protocol.h"
#include "sheet/text_measurer.h"

namespace tvx::fuzz {

struct FuzzSetup {
  FuzzSetup(const std::uint8_t* data, std::size_t size) {
    fs.Put("in.tvx", std::string(reinterpret_cast<const char*>(data), size));
    ctx.Files = &fs;
    ctx.Measurer = &measurer;
    ctx.Protocol = &protocol;
  }

  MemoryFileSystem fs;
  FixedTextMeasurer measurer{13};
  ProtocolLines protocol;
  Context ctx;
};

}  // namespace tvx::fuzz
