#include "platform/posix/remote_volumes.h"

#include <cstdint>

namespace tvx {
namespace {

struct RemoteKind {
  std::uint32_t Type;
  const char* Name;
};

// The numbers of linux/magic.h and of the file systems' own headers (some are not in the former).
constexpr RemoteKind kRemoteKinds[] = {
    {0x6969, "nfs"},      {0xFF534D42, "cifs"}, {0xFE534D42, "smb2"},   {0x517B, "smb"},
    {0x564C, "ncp"},      {0x5346414F, "afs"},  {0x6B414653, "afs"},    {0x73757245, "coda"},
    {0x00C36400, "ceph"}, {0x01021997, "9p"},   {0x0BD00BD0, "lustre"}, {0x13661366, "orangefs"},
    {0x47504653, "gpfs"}, {0x65735546, "fuse"},
};

}  // namespace

VolumeInfo VolumeOfType(long type) {
  // The kernel gives f_type sign-extended on some systems: only its low 32 bits name the type.
  const auto number = static_cast<std::uint32_t>(type);
  for (const RemoteKind& kind : kRemoteKinds) {
    if (kind.Type == number)
      return VolumeInfo{true, kind.Name};
  }
  return VolumeInfo{false, {}};
}

}  // namespace tvx
