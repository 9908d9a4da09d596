#include "platform/posix/attribute_listing.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tvx {
namespace {

// A file's I/O error counts as "none" only where its own folder, on its device, said the file
// system holds none; the folder is asked for nothing else.
TEST(AttributeListingTest, AnIoErrorIsNoneOnlyWhereTheFoldersFileSystemHoldsNone) {
  struct Case {
    const char* what;
    ssize_t size;
    int error;
    int folderError;  // what the folder's own listing failed with, 0 where it listed
    bool sameDevice;
    bool none;
    bool folderAsked;
  };
  const Case cases[] = {
      {"none listed", 0, 0, 0, true, true, false},
      {"some listed", 12, 0, EOPNOTSUPP, true, false, false},
      {"file system holds none", -1, EOPNOTSUPP, 0, true, true, false},
      {"file system holds none (ENOTSUP)", -1, ENOTSUP, 0, true, true, false},
      {"I/O error, folder holds none", -1, EIO, EOPNOTSUPP, true, true, true},
      {"I/O error, folder on another device", -1, EIO, EOPNOTSUPP, false, false, true},
      {"I/O error, folder listed", -1, EIO, 0, true, false, true},
      {"I/O error, folder failed too", -1, EIO, EIO, true, false, true},
      {"denied, folder holds none", -1, EACCES, EOPNOTSUPP, true, false, false},
      {"lost connection, folder holds none", -1, ENOTCONN, EOPNOTSUPP, true, false, false},
  };
  for (const Case& c : cases) {
    bool asked = false;
    const bool none = ListingSaysNone(c.size, c.error, [&] {
      asked = true;
      return FolderSaysNoneHeld(c.folderError, c.sameDevice);
    });
    EXPECT_EQ(none, c.none) << c.what;
    EXPECT_EQ(asked, c.folderAsked) << c.what;
  }
}

}  // namespace
}  // namespace tvx
