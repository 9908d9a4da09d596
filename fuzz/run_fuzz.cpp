// Any bytes as a small folder tree in memory and a set of failures of its file system: a whole
// run over it, on one thread or two, leaves every file either as it was or as a fault-free run
// of one thread converts it, numbers exactly the files it changed (1, 2, 3, ... in order), and
// leaves nothing of its own behind (no new file, no staging folder), but where it saves beside
// the sheets as on Windows and a replace failed with the original not to be found in place: then
// the new file kept holds the sheet's conversion and the run's failure names it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/os_codes.h"
#include "base/text_measurer.h"
#include "run/folder_run.h"
#include "run/protocol_sink.h"
#include "run/run_fixtures.h"
#include "run/safe_save.h"
#include "support/faulty_file_system.h"
#include "support/memory_file_system.h"

namespace {

using tvx::test::FsOp;
using tvx::test::MemoryEntry;
using tvx::test::MemoryFileSystem;

// Takes the fuzzer's bytes one choice at a time; past their end every choice is 0.
class Choices {
 public:
  Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // A number below `count`.
  std::size_t Below(std::size_t count) { return at_ < size_ ? data_[at_++] % count : 0; }
  // Up to `most` bytes, as they come.
  std::string Bytes(std::size_t most) {
    const std::size_t length = std::min(Below(most + 1), size_ - std::min(at_, size_));
    std::string bytes(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

const char* const kFolders[] = {"/t/", "/t/a/", "/t/b/", "/t/a/c/"};
constexpr std::size_t kFolderCount = std::size(kFolders);

// What a run starts from, made from the choices the same way every time.
struct Tree {
  std::size_t Threads = 1;
  tvx::Direction Way = tvx::Direction::ToA;
  struct Fault {
    FsOp Op;
    int Nth;
    int Code;
  };
  std::vector<Fault> Faults;
  // The file system exchanges no names (FUSE, NFS, SMB): saves look, then rename.
  bool ExchangeRefused = false;
  // A failing rename or exchange is made all the same before it reports the failure, as a file
  // server that lost its answer may; the looks then do not fail, or no one could tell.
  bool MadeAnyway = false;
  // No staging folders, as on Windows: new files beside their sheets, and a replace that fails
  // may leave one whose original cannot be told to be in place, kept as the only copy.
  bool Beside = false;

  void Build(MemoryFileSystem& files) const {
    for (const auto& [path, bytes] : FileBytes)
      files.AddFile(path, bytes);
    for (const auto& [path, target] : Links)
      files.AddLink(path, target);
    files.AddFolder("/t/a/c");
    files.AddFolder("/t/b");
  }

  std::map<std::string, std::string> FileBytes;
  std::map<std::string, std::string> Links;
};

std::string SheetBytes(Choices& choices) {
  using namespace tvx::test;
  switch (choices.Below(7)) {
    case 0:
      return OldSheet();
    case 1:
      return OldSheetNeedingAdjustment();
    case 2:
      return ASheet();
    case 3:
      return BrokenSheet();
    case 4:
      return NotASheet();
    case 5:
      return OldSheet(static_cast<int>(choices.Below(12)), static_cast<int>(choices.Below(20)),
                      static_cast<int>(choices.Below(20)));
    default: {
      // A sheet's header with anything after it.
      const bool old = choices.Below(2) == 0;
      return (old ? kOldHeader : kAHeader) + kCrLf + choices.Bytes(64);
    }
  }
}

Tree MakeTree(Choices& choices) {
  Tree tree;
  tree.Threads = 1 + choices.Below(2);
  tree.Way = choices.Below(2) == 0 ? tvx::Direction::ToA : tvx::Direction::ToOld;
  const std::size_t files = 1 + choices.Below(6);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < files; ++i) {
    const std::string folder = kFolders[choices.Below(kFolderCount)];
    const std::string path =
        folder + "s" + std::to_string(i) + (choices.Below(2) ? ".tvx" : ".TVX");
    tree.FileBytes[path] = SheetBytes(choices);
    paths.push_back(path);
  }
  tree.FileBytes["/o/outside.tvx"] = tvx::test::OldSheet();
  const std::size_t links = choices.Below(4);
  for (std::size_t i = 0; i < links; ++i) {
    const std::string path =
        std::string(kFolders[choices.Below(kFolderCount)]) + "l" + std::to_string(i) + ".tvx";
    switch (choices.Below(4)) {
      case 0:  // another name of a sheet of the tree
        tree.Links[path] = paths[choices.Below(paths.size())];
        break;
      case 1:
        tree.Links[path] = "/o/outside.tvx";
        break;
      case 2:
        tree.Links[path] = "/t/nothing.tvx";
        break;
      default: {  // a folder of the tree, under a sheet's name
        const std::string folder = kFolders[choices.Below(kFolderCount)];
        tree.Links[path] = folder.substr(0, folder.size() - 1);
        break;
      }
    }
  }
  static const FsOp kFailing[] = {
      FsOp::OpenRead,     FsOp::OpenFolder, FsOp::CreateNew,  FsOp::Read,     FsOp::Write,
      FsOp::Sync,         FsOp::Close,      FsOp::FileStat,   FsOp::SetOwner, FsOp::SetMode,
      FsOp::SetTimes,     FsOp::CopyAccess, FsOp::List,       FsOp::Stat,     FsOp::Lstat,
      FsOp::RealPath,     FsOp::Rename,     FsOp::SyncFolder, FsOp::ReadLink, FsOp::FolderStat,
      FsOp::CreateFolder,
  };
  static const int kCodes[] = {tvx::oscode::kDiskFull, tvx::oscode::kAccessDenied,
                               tvx::oscode::kOther, tvx::oscode::kFileNotFound,
                               tvx::oscode::kTooManyOpenFiles};
  tree.ExchangeRefused = choices.Below(2) == 1;
  tree.MadeAnyway = choices.Below(2) == 1;
  tree.Beside = choices.Below(2) == 1;
  const std::size_t faults = choices.Below(3);
  for (std::size_t i = 0; i < faults; ++i) {
    tree.Faults.push_back({kFailing[choices.Below(std::size(kFailing))],
                           static_cast<int>(1 + choices.Below(12)),
                           kCodes[choices.Below(std::size(kCodes))]});
  }
  return tree;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "run_fuzz: %s\n", what.c_str());
  std::abort();
}

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

std::vector<std::string> RunOver(tvx::FileSystem& files, const Tree& tree, std::size_t threads,
                                 bool dryRun = false, tvx::RunResult* result = nullptr) {
  tvx::FixedTextMeasurer measurer{13};
  tvx::ProtocolLines protocol;
  tvx::RunEnv env{files, measurer, protocol};
  env.Options.Threads = threads;
  env.Options.DryRun = dryRun;
  tvx::RunResult ran = tvx::RunPaths(tree.Way, {"/t/"}, env);
  if (result != nullptr)
    *result = std::move(ran);
  return protocol.Lines();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Choices choices(data, size);
  const Tree tree = MakeTree(choices);

  // What each file comes to in a fault-free run of one thread.
  MemoryFileSystem reference;
  tree.Build(reference);
  const std::map<std::string, MemoryEntry> before = reference.Snapshot();
  const std::vector<std::string> referenceLines = RunOver(reference, tree, 1);
  const std::map<std::string, MemoryEntry> converted = reference.Snapshot();

  // A dry run of the same tree, on as many threads, tells what that run did.
  MemoryFileSystem dry;
  tree.Build(dry);
  if (RunOver(dry, tree, tree.Threads, true) != referenceLines)
    Fail("a dry run told another protocol than the real run");

  MemoryFileSystem memory;
  tree.Build(memory);
  tvx::test::FaultyFileSystem faulty(memory);
  faulty.RefuseExchange(tree.ExchangeRefused);
  faulty.RefuseStaging(tree.Beside);
  for (const Tree::Fault& fault : tree.Faults) {
    if (tree.MadeAnyway && fault.Op == FsOp::Rename)
      faulty.FailNthAfterMade(fault.Op, fault.Nth, fault.Code);
    else if (!tree.MadeAnyway || (fault.Op != FsOp::Lstat && fault.Op != FsOp::Stat))
      faulty.FailNth(fault.Op, fault.Nth, fault.Code);
  }
  tvx::RunResult result;
  const std::vector<std::string> lines = RunOver(faulty, tree, tree.Threads, false, &result);
  const std::map<std::string, MemoryEntry> after = memory.Snapshot();

  // The numbered lines count 1, 2, 3, ... and name files that changed, each once.
  std::set<std::string> numbered;  // the files they name, links followed
  std::int64_t next = 1;
  for (const std::string& line : lines) {
    const std::size_t dot = line.find(". ");
    if (line.empty() || line[0] < '0' || line[0] > '9' || dot == std::string::npos)
      continue;
    if (line.substr(0, dot) != std::to_string(next))
      Fail("line \"" + line + "\" comes where number " + std::to_string(next) + " belongs");
    ++next;
    const std::string path = line.substr(dot + 2);
    std::string real;
    if (memory.RealPath(path, real) != tvx::oscode::kOk)
      Fail("a numbered file is gone: " + path);
    if (!numbered.insert(real).second)
      Fail("a file numbered twice: " + path);
    const auto was = before.find(real);
    const auto is = after.find(real);
    if (was == before.end() || is == after.end() || was->second.Bytes == is->second.Bytes)
      Fail("a numbered file is unchanged: " + path);
  }

  // Every entry is as it was or as the reference run made it; a changed file is numbered. Beside
  // its sheet, a new file may stay where the failed replace could not tell the original still in
  // place: then it holds the sheet's conversion, and the run's failure names it.
  std::size_t kept = 0;
  for (const auto& [path, entry] : after) {
    if (before.contains(path))
      continue;
    const std::string name = BaseName(path);
    if (!tvx::IsNewFileName(name))
      Fail("an extra entry: " + path);
    if (!tree.Beside)
      Fail("a new file left behind: " + path);
    const std::string folder = path.substr(0, path.size() - name.size());
    bool holdsConversion = false;
    for (const auto& [sheet, bytes] : converted) {
      if (sheet.starts_with(folder) && tvx::IsNewFileOf(name, BaseName(sheet)) &&
          bytes.Bytes == entry.Bytes) {
        holdsConversion = true;
      }
    }
    if (!holdsConversion)
      Fail("a kept new file does not hold the conversion: " + path);
    if (result.Failure == std::nullopt || result.Failure->Message.find(name) == std::string::npos)
      Fail("a kept new file the run does not name: " + path);
    ++kept;
  }
  if (after.size() != before.size() + kept)
    Fail("an entry went missing");
  for (const auto& [path, entry] : after) {
    const auto was = before.find(path);
    if (was == before.end())
      continue;  // a kept new file, checked above
    if (entry.What != was->second.What)
      Fail("an entry changed its kind: " + path);
    if (entry.Bytes == was->second.Bytes)
      continue;
    const auto wanted = converted.find(path);
    if (wanted == converted.end() || entry.Bytes != wanted->second.Bytes)
      Fail("a file is neither as it was nor converted: " + path);
    if (!numbered.contains(path))
      Fail("a file changed without its numbered line: " + path);
  }
  return 0;
}
