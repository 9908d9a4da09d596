#pragma once
// Who wants to see what the adjustment changed in each sheet of a run (a report, the window's
// pane). The run records the changes only when an observer is set, and tells it twice: once on
// the thread that works the sheet out, while the adjusted sheet is in memory, so that it can keep
// what it needs of it (bounded); then, in run order, once the sheet's lines are given, so that
// what it shows comes out as the protocol does, whatever the threads.

#include <functional>
#include <string>
#include <vector>

#include "adjust/adjustment_changes.h"
#include "sheet/sheet.h"

namespace tvx {

struct AdjustedSheet {
  const std::string& Path;                    // as the run names it
  const std::string& Letters;                 // the adjustment's letters, "A" to "ABCD"
  const Sheet& Adjusted;                      // the sheet after the adjustment
  const std::vector<ElementChange>& Changes;  // the first ones, as Limits asked
  const ChangeTally* Tally = nullptr;         // all of them counted
  // The old geometry of the elements that Limits named; null when it named none.
  const std::vector<OldGeometry>* Before = nullptr;
};

class AdjustedSheetObserver {
 public:
  virtual ~AdjustedSheetObserver() = default;
  // On the run's own thread, before it takes up any sheet.
  virtual void OnRunStart() {}
  // On any of the run's threads, several at once. Returns what to do in run order once the
  // sheet's lines are given (the sheet converted, or to be in a dry run); it must not raise. A
  // sheet the run then leaves alone or fails on never gets that call.
  virtual std::function<void()> OnAdjusted(const AdjustedSheet& sheet) = 0;
  // What to keep of the changes of `sheet`, as loaded, on the thread that adjusts it: all of them
  // unless the observer shows only some.
  virtual RecordingLimits Limits(const Sheet& sheet) const {
    (void)sheet;
    return {};
  }
  // Whether it still wants the sheets to come, on any of the run's threads: recording the changes
  // costs, and an observer that keeps only a run's first sheets (the window's pane) says no once
  // it has them, so that the rest of the run records nothing for it.
  virtual bool WantsMore() const { return true; }
};

}  // namespace tvx
