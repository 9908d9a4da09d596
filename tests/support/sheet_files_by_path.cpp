/*
 * Opens a file by its path and passes the handle to the loader or saver that works on open files.
 * The four public functions differ only in the format routine they hand to LoadByPath or
 * SaveByPath, which hold the shared opening and error handling.
 */
#include "support/sheet_files_by_path.h"

#include <memory>

#include "base/errors.h"
#include "base/os_codes.h"
#include "files/format_a.h"
#include "files/old_format.h"
#include "files/sheet_file_frame.h"

namespace tvx {
namespace {

using Loader = LoadStatus (*)(std::unique_ptr<FileHandle>, int, TextMeasurer&, Sheet&, LoadDetails*,
                              std::int64_t);

// A failed opening is not handled here: the null handle and its code go on to `load`, which
// answers with a LoadStatus.
LoadStatus LoadByPath(Loader load, FileSystem& files, const std::string& path,
                      TextMeasurer& measurer, Sheet& sheet, LoadDetails* details,
                      std::int64_t maxBytes) {
  int code = oscode::kOk;
  std::unique_ptr<FileHandle> opened = files.OpenRead(path, code);
  return load(std::move(opened), code, measurer, sheet, details, maxBytes);
}

void SaveByPath(SaveBody save, FileSystem& files, const std::string& path, const Sheet& sheet) {
  int code = oscode::kOk;
  std::unique_ptr<FileHandle> out = files.OpenWrite(path, code);
  if (out == nullptr)
    throw IoError(code != oscode::kOk ? code : oscode::kOther);
  save(*out, sheet);
  // Closed explicitly because a failure at closing must reach the caller as an IoError; leaving it
  // to the handle's destructor would lose the code.
  code = out->Close();
  if (code != oscode::kOk)
    throw IoError(code);
}

}  // namespace

LoadStatus LoadA(FileSystem& files, const std::string& path, TextMeasurer& measurer, Sheet& sheet,
                 LoadDetails* details, std::int64_t maxBytes) {
  // Not a recursion: the Loader parameter type selects the LoadA overload that takes an open
  // handle.
  return LoadByPath(LoadA, files, path, measurer, sheet, details, maxBytes);
}

LoadStatus LoadOld(FileSystem& files, const std::string& path, TextMeasurer& measurer, Sheet& sheet,
                   LoadDetails* details, std::int64_t maxBytes) {
  return LoadByPath(LoadOld, files, path, measurer, sheet, details, maxBytes);
}

void SaveA(FileSystem& files, const std::string& path, const Sheet& sheet) {
  SaveByPath(SaveA, files, path, sheet);
}

void SaveOld(FileSystem& files, const std::string& path, const Sheet& sheet) {
  SaveByPath(SaveOld, files, path, sheet);
}

}  // namespace tvx
