#pragma once
// Following a symbolic link met in the tree without ever leaving the start folder: the link's text
// is read through the folder that holds it, and every step of it is taken through a folder handle
// without following a link, so a name exchanged for a link between two steps cannot lead out.
// ".." never climbs above the start folder; an absolute target counts only when it lies inside the
// start folder's real path, and is then taken from the start folder's handle.

#include <memory>
#include <string>
#include <vector>

#include "base/file_system.h"

namespace tvx {

// Names from the start folder down to a folder below it, no link among them.
using Route = std::vector<std::string>;

// Where a link leads.
struct LinkTarget {
  enum class Kind {
    Folder,   // `Folder` is the target, at `Where`
    File,     // anything else: `Name` in `Folder`, which is at `Where`
    Outside,  // out of the start folder
    Missing,  // nothing there: a dangling link, or a loop of links
    Failed,   // a step failed with `Code`
  };
  Kind What = Kind::Missing;
  int Code = 0;
  std::shared_ptr<FolderHandle> Folder;
  Route Where;
  std::string Name;
  FileInfo Info;  // the target (a File's without following a link: it is none)
};

class BeneathStart {
 public:
  // Linux's limit on links followed in one path.
  static constexpr int kMaxLinks = 40;

  // `realPath`: the start folder's path with every link resolved, as absolute targets are
  // compared with it.
  BeneathStart(std::shared_ptr<FolderHandle> start, std::string realPath);

  const std::shared_ptr<FolderHandle>& Start() const { return start_; }
  // The link `name` in `folder`, which lies at `where`.
  LinkTarget Resolve(const std::shared_ptr<FolderHandle>& folder, Route where,
                     const std::string& name) const;
  // The folder at `route`, opened a step at a time from the start folder; null with `code`.
  std::shared_ptr<FolderHandle> Open(const Route& route, int& code) const;

 private:
  // The part of an absolute path below the start folder's real path; false when it lies outside.
  bool Below(const std::string& path, std::string& rest) const;

  std::shared_ptr<FolderHandle> start_;
  std::string realPath_;
};

}  // namespace tvx
