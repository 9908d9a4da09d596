#include "run/folders_listed_ahead.h"

#include <system_error>
#include <utility>

#include "base/os_codes.h"

namespace tvx {
namespace {

// Whatever goes wrong, memory running out included, is the walk's to meet in its turn.
std::optional<FoldersListedAhead::Listing> OpenAndList(const std::shared_ptr<FolderHandle>& parent,
                                                       const std::string& name) noexcept {
  try {
    FoldersListedAhead::Listing listing;
    int code = oscode::kOk;
    listing.Folder = parent->OpenFolder(name, code);
    if (listing.Folder == nullptr || listing.Folder->StatFolder(listing.Info) != oscode::kOk ||
        listing.Folder->List(listing.Entries) != oscode::kOk) {
      return std::nullopt;
    }
    return listing;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

void FoldersListedAhead::Expect(std::uint64_t turn, ParentReach parent, std::string name) {
  expected_.push_back(Expected{turn, std::move(parent), std::move(name), {}});
  BeginMore();
}

std::optional<FoldersListedAhead::Listing> FoldersListedAhead::Take(std::uint64_t turn) {
  std::optional<Listing> taken;
  while (!expected_.empty() && expected_.front().Turn <= turn) {
    Expected front = std::move(expected_.front());
    expected_.pop_front();
    if (begun_ > 0)
      --begun_;
    if (front.Listed.valid()) {
      // One the walk passed by is waited for all the same: its thread uses its folders.
      std::optional<Listing> listed = front.Listed.get();
      if (front.Turn == turn)
        taken = std::move(listed);
    }
  }
  BeginMore();
  return taken;
}

void FoldersListedAhead::BeginMore() {
  while (begun_ < most_ && begun_ < expected_.size()) {
    Expected& next = expected_[begun_];
    std::shared_ptr<FolderHandle> parent = next.Parent();
    if (parent != nullptr) {
      try {
        next.Listed = std::async(
            std::launch::async,
            [parent = std::move(parent), name = next.Name] { return OpenAndList(parent, name); });
      } catch (const std::system_error&) {
        return;  // no thread: the walk lists them itself
      }
    }
    // One whose parent cannot be reached is left to the walk, which says why.
    ++begun_;
  }
}

}  // namespace tvx
