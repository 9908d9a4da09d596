#include "run/file_server_choice.h"

#include <algorithm>
#include <chrono>

#include "base/os_codes.h"

namespace tvx {
namespace {

// Far above a local disk's answer, below any network's round trip.
constexpr auto kRoundTrip = std::chrono::microseconds(200);
// Held open besides those under way: the walk's folders, the resolved files waiting to be let
// go, the protocol and the standard ones; and per file under way its folder (in a wide tree),
// its original, its new file and the staging folder that holds it.
constexpr std::size_t kHandlesBeside = 24;
constexpr std::size_t kHandlesPerFile = 4;
// Each folder listed ahead holds its handle until its turn.
constexpr std::size_t kFoldersListedAhead = 16;

}  // namespace

FileServerChoice ChooseFileServer(FolderHandle& start, std::size_t handlesLeft,
                                  std::size_t heldBeside) {
  using Clock = std::chrono::steady_clock;
  VolumeInfo volume;
  // The quicker of two answers: a busy moment of the machine can hold up one.
  auto quickest = Clock::duration::max();
  for (int i = 0; i < 2; ++i) {
    const auto asked = Clock::now();
    if (start.AskVolume(volume) != oscode::kOk)
      return {};
    quickest = std::min(quickest, Clock::now() - asked);
  }
  FileServerChoice choice;
  if (volume.Remote) {
    choice.Why = volume.Kind;
  } else if (quickest >= kRoundTrip) {
    choice.Why = "slow";
  } else {
    return choice;
  }
  const std::size_t beside = kHandlesBeside + heldBeside + kFoldersListedAhead;
  choice.UnderWay = handlesLeft > beside ? (handlesLeft - beside) / kHandlesPerFile : 0;
  // Too few descriptors to hold more files at once than a local run does: no gain.
  choice.OnFileServer = choice.UnderWay > 0;
  if (choice.OnFileServer)
    choice.FoldersListedAhead = kFoldersListedAhead;
  return choice;
}

}  // namespace tvx
