#include "run/start_folder.h"

#include <mutex>
#include <utility>

#include "base/forwarding_file_system.h"
#include "base/os_codes.h"
#include "run/dry_run_file_system.h"

namespace tvx {
namespace {

// A listing reads through the handle's own position (POSIX: getdents on its descriptor), so two
// at once would share it; every other call names its entry and may come from any thread.
class ListingsInTurn final : public ForwardingFolderHandle {
 public:
  using ForwardingFolderHandle::ForwardingFolderHandle;

  int List(std::vector<FolderEntry>& entries) override {
    const std::lock_guard lock(mutex_);
    return Inner().List(entries);
  }

 private:
  std::mutex mutex_;
};

}  // namespace

int OpenStartHandle(FileSystem& files, const std::string& path, bool followLinks,
                    std::unique_ptr<FolderHandle>& handle, std::string& inside) {
  int code = oscode::kOk;
  handle = files.OpenFolder(path, code);
  if (handle == nullptr)
    return oscode::OrOther(code);
  return followLinks ? oscode::kOk : files.RealPath(path, inside);
}

std::shared_ptr<const StartFolder> OpenStartFolder(FileSystem& files, const std::string& path,
                                                   const RunOptions& options) {
  auto start = std::make_shared<StartFolder>();
  start->Path = path;
  start->DryRun = options.DryRun;
  DryRunFileSystem dry(files);  // its folders keep no reference to it
  FileSystem& through = options.DryRun ? static_cast<FileSystem&>(dry) : files;
  std::unique_ptr<FolderHandle> handle;
  start->Code = OpenStartHandle(through, path, options.FollowLinks, handle, start->Inside);
  if (start->Code != oscode::kOk)
    return start;
  start->Handle = std::make_shared<ListingsInTurn>(std::move(handle));
  return start;
}

}  // namespace tvx
