#include "run/staging_folder.h"

#include <algorithm>
#include <ctime>

#include "base/errors.h"
#include "base/os_codes.h"
#include "run/safe_save.h"

namespace tvx {
namespace {

constexpr std::string_view kPrefix = ".tvx-new.";
constexpr std::size_t kDigits = 16;
constexpr int kMaxNameAttempts = 100;
// Staging folders kept for the folders saved in last, although no save holds them: the walk takes
// a folder's sheets one after another, while saves of the folder before may still be under way.
constexpr std::size_t kRecent = 2;
// Originals left for RemoveLater before the save that adds one removes them all: what a folder of
// many sheets keeps in its staging folder stays bounded.
constexpr std::size_t kMostLeftToRemove = 64;

std::string StagingName(std::random_device& random) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name(kPrefix);
  for (std::size_t i = 0; i < kDigits; i += 8) {
    std::uint32_t bits = random();
    for (int j = 0; j < 8; ++j, bits >>= 4)
      name += kHex[bits & 0xF];
  }
  return name;
}

}  // namespace

StagingFolder::StagingFolder(std::shared_ptr<FolderHandle> folder,
                             std::unique_ptr<FolderHandle> staging, std::string name,
                             bool deferRemovals)
    : folder_(std::move(folder)),
      staging_(std::move(staging)),
      name_(std::move(name)),
      deferRemovals_(deferRemovals) {}

StagingFolder::~StagingFolder() {
  for (const std::string& name : toRemove_)
    staging_->Remove(name);
  staging_.reset();
  folder_->RemoveFolder(name_);
}

void StagingFolder::RemoveLater(std::string name) {
  std::vector<std::string> now;
  {
    const std::lock_guard lock(mutex_);
    toRemove_.push_back(std::move(name));
    if (toRemove_.size() >= kMostLeftToRemove)
      now.swap(toRemove_);
  }
  for (const std::string& each : now)
    staging_->Remove(each);
}

void StagingFolder::RemoveLeft() {
  std::vector<std::string> now;
  {
    const std::lock_guard lock(mutex_);
    now.swap(toRemove_);
  }
  for (const std::string& each : now)
    staging_->Remove(each);
}

std::shared_ptr<StagingFolder> StagingFolders::For(const std::shared_ptr<FolderHandle>& folder,
                                                   std::random_device& random) {
  // One that goes is removed once the lock is let go: an rmdir on a file server is a round trip
  // the other threads need not wait for.
  std::shared_ptr<StagingFolder> evicted;
  const std::lock_guard lock(mutex_);
  std::shared_ptr<StagingFolder> found;
  std::erase_if(known_, [&](auto& entry) {
    if (entry.first == folder.get() && found == nullptr)
      found = entry.second.lock();
    return entry.second.expired();
  });
  if (found == nullptr) {
    for (int attempt = 1;; ++attempt) {
      std::string name = StagingName(random);
      int code = oscode::kOk;
      std::unique_ptr<FolderHandle> made = folder->CreatePrivateFolder(name, code);
      if (made != nullptr) {
        found = std::make_shared<StagingFolder>(folder, std::move(made), std::move(name),
                                                deferRemovals_.load());
        break;
      }
      if (oscode::CodeClass(code) == oscode::kNotSupported)
        return nullptr;
      if (oscode::CodeClass(code) != oscode::kFileExists || attempt >= kMaxNameAttempts)
        throw IoError(oscode::OrOther(code));
    }
    known_.emplace_back(folder.get(), found);
  }
  // The folder saved in now goes first; the one saved in longest ago goes once no save holds it.
  std::erase(recent_, found);
  recent_.push_front(found);
  if (recent_.size() > kRecent) {
    evicted = std::move(recent_.back());
    recent_.pop_back();
  }
  return found;
}

bool IsStagingFolderName(std::string_view name) {
  if (name.size() != kPrefix.size() + kDigits || !name.starts_with(kPrefix))
    return false;
  return std::all_of(name.begin() + kPrefix.size(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void RemoveStagingLeftovers(FolderHandle& folder, const std::string& name,
                            const std::function<bool(std::string_view newName)>& sheetThere,
                            bool remove, std::time_t quietSeconds,
                            const std::function<void(StagedLeftover, const std::string&)>& notice) {
  // Another run saving in it right now makes and removes files there every moment, and so
  // touches the folder: only one quiet for a while is taken for a crash's.
  FileInfo info;
  if (folder.Stat(name, info) != oscode::kOk || !info.IsFolder || info.IsLink ||
      info.WriteTime.tv_sec > std::time(nullptr) - quietSeconds) {
    return;
  }
  int code = oscode::kOk;
  std::unique_ptr<FolderHandle> staging = folder.OpenFolder(name, code);
  std::vector<FolderEntry> entries;
  if (staging == nullptr || staging->List(entries) != oscode::kOk)
    return;
  bool empty = true;
  for (const FolderEntry& entry : entries) {
    if (!IsNewFileName(entry.Name) ||
        (entry.Type != EntryType::Regular && entry.Type != EntryType::Unknown)) {
      empty = false;  // not ours: the folder stays with it
      continue;
    }
    if (!sheetThere(entry.Name)) {
      notice(StagedLeftover::KeptNoSheet, entry.Name);
      empty = false;
      continue;
    }
    if (!remove) {
      notice(StagedLeftover::ToBeRemoved, entry.Name);
    } else if (staging->Remove(entry.Name) == oscode::kOk) {
      notice(StagedLeftover::Removed, entry.Name);
    } else {
      empty = false;
    }
  }
  staging.reset();
  if (remove && empty)
    folder.RemoveFolder(name);
}

}  // namespace tvx
