#include "run/memory_files.h"

#include <algorithm>
#include <cstring>

namespace tvx {

int ReadFile::Read(char* data, std::size_t size, std::size_t& got) {
  got = 0;
  if (readCode_ != 0)
    return readCode_;
  got = std::min(size, bytes_.size() - at_);
  std::memcpy(data, bytes_.data() + at_, got);
  at_ += got;
  return 0;
}

int ReadWhole(FileHandle& file, std::int64_t size, std::string& bytes) {
  // No more than the size it had when opened, as the loader reads it: a file that grows
  // meanwhile is changed, which the check before the rename finds.
  bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  std::size_t have = 0;
  while (have < bytes.size()) {
    std::size_t got = 0;
    if (const int code = file.Read(bytes.data() + have, bytes.size() - have, got); code != 0)
      return code;
    if (got == 0)
      break;
    have += got;
  }
  bytes.resize(have);
  return 0;
}

}  // namespace tvx
