// The run's one choice of whether it is on a file server: from the volume's kind where the
// system names a remote one, from the time of the volume's answer where it does not.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/forwarding_file_system.h"
#include "base/os_codes.h"
#include "run/file_server_choice.h"
#include "support/memory_file_system.h"

namespace tvx {
namespace {

// A folder whose volume answers as told.
class VolumeFolder final : public ForwardingFolderHandle {
 public:
  VolumeFolder(std::unique_ptr<FolderHandle> inner, VolumeInfo volume, int code,
               std::chrono::microseconds answer)
      : ForwardingFolderHandle(std::move(inner)), volume_(volume), code_(code), answer_(answer) {}
  // Fills in the volume even when the code is a failure, so a case can pair a refusal with a
  // remote kind and show that the kind is then ignored.
  int AskVolume(VolumeInfo& volume) override {
    // A real wait, because the choice goes by the measured time of the answer; the sleep lasts at
    // least this long.
    std::this_thread::sleep_for(answer_);
    volume = volume_;
    return code_;
  }

 private:
  VolumeInfo volume_;
  int code_;
  std::chrono::microseconds answer_;
};

TEST(FileServerChoiceTest, ChosenFromTheVolumesKindOrItsAnswersTime) {
  using std::chrono::microseconds;
  struct Case {
    const char* what;
    VolumeInfo volume;
    int code;
    microseconds answer;
    // Descriptors still free for the run. With too few the choice falls back to not being on a
    // server, whatever the volume says.
    std::size_t handlesLeft;
    bool onServer;
    // The expected reason, which does not simply follow onServer: the share with 42 descriptors
    // left is still named "smb2" though the answer is false.
    const char* why;
  };
  const Case cases[] = {
      {"a local disk", {false, {}}, oscode::kOk, microseconds(0), 1024, false, ""},
      {"a share answering from near by",
       {true, "nfs"},
       oscode::kOk,
       microseconds(0),
       1024,
       true,
       "nfs"},
      {"a FUSE mount", {true, "fuse"}, oscode::kOk, microseconds(0), 1024, true, "fuse"},
      {"a volume named local that answers late",
       {false, {}},
       oscode::kOk,
       microseconds(1000),
       1024,
       true,
       "slow"},
      {"a volume that will not say",
       {true, "nfs"},
       oscode::kAccessDenied,
       microseconds(0),
       1024,
       false,
       ""},
      {"a share, with no descriptors left for more files",
       {true, "smb2"},
       oscode::kOk,
       microseconds(0),
       42,
       false,
       "smb2"},
  };
  test::MemoryFileSystem memory;
  memory.AddFolder("/share");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int code = oscode::kOk;
    // The wrapper takes over the opened handle, and each case opens its own, so no answer carries
    // over from one case to the next.
    VolumeFolder folder(memory.OpenFolder("/share", code), c.volume, c.code, c.answer);
    const FileServerChoice choice = ChooseFileServer(folder, c.handlesLeft, 0);
    EXPECT_EQ(choice.OnFileServer, c.onServer);
    EXPECT_EQ(choice.Why, c.why);
    // The exact numbers are left open: on a server both must be above zero, otherwise nothing may
    // be listed ahead. UnderWay is not checked in that second case.
    if (c.onServer) {
      EXPECT_GT(choice.UnderWay, 0u);
      EXPECT_GT(choice.FoldersListedAhead, 0u);
    } else {
      EXPECT_EQ(choice.FoldersListedAhead, 0u);
    }
  }
}

// The descriptors a run keeps besides its files bound those under way.
TEST(FileServerChoiceTest, FilesUnderWayLeaveRoomForTheRunsOwnDescriptors) {
  test::MemoryFileSystem memory;
  memory.AddFolder("/share");
  int code = oscode::kOk;
  VolumeFolder folder(memory.OpenFolder("/share", code), {true, "fuse"}, oscode::kOk,
                      std::chrono::microseconds(0));
  const FileServerChoice roomy = ChooseFileServer(folder, 1024, 0);
  // The same folder and limit as before, but 600 of the 1024 descriptors are kept for the run
  // itself, leaving 424 for files, so fewer may be under way.
  const FileServerChoice crowded = ChooseFileServer(folder, 1024, 600);
  EXPECT_GT(roomy.UnderWay, crowded.UnderWay);
  // Allows three descriptors for each file under way: with 1024 in all, at most 341 files, since
  // 341 times 3 is 1023.
  EXPECT_LE(roomy.UnderWay * 3, 1024u);
}

}  // namespace
}  // namespace tvx
