#pragma once
// A file system for a dry run: everything that reads passes to the real one, everything that
// writes succeeds without touching anything. A dry run thus goes through the very same loading,
// adjusting and saving code as a real run, and changes no byte and no time.

#include "base/forwarding_file_system.h"

namespace tvx {

class DryRunFileSystem final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  // A handle that takes every byte and keeps none.
  std::unique_ptr<FileHandle> OpenWrite(const std::string& path, int& code) override;
  // The real folder for reading; what would create, rename or remove in it does nothing.
  std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override;
};

}  // namespace tvx
