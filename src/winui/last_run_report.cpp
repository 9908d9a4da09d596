/*
 * Keeps an HTML page of a run's changes in a temporary file whose name is fixed for the object's
 * life. OnRunStart opens the writer, OnAdjusted and Limits pass sheets to it, Finish closes it and
 * sets ready_, and SaveAs copies the finished page elsewhere. An IoError while the page is made or
 * finished becomes text in problem_, so the conversion does not fail with it; SaveAs throws
 * instead.
 */
#include "winui/last_run_report.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/errors.h"
#include "base/file_system.h"
#include "base/os_codes.h"
#include "platform/windows/wide_text.h"

namespace tvx::ui {

namespace {

// The window's own name for its page in the temporary folder: no other window, of this process
// or another, takes it.
std::string KeptPath(const void* owner) {
  std::vector<wchar_t> folder(MAX_PATH + 2, L'\0');
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  // On a buffer too small the call returns the size it needs and not a length written, so such a
  // result must not be used as one. The empty path makes OnRunStart give up the page.
  if (length == 0 || length >= folder.size())
    return {};
  std::string path = Utf8FromWide(std::wstring(folder.data(), length));
  std::replace(path.begin(), path.end(), '\\', '/');
  if (!path.ends_with('/'))
    path += '/';
  return path + "TvxToNew-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(reinterpret_cast<std::uintptr_t>(owner)) + ".html";
}

}  // namespace

LastRunReport::LastRunReport(std::unique_ptr<FileSystem> files,
                             std::function<HtmlReport::RunInfo()> describe)
    : files_(std::move(files)), describe_(std::move(describe)), keptPath_(KeptPath(this)) {}

LastRunReport::~LastRunReport() {
  writing_.reset();  // its hidden file goes with it
  if (ready_.load()) {
    std::wstring kept = WideFromUtf8(keptPath_);
    std::replace(kept.begin(), kept.end(), L'/', L'\\');
    ::DeleteFileW(kept.c_str());
  }
}

void LastRunReport::OnRunStart() {
  ready_.store(false);
  // A writer left from a run that was never finished must go before another is made for the same
  // path.
  writing_.reset();
  problem_.clear();
  if (keptPath_.empty()) {
    problem_ = "нет папки для временных файлов";
    return;
  }
  try {
    // If this throws, writing_ stays null, and OnAdjusted, Limits and Finish then do without a
    // page.
    writing_ = std::make_unique<HtmlReport>(*files_, keptPath_, describe_());
  } catch (const IoError& e) {
    problem_ = keptPath_ + ": " + IoError::MessageFor(e.Code());
  }
}

std::function<void()> LastRunReport::OnAdjusted(const AdjustedSheet& sheet) {
  // The page is made at the start of the run, before any sheet, on the run's thread.
  return writing_ != nullptr ? writing_->OnAdjusted(sheet) : std::function<void()>();
}

RecordingLimits LastRunReport::Limits(const Sheet& sheet) const {
  // What the page keeps, as it does in tvxconv.
  return writing_ != nullptr ? writing_->Limits(sheet) : RecordingLimits{};
}

void LastRunReport::Finish(const std::string& summary) {
  if (writing_ == nullptr)
    return;
  std::vector<std::string> lines;
  // "a\r\nb" gives "a" (end 2, next at 3), then "b" (no line end found, so end is the size, 4). A
  // final line end adds no empty line.
  for (std::size_t at = 0; at < summary.size();) {
    const std::size_t end = std::min(summary.find('\n', at), summary.size());
    std::string line = summary.substr(at, end - at);
    if (line.ends_with('\r'))
      line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  try {
    writing_->Finish(lines);
    ready_.store(true);
  } catch (const IoError& e) {
    problem_ = keptPath_ + ": " + IoError::MessageFor(e.Code());
  }
  writing_.reset();
}

void LastRunReport::SaveAs(const std::string& path) const {
  int code = oscode::kOk;
  std::unique_ptr<FileHandle> page = files_->OpenRead(keptPath_, code);
  // A null handle with kOk is raised as kOther, so the exception never carries the success code.
  if (code != oscode::kOk || page == nullptr)
    throw IoError(code != oscode::kOk ? code : oscode::kOther);
  FileWrittenBeside copy(*files_, path);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    std::size_t got = 0;
    if (const int read = page->Read(buffer.data(), buffer.size(), got); read != oscode::kOk)
      throw IoError(read);
    if (got == 0)
      break;
    copy.Write(std::string_view(buffer.data(), got));
  }
  page->Close();
  // A failed read or write throws before this, so a partial copy is never committed.
  copy.Commit();
}

}  // namespace tvx::ui
