#pragma once
// The folder a run makes for its new files inside each folder it saves in: ".tvx-new." and 16
// random hexadecimal digits, for the run's user alone (0700).
//
// A new file made beside its sheet can be renamed, or have a link renamed over it, by anyone who
// may write to the sheet's folder, in the moment between its closing and its rename: the rename
// would then put their file in the sheet's place. In a folder no one else may write to, the name
// the rename starts from is the very file written. So the new files are made there and renamed
// from there, through its handle, into the sheet's folder.
//
// A folder's staging folder is made when its first save needs it and goes once the last save
// that used it is gone and the run has moved on to other folders, or ended: one mkdir and one
// rmdir per folder, not per sheet. One left by a crash holds leftovers only (new files, and
// originals that an exchange brought back), and a later run removes them by the rules for
// leftovers, then the folder itself (RemoveStagingLeftovers).

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_system.h"

namespace tvx {

class StagingFolder {
 public:
  StagingFolder(std::shared_ptr<FolderHandle> folder, std::unique_ptr<FolderHandle> staging,
                std::string name, bool deferRemovals = false);
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  // Removes the folder; one a save could not empty stays, a leftover for a later run.
  ~StagingFolder();

  FolderHandle& Handle() { return *staging_; }
  const std::string& Name() const { return name_; }
  // Whether the file system refused to exchange two names here: then every later save in the
  // folder renames, without asking again (on a file server each refusal is a round trip).
  bool ExchangeRefused() const { return exchangeRefused_.load(); }
  void RefuseExchange() { exchangeRefused_.store(true); }
  // Whether a save removes the original an exchange brought back only when it goes, on the
  // thread that lets go of it, holding the staging folder open until then (StagingFolders).
  bool DeferRemovals() const { return deferRemovals_; }
  // Removes `name` (an original an exchange brought back) once the run has left the folder, when
  // the staging folder goes, or with a few others once they are many: a removal while the run
  // still exchanges names here holds up the next exchange (the kernel locks the folder for both),
  // and on a file server each is a round trip or two. Any thread.
  void RemoveLater(std::string name);
  // Removes now what RemoveLater left: for a caller that knows the run has left the folder.
  void RemoveLeft();

 private:
  std::shared_ptr<FolderHandle> folder_;
  std::unique_ptr<FolderHandle> staging_;
  std::string name_;
  const bool deferRemovals_;
  std::atomic<bool> exchangeRefused_{false};
  std::mutex mutex_;
  std::vector<std::string> toRemove_;  // RemoveLater's
};

// A run's staging folders, one per folder, for the saves of all its threads.
class StagingFolders {
 public:
  // The staging folder of `folder`, made if it has none yet; null where the platform makes none
  // (the save then writes beside the sheet). Raises IoError when one cannot be made.
  std::shared_ptr<StagingFolder> For(const std::shared_ptr<FolderHandle>& folder,
                                     std::random_device& random);
  // On a file server every call is a round trip, and the one that removes what an exchange
  // brought back need not hold up the renames after it: the saves then keep their staging
  // folders until they go, at a descriptor each, which a file server's run has to spare (a
  // local run, with fewer, removes it at once, at no cost worth a descriptor). For the staging
  // folders made from now on.
  void DeferRemovals(bool defer) { deferRemovals_.store(defer); }

 private:
  std::mutex mutex_;
  // By the folder's handle, which the staging folder holds while it lives: the handle's address
  // cannot be another's meanwhile.
  std::vector<std::pair<const FolderHandle*, std::weak_ptr<StagingFolder>>> known_;
  // The last few used, kept while the run is saving in them although no save holds them.
  std::deque<std::shared_ptr<StagingFolder>> recent_;
  std::atomic<bool> deferRemovals_{false};
};

// Whether a name is one StagingFolders gives its folders.
bool IsStagingFolderName(std::string_view name);

// What a run does with a staging folder it finds in a folder it lists: like a leftover file it is
// left alone while it is in use (touched in the last `quietSeconds`); otherwise each new file in it
// whose sheet `sheetThere` (by the sheet's name in the listed folder) is removed, one whose sheet
// is missing is kept, and the folder goes once empty. `notice` is told each leftover file by its
// name in the staging folder and what became of it; a dry run (`remove` false) removes nothing.
enum class StagedLeftover { Removed, ToBeRemoved, KeptNoSheet };
void RemoveStagingLeftovers(FolderHandle& folder, const std::string& name,
                            const std::function<bool(std::string_view newName)>& sheetThere,
                            bool remove, std::time_t quietSeconds,
                            const std::function<void(StagedLeftover, const std::string&)>& notice);

}  // namespace tvx
