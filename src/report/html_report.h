#pragma once
// The run's report as one self-contained HTML page (no script, no font or picture from anywhere
// else): for each adjusted sheet its path, its letters in words, a table of its changed elements
// and a before/after picture. The page is written to its file as the run goes, so a run over any
// number of sheets holds only a bounded part of it; the contents list (biggest changes first)
// and the summary are known only at the end, so they are written last and shown first.
//
// What is capped, and said on the page: the first kMostDetailed adjusted sheets get a table and a
// picture, later ones a line; a table shows at most kMostRows changes of a sheet; a picture at most
// 1500 elements of a diagram and 3000 of a sheet; the contents list names the kMostListed sheets
// with the biggest changes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "report/file_written_beside.h"
#include "run/adjusted_sheet_observer.h"

namespace tvx {

class FileSystem;

class HtmlReport final : public AdjustedSheetObserver {
 public:
  static constexpr std::size_t kMostDetailed = 2000;
  static constexpr std::size_t kMostRows = 300;
  static constexpr std::size_t kMostListed = 5000;

  struct RunInfo {
    std::string What;  // the command as the user gave it, such as "to-a /home/x/Sheets"
    bool DryRun = false;
    bool ToA = true;  // only a run to format A adjusts anything
  };

  // Creates the hidden file beside `path` and writes the page's head; raises IoError.
  HtmlReport(FileSystem& files, const std::string& path, RunInfo info);

  std::function<void()> OnAdjusted(const AdjustedSheet& sheet) override;

  // Writes the contents list and `summary` (lines of text), then renames the page into its place.
  // Raises IoError, also for a write that failed during the run.
  void Finish(const std::vector<std::string>& summary);

  std::int64_t Sheets() const { return sheets_; }

 private:
  struct Listed {
    std::int64_t Elements = 0;  // changed elements
    std::int64_t Moved = 0;     // pixels of change, summed over the fields
    std::int64_t Number = 0;    // in run order, from 1
    std::string Path;
    std::string Letters;
  };
  // Whether `a` changed more than `b`: more elements, then more pixels, then earlier in the run.
  static bool Bigger(const Listed& a, const Listed& b);
  struct SmallestOnTop {
    bool operator()(const Listed& a, const Listed& b) const { return Bigger(a, b); }
  };
  struct Section {
    Listed Entry;
    std::string Detail;  // the table and the picture, as HTML
  };
  void Write(std::string_view text);
  void Show(Section& section);

  FileWrittenBeside file_;
  RunInfo info_;
  std::optional<int> failed_;  // the first write that failed: its code
  // Run order: written by the run's feeding thread only.
  std::int64_t sheets_ = 0;
  std::int64_t left_ = 0;  // not kept in the contents list
  std::priority_queue<Listed, std::vector<Listed>, SmallestOnTop> biggest_;
  std::atomic<std::uint64_t> pictures_{0};  // numbers the pictures' ids, on any thread
};

}  // namespace tvx
