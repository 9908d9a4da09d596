#pragma once
// Whether a run is on a file server's share, where every call waits for the network: chosen once,
// from its first start folder, into one value that the walk and the pipeline read. On a file
// server many files go under way at once and the folders ahead are listed beside the walk, so
// that the run waits for many answers at a time.

#include <cstddef>
#include <string>

#include "base/file_system.h"

namespace tvx {

struct FileServerChoice {
  bool OnFileServer = false;
  // Why, for the reader of a report: the volume's kind as the system names it ("nfs", "fuse"),
  // or "slow" where only the answer's time told.
  std::string Why;
  // Files under way at once, as far as the process may hold their files open; 0 off a server.
  std::size_t UnderWay = 0;
  // Folders opened and listed ahead of the walk at most; 0 off a server.
  std::size_t FoldersListedAhead = 0;
};

// Asks `start`'s volume what it is, twice, timing the quicker answer (the question passes any
// cache, so a server answers it only after a round trip): a remote kind, or a slow answer from a
// volume the system names local, is a file server. `handlesLeft`: the descriptors the process
// may still open; `heldBeside`: those the run keeps open besides its usual few (folders kept for
// the walk). A volume that will not answer is taken for local: the run stays narrow.
FileServerChoice ChooseFileServer(FolderHandle& start, std::size_t handlesLeft,
                                  std::size_t heldBeside);

}  // namespace tvx
