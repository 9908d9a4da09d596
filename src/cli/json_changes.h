#pragma once
// --json-changes: each adjusted sheet's JSON record carries what the adjustment changed, as
// "changes": [{"pass", "diagram", "position", "kind", "kind_name", "text1", "fields": [{"field",
// "old", "new"}], "removed": [...]}]; positions count from 0, texts are UTF-8.

#include <deque>
#include <string>
#include <vector>

#include "run/adjusted_sheet_observer.h"

namespace tvx {

// The changes as a JSON array.
std::string JsonChangesArray(const std::vector<ElementChange>& changes);

class JsonChanges final : public AdjustedSheetObserver {
 public:
  std::function<void()> OnAdjusted(const AdjustedSheet& sheet) override;
  // The record of a converted, adjusted sheet with its changes added. The run gives each sheet's
  // changes (OnAdjusted's step) before its lines, so they are taken in that order.
  std::string WithChanges(std::string record);

 private:
  std::deque<std::string> waiting_;  // run order: the feeding thread only
};

// Tells several observers, in the order given.
class BothObservers final : public AdjustedSheetObserver {
 public:
  BothObservers(AdjustedSheetObserver& first, AdjustedSheetObserver& second)
      : first_(first), second_(second) {}
  std::function<void()> OnAdjusted(const AdjustedSheet& sheet) override;
  bool WantsMore() const override { return first_.WantsMore() || second_.WantsMore(); }
  RecordingLimits Limits(const Sheet& sheet) const override;

 private:
  AdjustedSheetObserver& first_;
  AdjustedSheetObserver& second_;
};

}  // namespace tvx
