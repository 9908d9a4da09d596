// What a save does when putting its new file in place fails, on real files of either platform: the
// failing replace is played by a folder handle that leaves the folder in the state a real one
// can (Windows' ReplaceFileW may fail after the original is already gone from its name).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "base/errors.h"
#include "base/forwarding_file_system.h"
#include "base/os_codes.h"
#include "run/safe_save.h"
#include "support/native_file_system.h"
#include "support/save_by_path.h"
#include "support/temp_dir.h"

namespace tvx {
namespace {

// What the failing replace does to the folder before it reports `Code`.
struct ReplaceFailure {
  const char* Name;
  std::function<void(FolderHandle& folder, const std::string& original)> Before;
  int Code;
};

class FailingReplaces final : public ForwardingFileSystem {
 public:
  FailingReplaces(FileSystem& inner, const ReplaceFailure& failure)
      : ForwardingFileSystem(inner), failure_(failure) {}
  std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& code) override {
    auto real = Inner().OpenFolder(path, code);
    return real ? std::make_unique<Folder>(std::move(real), failure_) : nullptr;
  }

 private:
  class Folder final : public ForwardingFolderHandle {
   public:
    Folder(std::unique_ptr<FolderHandle> inner, const ReplaceFailure& failure)
        : ForwardingFolderHandle(std::move(inner)), failure_(failure) {}
    int Replace(const std::string&, const std::string& to, FileHandle&) override {
      failure_.Before(Inner(), to);
      return failure_.Code;
    }

   private:
    const ReplaceFailure& failure_;
  };
  const ReplaceFailure& failure_;
};

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The files of the folder, by name, with their bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  const std::filesystem::path path(std::u8string(folder.begin(), folder.end()));
  for (const auto& entry : std::filesystem::directory_iterator(path))
    files[Utf8(entry.path().filename())] = test::ReadFileBytes(Utf8(entry.path()));
  return files;
}

FileInfo Loaded(FileSystem& files, const std::string& path) {
  int code = oscode::kOk;
  auto file = files.OpenRead(path, code);
  FileInfo info;
  EXPECT_NE(file, nullptr) << code;
  if (file != nullptr) {
    EXPECT_EQ(file->Stat(info), oscode::kOk);
  }
  return info;
}

void WriteNew(FileHandle& out) {
  if (const int code = out.Write("new", 3); code != oscode::kOk)
    throw IoError(code);
}

// The original gone from its name, removed or moved aside (where ReplaceFileW puts it when asked
// for a backup): the new file may be the only copy of the sheet, so it stays, and the error says
// where the converted sheet is.
TEST(SafeSaveReplaceFailureTest, ANewFileThatMayBeTheOnlyCopyIsKeptAndNamed) {
  const ReplaceFailure failures[] = {
      {"original removed",
       [](FolderHandle& folder, const std::string& name) {
         ASSERT_EQ(folder.Remove(name), oscode::kOk);
       },
       oscode::kAccessDenied},
      {"original moved aside",
       [](FolderHandle& folder, const std::string& name) {
         ASSERT_EQ(folder.Rename(name, "moved aside"), oscode::kOk);
       },
       oscode::kOther},
  };
  for (const ReplaceFailure& failure : failures) {
    SCOPED_TRACE(failure.Name);
    test::TempDir dir;
    test::NativeFileSystem native;
    const std::string path = dir.Write("a.tvx", "old");
    FailingReplaces failing(native, failure);
    try {
      SaveInPlace(failing, path, Loaded(native, path), WriteNew);
      ADD_FAILURE() << "saved";
    } catch (const ReplacementKeptError& e) {
      EXPECT_EQ(e.Code(), failure.Code);
      EXPECT_TRUE(IsNewFileName(e.NewName())) << e.NewName();
      EXPECT_THAT(e.what(), ::testing::HasSubstr(e.NewName()));
      auto files = Contents(dir.Path());
      EXPECT_EQ(files[e.NewName()], "new");
      files.erase(e.NewName());
      if (files.count("moved aside") != 0) {
        EXPECT_EQ(files["moved aside"], "old");
        files.erase("moved aside");
      }
      EXPECT_TRUE(files.empty()) << files.begin()->first;
    }
  }
}

// A replace that failed with the original still in its place removes the new file; one refused
// because another program holds a file open leaves the sheet alone rather than stopping the run.
TEST(SafeSaveReplaceFailureTest, ANewFileIsRemovedWhileTheOriginalIsStillInPlace) {
  const auto untouched = [](FolderHandle&, const std::string&) {};
  const ReplaceFailure failures[] = {
      {"denied", untouched, oscode::kAccessDenied},
      {"in use", untouched, oscode::kSharingViolation},
  };
  for (const ReplaceFailure& failure : failures) {
    SCOPED_TRACE(failure.Name);
    test::TempDir dir;
    test::NativeFileSystem native;
    const std::string path = dir.Write("a.tvx", "old");
    FailingReplaces failing(native, failure);
    try {
      SaveInPlace(failing, path, Loaded(native, path), WriteNew);
      ADD_FAILURE() << "saved";
    } catch (const LeftAloneError& e) {
      EXPECT_EQ(failure.Code, oscode::kSharingViolation);
      EXPECT_EQ(e.Why(), LeftAloneError::Reason::InUse);
    } catch (const IoError& e) {
      EXPECT_EQ(e.Code(), failure.Code);
      EXPECT_EQ(dynamic_cast<const ReplacementKeptError*>(&e), nullptr);
    }
    EXPECT_EQ(Contents(dir.Path()), (std::map<std::string, std::string>{{"a.tvx", "old"}}));
  }
}

}  // namespace
}  // namespace tvx
