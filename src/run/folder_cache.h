#pragma once
// The folders a walk has listed and will come back to, for the entries still to be taken up: how
// to open each again from its parent's handle, and the few held open meanwhile. Only a few are
// held open at a time (a wide tree would need thousands), so a folder is opened again when its
// entries come up, each step without following a link, and must be the very folder that was
// listed: one exchanged meanwhile is named once, and its entries are dropped.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>

#include "base/file_system.h"
#include "base/os_codes.h"
#include "run/beneath_start.h"

namespace tvx {

// A folder the walk listed, kept until its entries are done: how to open it again from its
// parent's handle, and what it must then be. Only a few folders are held open at a time (a wide
// tree would need thousands), so a folder is opened again when its entries come up, each step
// without following a link, and must be the very folder that was listed.
struct FolderNode {
  std::shared_ptr<FolderNode> Parent;  // none for the start folder and for Absolute
  Route Steps;           // from the parent: its name, or a link's route from the start
  std::string Absolute;  // a folder reached through a link followed out (--follow-links)
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::string Path;  // as the protocol shows it, with a separator at its end
  // Once reaching it failed, its other entries do not try again.
  int LostCode = oscode::kOk;
  bool Exchanged = false;
};

class FolderCache {
 public:
  // Keeps up to `most` folders open besides the start folder. `exchanged` tells of a folder found
  // exchanged for another since it was listed, at its path without the separator at its end.
  FolderCache(FileSystem& files, std::size_t most,
              std::function<void(const std::string& path)> exchanged);

  // The start folder of the walk that begins now, open as `handle`.
  void Begin(std::shared_ptr<FolderNode> start, std::shared_ptr<FolderHandle> handle);
  const std::shared_ptr<FolderNode>& Start() const { return start_; }

  // The folder at `node` open, from the nearest of its parents still open. Null with the code of
  // a failure, or with none for a folder exchanged since it was listed (then named once).
  std::shared_ptr<FolderHandle> Reach(const std::shared_ptr<FolderNode>& node, int& code);
  // The handle of a folder held open, reached without a call: a folder listed ahead begins only
  // there, so that reaching a folder anew, and what that may find and say, stays in walk order.
  std::shared_ptr<FolderHandle> HeldOpen(const std::shared_ptr<FolderNode>& node);
  // Holds `handle` open for `node`, letting go of the folder used longest ago beyond the most.
  void KeepOpen(std::shared_ptr<FolderNode> node, std::shared_ptr<FolderHandle> handle);
  // The names from the start folder down to `node`.
  Route RouteOf(const FolderNode& node) const;

 private:
  // Whether `handle`, opened again, is the folder `node` was when it was listed.
  bool StillThere(FolderNode& node, FolderHandle& handle, int& code);
  // Named once; its entries still to come are dropped without a word.
  void Exchanged(FolderNode& node);
  std::shared_ptr<FolderHandle> KeptHandle(const FolderNode& node);

  FileSystem& files_;
  const std::size_t most_;
  std::function<void(const std::string& path)> exchanged_;
  std::shared_ptr<FolderNode> start_;
  std::shared_ptr<FolderHandle> startHandle_;
  std::list<std::pair<std::shared_ptr<FolderNode>, std::shared_ptr<FolderHandle>>> kept_;
};

// After opening `name` as a folder failed with `code`: kOk when it still is a folder (the
// failure is its own), a code oscode::IsGone accepts when it is gone, kAccessDenied when something
// else took its place.
int NowAFolder(FolderHandle& parent, const std::string& name, int code);

}  // namespace tvx
