#pragma once
// What every loader target needs: the input as the file "in.tvx" of an in-memory file system and a
// measurer of fixed height.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text_measurer.h"
#include "support/memory_file_system.h"

namespace tvx::fuzz {

struct FuzzSetup {
  FuzzSetup(const std::uint8_t* data, std::size_t size) {
    fs.AddFile("in.tvx", std::string(reinterpret_cast<const char*>(data), size));
  }

  test::MemoryFileSystem fs;
  FixedTextMeasurer measurer{13};
};

}  // namespace tvx::fuzz
