/*
 * Turns the path of a sheet into the folder steps and name its backup gets. Open comes first, then
 * BeginFolder or BeginFile for each path given; these set the leading steps and the offset that
 * PlaceOf applies to the sheets that follow.
 */
#include "run/backup_routing.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "base/os_codes.h"
#include "base/paths.h"

namespace tvx {

std::optional<RunFailure> BackupRouting::Open(FileSystem& files, const BackupPolicy& backup,
                                              bool dryRun) {
  dryRun_ = dryRun;
  if (!backup.Keep || backup.Folder.empty())
    return std::nullopt;
  try {
    tree_ = std::make_unique<BackupTree>(files, WithNativeSeparators(backup.Folder), !dryRun);
  } catch (...) {
    return FailureOf(WithTrailingSeparator(WithNativeSeparators(backup.Folder)),
                     std::current_exception());
  }
  return std::nullopt;
}

void BackupRouting::BeginFolder(const std::string& start, const std::string& real,
                                FileSystem& files) {
  // Only the length is kept, so paths given to PlaceOf must begin with `start` exactly as spelled
  // here.
  from_ = start.size();
  steps_.clear();
  if (tree_ == nullptr)
    return;
  std::vector<std::string> names = NamesOf(start);
  if (!names.empty() && names.back() != "." && names.back() != "..") {
    // A drive's root ("C:\\") has no name of its own, as "/" has none.
    if (!IsDriveName(names.back()))
      steps_.push_back(names.back());
    return;
  }
  std::string resolved = real;
  // On failure the steps stay empty, and backups go directly into the backup folder.
  if (resolved.empty() && files.RealPath(start, resolved) != oscode::kOk)
    return;
  names = NamesOf(resolved);
  if (!names.empty() && !IsDriveName(names.back()))
    steps_.push_back(names.back());
}

void BackupRouting::BeginFile(const std::string& path) {
  steps_.clear();
  const std::size_t separator = LastSeparator(path);
  from_ = separator == std::string::npos ? 0 : separator + 1;
}

BackupPlace BackupRouting::PlaceOf(const std::string& path) const {
  BackupPlace place;
  // A dry run can still hold a tree, which Holds needs.
  if (tree_ == nullptr || dryRun_)
    return place;
  // At the path the protocol shows, below the path given, with that path's own name first.
  place.Tree = tree_.get();
  place.Steps = steps_;
  // After BeginFolder("data/in"), "data/in/a/b.x" is cut at 7: steps "in", "a", name "b.x". The
  // min keeps substr from throwing on a shorter path.
  std::vector<std::string> below = NamesOf(path.substr(std::min(from_, path.size())));
  if (!below.empty()) {
    place.Name = std::move(below.back());
    below.pop_back();
  }
  place.Steps.insert(place.Steps.end(), below.begin(), below.end());
  return place;
}

}  // namespace tvx
