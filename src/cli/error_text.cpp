/*
 * Builds the one-line messages for errors that stop a run. FailureLine chooses the sentence around
 * the path, ErrorReason joins the plain words to the system's text, and PlainWords finds those
 * words from the code's class.
 */
#include "cli/error_text.h"

#include "base/os_codes.h"
#include "base/paths.h"
#include "base/shown_name.h"
#include "cli/translation.h"

namespace tvx {

std::string PlainWords(int code, bool folder) {
  // Switching on the class rather than the raw code lets one set of words serve every code that
  // CodeClass puts together.
  switch (oscode::CodeClass(code)) {
    case oscode::kFileNotFound:
      return folder ? TVX_TRANSLATED("no such folder") : TVX_TRANSLATED("no such file");
    case oscode::kPathNotFound:  // a folder on the way is missing or is a file
      return TVX_TRANSLATED("no such folder");
    case oscode::kTooManyOpenFiles:
      return TVX_TRANSLATED("too many open files");
    case oscode::kAccessDenied:
      return TVX_TRANSLATED("permission denied");
    case oscode::kReadOnly:
      return TVX_TRANSLATED("read-only file system");
    case oscode::kSharingViolation:
      return TVX_TRANSLATED("the file is in use");
    case oscode::kFileExists:
      return TVX_TRANSLATED("a file of that name exists already");
    case oscode::kDiskFull:
      return TVX_TRANSLATED("no space left on the device");
    case oscode::kNameTooLong:
      return TVX_TRANSLATED("file name too long");
    default:
      // The empty result tells ErrorReason to fall back on the system's text.
      return {};
  }
}

std::string ErrorReason(int code, bool folder, const std::string& systemText) {
  const std::string words = PlainWords(code, folder);
  // "permission denied" with the system text "Access is denied." gives "permission denied (Access
  // is denied.)". When both are empty, so is the result.
  if (words.empty() || systemText.empty())
    return words.empty() ? systemText : words;
  return words + " (" + systemText + ")";
}

std::string ErrorLine(const std::string& path, bool folder, int code,
                      const std::string& systemText) {
  // ShownName is given the whole line, so it covers the system's text as well as the path.
  return ShownName(std::string(kProgram) + ": " + path + ": " +
                   ErrorReason(code, folder, systemText));
}

std::string FailureLine(const RunFailure& failure, const std::string& shownPath) {
  // Tested first: when memory ran out, any path or message in the failure is ignored.
  if (failure.OutOfMemory)
    return std::string(kProgram) + ": " + TVX_TRANSLATED("out of memory");
  // Has to come before the call of back() below, which is undefined on an empty string.
  if (failure.Path.empty())
    return ShownName(std::string(kProgram) + ": " + failure.Message);
  // A separator at the end marks a folder. It is looked for in the failure's own path, not in
  // shownPath, which is only for display.
  const bool folder = IsPathSeparator(failure.Path.back());
  // Placed is tested before NoBackup, so it decides the sentence if both are set. The file already
  // has its new content here, and the message must not suggest that it was left alone.
  if (failure.Placed) {
    return ShownName(
        std::string(kProgram) + ": " +
        Substituted(TVX_TRANSLATED("%s: converted, but could not be forced to the disk: "),
                    shownPath) +
        ErrorReason(failure.Code, folder, failure.Message));
  }
  if (failure.NoBackup) {
    return ShownName(
        std::string(kProgram) + ": " +
        Substituted(
            TVX_TRANSLATED("%s: its original could not be kept, so it was left as it was: "),
            shownPath) +
        ErrorReason(failure.Code, folder, failure.Message));
  }
  return ErrorLine(shownPath, folder, failure.Code, failure.Message);
}

}  // namespace tvx
