#pragma once
// Windows only: what the window asks and does for the page of what a run changed, besides the
// dialogs every window has. Tests answer for the user, and open no browser.

#include <optional>
#include <string>

namespace tvx::ui {

class ReportDialogs {
 public:
  virtual ~ReportDialogs() = default;
  // The save dialog for the page, offering `suggestedName`: a name typed without an extension
  // gets ".html", and choosing an existing file asks first whether to replace it. Nothing when
  // cancelled.
  virtual std::optional<std::string> ChooseReportFile(const std::string& suggestedName) = 0;
  // Opens the saved page `path` in the user's browser; the system's words when it cannot.
  virtual std::optional<std::string> OpenInBrowser(const std::string& path) = 0;
};

}  // namespace tvx::ui
