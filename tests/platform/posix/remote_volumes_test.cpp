#include "platform/posix/remote_volumes.h"

#include <gtest/gtest.h>
#include <sys/vfs.h>

#include "base/os_codes.h"
#include "platform/posix/posix_file_system.h"
#include "support/temp_dir.h"

namespace tvx {
namespace {

TEST(RemoteVolumesTest, NetworkFileSystemsAndFuseAreRemoteDisksAreNot) {
  struct Case {
    long type;
    bool remote;
    const char* kind;
  };
  const Case cases[] = {
      {0x6969, true, "nfs"},
      {0xFE534D42, true, "smb2"},
      {0xFF534D42, true, "cifs"},
      {0x65735546, true, "fuse"},
      // As a 32-bit f_type gives the same number, sign-extended.
      {static_cast<long>(static_cast<std::int32_t>(0xFE534D42u)), true, "smb2"},
      {0xEF53, false, ""},      // ext4
      {0x01021994, false, ""},  // tmpfs
      {0x58465342, false, ""},  // xfs
      {0x794C7630, false, ""},  // overlayfs
  };
  for (const Case& c : cases) {
    const VolumeInfo volume = VolumeOfType(c.type);
    EXPECT_EQ(volume.Remote, c.remote) << std::hex << c.type;
    EXPECT_EQ(volume.Kind, c.kind) << std::hex << c.type;
  }
}

// The folder's own volume, through its descriptor: the test's temporary folder is on whatever
// the machine has there, and the answer agrees with fstatfs's.
TEST(RemoteVolumesTest, AFolderTellsItsVolumeThroughItsHandle) {
  test::TempDir dir;
  PosixFileSystem files;
  int code = oscode::kOk;
  const auto folder = files.OpenFolder(dir.Path(), code);
  ASSERT_NE(folder, nullptr);
  VolumeInfo volume;
  ASSERT_EQ(folder->AskVolume(volume), oscode::kOk);
  struct statfs st {};
  ASSERT_EQ(::statfs(dir.Path().c_str(), &st), 0);
  EXPECT_EQ(volume.Remote, VolumeOfType(static_cast<long>(st.f_type)).Remote);
}

}  // namespace
}  // namespace tvx
