#pragma once
// The run's report as one self-contained HTML page (no script, no font or picture from anywhere
// else): for each adjusted sheet its path, its letters in words, a table of its changed elements
// and a before/after picture. The page is written to its file as the run goes, so a run over any
// number of sheets holds only a bounded part of it: every adjusted sheet gets a line in the list
// of the run, streamed in run order, while the details (table and picture) are kept only of the
// sheets with the biggest changes so far, at most kMostDetailed of them within kDetailBytes. What
// is kept of them is a sketch of the sheet and its changes, cheap to copy on the run's threads;
// their tables and pictures are made only at the end, for the sheets kept, and written biggest
// first after the contents list and the summary; the page shows those first although they come
// last in the file.
//
// What is capped, and said on the page: details for the kMostDetailed sheets with the biggest
// changes; a table shows at most kMostRows changes of a sheet; a picture at most 1500 elements of
// a diagram and 3000 of a sheet. A sheet whose change is too small to be detailed costs its line,
// and its details are not even made.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "report/file_written_beside.h"
#include "report/sheet_picture.h"
#include "run/adjusted_sheet_observer.h"

namespace tvx {

class FileSystem;

// What the pass of `letter` ("A" to "D") does, in words, for a sheet of that text line height.
std::string LetterWords(char letter, std::int32_t textLineHeight);

// The changes as an HTML table (pass, diagram from 1, position from 0, kind, text 1, each field
// old → new, the items a text assembly lost), at most `mostRows` of them.
std::string ChangesTable(const std::vector<ElementChange>& changes, std::size_t mostRows);

class HtmlReport final : public AdjustedSheetObserver {
 public:
  static constexpr std::size_t kMostDetailed = 50;
  static constexpr std::size_t kDetailBytes = 24u << 20;
  static constexpr std::size_t kMostRows = 300;

  struct RunInfo {
    std::string What;  // the command as the user gave it, such as "to-a /home/x/Sheets"
    bool DryRun = false;
    bool ToA = true;  // only a run to format A adjusts anything
  };

  // Creates the hidden file beside `path` and writes the page's head; raises IoError.
  HtmlReport(FileSystem& files, const std::string& path, RunInfo info);

  std::function<void()> OnAdjusted(const AdjustedSheet& sheet) override;
  RecordingLimits Limits(const Sheet& sheet) const override;

  // Writes the contents list and `summary` (lines of text), then renames the page into its place.
  // Raises IoError, also for a write that failed during the run.
  void Finish(const std::vector<std::string>& summary);

  std::int64_t Sheets() const { return sheets_; }

 private:
  // How big a sheet's change is: its changed elements, then its pixels of change.
  using Size = std::uint64_t;
  struct Section {
    std::int64_t Elements = 0;  // changed elements
    std::int64_t Moved = 0;     // pixels of change, summed over the fields
    Size Key = 0;
    std::int64_t Number = 0;  // in run order, from 1
    std::string Path;
    std::string Letters;
    std::uint64_t Picture = 0;  // numbers the picture's ids
    // What the details are made of when the page is finished: the sheet's sketch and changes. A
    // sheet too large to sketch has its details made at once, as HTML.
    std::optional<SheetSketch> Sketch;
    std::vector<OldGeometry> Before;
    std::vector<ElementChange> Rows;  // the changes the table shows
    std::size_t ChangeCount = 0;
    std::int32_t TextLineHeight = 0;
    std::string Detail;
    std::size_t Bytes = 0;  // held for the details; 0 when not made
  };
  // Whether `a` changed more than `b`: a bigger size, then earlier in the run.
  static bool Bigger(const Section& a, const Section& b);
  struct SmallestOnTop {
    bool operator()(const std::shared_ptr<Section>& a, const std::shared_ptr<Section>& b) const {
      return Bigger(*a, *b);
    }
  };
  void Write(std::string_view text);
  void Show(const std::shared_ptr<Section>& section);
  void Evict();
  // The letters in words, the picture (drawn by `draw`) and the table of a section.
  static std::string Details(const Section& s, const std::vector<ElementChange>& rows,
                             std::size_t changes,
                             const std::function<void(PictureOptions, const TextSink&)>& draw);
  // Makes the details of the sketched sections, on several threads.
  static void MakeDetails(const std::vector<Section*>& sections);

  FileWrittenBeside file_;
  RunInfo info_;
  std::optional<int> failed_;  // the first write that failed: its code
  // Run order: written by the run's feeding thread only.
  std::int64_t sheets_ = 0;
  std::priority_queue<std::shared_ptr<Section>, std::vector<std::shared_ptr<Section>>,
                      SmallestOnTop>
      biggest_;
  std::size_t detailBytes_ = 0;
  // The biggest size a sheet has been left out with: a sheet no bigger can never be detailed, so
  // the run's threads do not make its details. It only grows.
  std::atomic<Size> floor_{0};
  bool anyLeftOut_ = false;
  std::atomic<std::uint64_t> pictures_{0};  // numbers the pictures' ids, on any thread
};

}  // namespace tvx
