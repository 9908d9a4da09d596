#pragma once
// Windows only: the page of what the window's last run changed, as tvxconv --report writes it.
// The run writes it as it goes into a file of the window's own in the user's temporary folder;
// the user may then save it where they like and open it in the browser.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "report/html_report.h"
#include "run/adjusted_sheet_observer.h"

namespace tvx {
class FileSystem;
}

namespace tvx::ui {

class LastRunReport final : public AdjustedSheetObserver {
 public:
  // `describe` tells, on the run's thread at its start, the run as tvxconv would be told it.
  LastRunReport(std::unique_ptr<FileSystem> files, std::function<HtmlReport::RunInfo()> describe);
  LastRunReport(const LastRunReport&) = delete;
  LastRunReport& operator=(const LastRunReport&) = delete;
  // Removes the page of the last run.
  ~LastRunReport() override;

  // On the run's thread: a new page for the new run. Should it not be made, the run goes on and
  // the page is not offered.
  void OnRunStart() override;
  std::function<void()> OnAdjusted(const AdjustedSheet& sheet) override;
  RecordingLimits Limits(const Sheet& sheet) const override;

  // Once the run has ended and its worker is waited for: the page is closed with `summary` (lines
  // separated by line ends) and offered.
  void Finish(const std::string& summary);

  // Whether the page of a finished run is there to be saved; when not, Problem may say why.
  bool Ready() const { return ready_.load(); }
  const std::string& Problem() const { return problem_; }

  // Writes the page to `path`, under a hidden name beside it and renamed in once whole; raises
  // IoError.
  void SaveAs(const std::string& path) const;

 private:
  std::unique_ptr<FileSystem> files_;
  std::function<HtmlReport::RunInfo()> describe_;
  std::string keptPath_;  // in the temporary folder, "/" between the parts; empty: none
  std::unique_ptr<HtmlReport> writing_;  // the page of the run going on
  std::atomic<bool> ready_{false};
  std::string problem_;  // why the last run's page is not offered, as the system says it
};

}  // namespace tvx::ui
