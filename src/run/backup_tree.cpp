#include "run/backup_tree.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <random>
#include <utility>

#include "base/errors.h"
#include "base/os_codes.h"
#include "base/paths.h"
#include "run/safe_save.h"

namespace tvx {
namespace {

bool Missing(int code) {
  const int codeClass = oscode::CodeClass(code);
  return codeClass == oscode::kFileNotFound || codeClass == oscode::kPathNotFound;
}

// The folder at `path`, made with the folders missing above it when `make`; null with `code`
// when it is missing and not to be made, or cannot be. Only the user's own path is taken by
// name, as a start folder is: what lies below it is reached through handles.
std::shared_ptr<FolderHandle> OpenOrMake(FileSystem& files, const std::string& path, bool make,
                                         int& code) {
  std::shared_ptr<FolderHandle> folder = files.OpenFolder(path, code);
  if (folder != nullptr || !make || !Missing(code))
    return folder;
  std::string parentPath;
  std::string name;
  SplitLastName(path, parentPath, name);
  if (name.empty() || parentPath == path)
    return nullptr;
  std::shared_ptr<FolderHandle> parent = OpenOrMake(files, parentPath, make, code);
  if (parent == nullptr)
    return nullptr;
  code = parent->CreateFolder(name);
  // Another run may make it meanwhile: a folder is as good then.
  if (code != oscode::kOk && oscode::CodeClass(code) != oscode::kFileExists)
    return nullptr;
  if (code == oscode::kOk && (code = parent->Sync()) != oscode::kOk)
    return nullptr;
  return parent->OpenFolder(name, code);
}

constexpr std::size_t kMaxBaseInTemporary = 200;  // room for the rest in a 255-byte name
constexpr int kMaxNameAttempts = 100;

// The saver's pattern for new files (IsNewFileName): a later run takes one left by a crash for a
// leftover. The system's random source, so a neighbour cannot name it beforehand.
std::string TemporaryName(const std::string& name, std::random_device& random) {
  static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::string digits;
  for (int i = 0; i < 2; ++i) {
    std::uint32_t bits = random();
    for (int j = 0; j < 8; ++j, bits >>= 4)
      digits += kHex[bits & 0xF];
  }
  // Appended piece by piece: GCC 12 warns of overlapping copies in "." + std::string (-Wrestrict).
  std::string made(1, '.');
  made.append(name, 0, kMaxBaseInTemporary);
  made += '.';
  made += digits;
  made += ".new";
  return made;
}

int Failed(int code) {
  return oscode::OrOther(code);
}

// Where a hard link cannot be made, for want of links rather than of a free name or room in it.
bool NoLinks(int code) {
  const int codeClass = oscode::CodeClass(code);
  return codeClass != oscode::kFileExists && codeClass != oscode::kNameTooLong &&
         codeClass != oscode::kDiskFull;
}

// Removes the copies of backups that a stopped run left in `folder`: files under the saver's
// pattern whose backup is there (so none can be the only copy of anything), untouched for a while
// (a run copying one right now changes it every moment). Nothing else is looked at.
void RemoveCutCopies(FolderHandle& folder) {
  constexpr std::time_t kQuietSeconds = 10 * 60;
  std::vector<FolderEntry> entries;
  if (folder.List(entries) != oscode::kOk)
    return;
  for (const FolderEntry& entry : entries) {
    if (!IsNewFileName(entry.Name) ||
        (entry.Type != EntryType::Regular && entry.Type != EntryType::Unknown)) {
      continue;
    }
    const bool backupThere = std::any_of(entries.begin(), entries.end(), [&](const auto& other) {
      return !IsNewFileName(other.Name) && IsNewFileOf(entry.Name, other.Name);
    });
    FileInfo info;
    if (!backupThere || folder.Stat(entry.Name, info) != oscode::kOk || !info.IsRegular ||
        info.ChangeTime.tv_sec > std::time(nullptr) - kQuietSeconds) {
      continue;
    }
    folder.Remove(entry.Name);
  }
}

}  // namespace

int CopyBackup(FolderHandle& folder, const std::string& name,
               const std::function<std::string(int)>& names, int firstNumber, int lastNumber,
               const BackupFiller& fill, std::string& made) {
  std::random_device random;
  std::string temporary;
  int code = oscode::kOk;
  std::unique_ptr<FileHandle> copy;
  for (int attempt = 1; copy == nullptr; ++attempt) {
    temporary = TemporaryName(name, random);
    copy = folder.CreateNew(temporary, 0600, code);
    if (copy == nullptr &&
        (oscode::CodeClass(code) != oscode::kFileExists || attempt >= kMaxNameAttempts)) {
      return Failed(code);
    }
  }
  auto dropped = [&](int failure) {
    copy.reset();
    folder.Remove(temporary);
    return Failed(failure);
  };
  try {
    fill(*copy);
  } catch (const IoError& e) {
    return dropped(e.Code());
  } catch (...) {
    dropped(oscode::kOk);
    throw;
  }
  if ((code = copy->Sync()) != oscode::kOk)
    return dropped(code);
  // A link while the copy is open, which keeps the temporary name for a file system that has
  // none; a rename once it is closed (Windows renames no file open without sharing its deletion).
  int number = firstNumber;
  for (; number <= lastNumber; ++number) {
    code = folder.LinkFile(*copy, names(number));
    if (code == oscode::kOk) {
      made = names(number);
      const int closed = copy->Close();
      copy.reset();
      folder.Remove(temporary);
      if (closed != oscode::kOk) {
        folder.Remove(made);
        made.clear();
        return closed;
      }
      return oscode::kOk;
    }
    if (oscode::CodeClass(code) != oscode::kFileExists)
      break;
  }
  if (number > lastNumber)
    return dropped(oscode::kFileExists);
  if (!NoLinks(code))
    return dropped(code);
  const int closed = copy->Close();
  copy.reset();
  if (closed != oscode::kOk)
    return dropped(closed);
  for (; number <= lastNumber; ++number) {
    code = folder.RenameNoReplace(temporary, names(number));
    if (code == oscode::kOk) {
      made = names(number);
      return oscode::kOk;
    }
    if (oscode::CodeClass(code) != oscode::kFileExists)
      return dropped(code);
  }
  return dropped(oscode::kFileExists);
}

std::string FindOwnBackup(FolderHandle& folder, const std::function<std::string(int)>& names,
                          int lastNumber, const FileInfo& original) {
  for (int number = 0; number <= lastNumber; ++number) {
    const std::string candidate = names(number);
    FileInfo there;
    if (folder.Stat(candidate, there) != oscode::kOk)
      return {};
    if (there.IsRegular && SameIdentity(there, original))
      return candidate;
  }
  return {};
}

BackupTree::BackupTree(FileSystem& files, const std::string& path, bool make) {
  std::string bare = path;
  while (bare.size() > 1 && IsPathSeparator(bare.back()))
    bare.pop_back();
  int code = oscode::kOk;
  root_ = OpenOrMake(files, bare, make, code);
  if (root_ == nullptr) {
    if (!make && Missing(code))
      return;
    throw IoError(oscode::OrOther(code));
  }
  sweep_ = make;
  if (Remember(*root_) && sweep_)
    RemoveCutCopies(*root_);
}

bool BackupTree::Holds(const FileInfo& folder) const {
  return held_.count({folder.Device, folder.Inode}) > 0;
}

std::shared_ptr<FolderHandle> BackupTree::Reach(const std::vector<std::string>& steps) {
  if (root_ == nullptr)
    throw IoError(oscode::kPathNotFound);
  if (last_ != nullptr && steps == lastSteps_)
    return last_;
  last_ = nullptr;
  std::shared_ptr<FolderHandle> folder = root_;
  for (const std::string& step : steps)
    folder = Step(*folder, step);
  lastSteps_ = steps;
  last_ = folder;
  return folder;
}

std::shared_ptr<FolderHandle> BackupTree::Find(const std::vector<std::string>& steps, int& code) {
  code = oscode::kPathNotFound;
  if (root_ == nullptr)
    return nullptr;
  if (last_ != nullptr && steps == lastSteps_)
    return last_;
  std::shared_ptr<FolderHandle> folder = root_;
  for (const std::string& step : steps) {
    folder = folder->OpenFolder(step, code);
    if (folder == nullptr)
      return nullptr;
  }
  code = oscode::kOk;
  return folder;
}

std::shared_ptr<FolderHandle> BackupTree::Step(FolderHandle& parent, const std::string& name) {
  int code = oscode::kOk;
  std::shared_ptr<FolderHandle> folder = parent.OpenFolder(name, code);
  const bool existed = folder != nullptr;
  if (folder == nullptr && oscode::CodeClass(code) == oscode::kFileNotFound) {
    code = parent.CreateFolder(name);
    if (code == oscode::kOk)
      code = parent.Sync();
    if (code == oscode::kOk || oscode::CodeClass(code) == oscode::kFileExists)
      folder = parent.OpenFolder(name, code);
  }
  if (folder == nullptr)
    throw IoError(oscode::OrOther(code));
  // A folder reached for the first time in this run, and not made just now, may hold what a
  // stopped run left.
  if (Remember(*folder) && existed && sweep_)
    RemoveCutCopies(*folder);
  return folder;
}

bool BackupTree::Remember(FolderHandle& folder) {
  FileInfo info;
  if (folder.StatFolder(info) != oscode::kOk)
    return false;
  return held_.insert({info.Device, info.Inode}).second;
}

}  // namespace tvx
