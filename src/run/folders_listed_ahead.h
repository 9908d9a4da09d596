#pragma once
// On a file server every call is a round trip, and a walk that opens and lists one folder after
// the other spends most of its time waiting, while the renames, which must wait for it, stand
// still. So the folders the walk is going to enter are opened and listed ahead, a few at a time,
// each on a thread of its own; the walk then takes each listing in its turn. What the walk does
// with a listing (the checks of what it found, the lines it writes) stays the walk's, in walk
// order: a folder listed ahead is only listed earlier, as by a quicker walk.

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_system.h"

namespace tvx {

class FoldersListedAhead {
 public:
  // A folder opened, asked about itself and listed: all three done.
  struct Listing {
    std::shared_ptr<FolderHandle> Folder;
    FileInfo Info;
    std::vector<FolderEntry> Entries;
  };
  // The folder a folder to list is in; called on the walk's thread when its listing begins.
  // Null when it cannot be reached: then the walk's own turn finds out why.
  using ParentReach = std::function<std::shared_ptr<FolderHandle>()>;

  // At most `most` listings are under way or waiting to be taken.
  explicit FoldersListedAhead(std::size_t most) : most_(most) {}
  FoldersListedAhead(const FoldersListedAhead&) = delete;
  FoldersListedAhead& operator=(const FoldersListedAhead&) = delete;
  // Waits for the listings under way.
  ~FoldersListedAhead() = default;

  // A folder the walk will enter, `name` in the folder `parent` reaches, as the `turn`th entry of
  // the walk: turns only grow. Its listing may begin at once.
  void Expect(std::uint64_t turn, ParentReach parent, std::string name);
  // The listing of the walk's `turn`th entry, when it was listed ahead and all went well; else
  // nothing, and the walk lists it itself (and finds out what went wrong). Folders expected
  // before it and not taken are let go: the walk did not enter them.
  std::optional<Listing> Take(std::uint64_t turn);

 private:
  struct Expected {
    std::uint64_t Turn = 0;
    ParentReach Parent;
    std::string Name;
    std::future<std::optional<Listing>> Listed;  // valid once begun
  };

  // Begins the listings of the first folders expected, up to most_ at a time.
  void BeginMore();

  const std::size_t most_;
  std::size_t begun_ = 0;  // the first begun_ of expected_ are under way or done
  std::deque<Expected> expected_;
};

}  // namespace tvx
