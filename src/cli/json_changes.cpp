/*
 * Renders the changes of adjusted sheets as JSON text and splices each array into the record of
 * its sheet. JsonChanges::OnAdjusted builds the array at once but only returns a step that queues
 * it. WithChanges later takes the front of that queue, so the steps have to run in the same order
 * as the records arrive. BothObservers passes one sheet to two observers and merges what they want
 * recorded.
 */
#include "cli/json_changes.h"

#include <algorithm>
#include <memory>

#include "cli/json_protocol.h"
#include "run/protocol_file.h"

namespace tvx {

namespace {

// JsonString must get UTF-8 only, so the sheet's CP1251 texts are converted before they are
// quoted.
std::string Text(const std::string& cp1251) {
  return JsonString(Cp1251ToUtf8(cp1251));
}

}  // namespace

std::string JsonChangesArray(const std::vector<ElementChange>& changes) {
  std::string json = "[";
  for (const ElementChange& c : changes) {
    // The size is 1 while only the opening bracket is there, so the first object gets no comma.
    if (json.size() > 1)
      json += ',';
    json += "{\"pass\":\"" + std::string(1, c.Pass) +
            "\",\"diagram\":" + std::to_string(c.Diagram) +
            ",\"position\":" + std::to_string(c.Position) + ",\"kind\":" + std::to_string(c.Kind) +
            ",\"kind_name\":" + JsonString(KindName(c.Kind)) + ",\"text1\":" + Text(c.FirstText) +
            ",\"fields\":[";
    for (std::size_t i = 0; i < c.Fields.size(); ++i) {
      const FieldChange& f = c.Fields[i];
      json += std::string(i > 0 ? "," : "") + "{\"field\":\"" + FieldName(f.Field) + "\",";
      // Text7 is the one field whose values are quoted as strings; every other field gives plain
      // numbers.
      if (f.Field == ChangedField::Text7)
        json += "\"old\":" + Text(f.OldText) + ",\"new\":" + Text(f.NewText) + "}";
      else
        json += "\"old\":" + std::to_string(f.Old) + ",\"new\":" + std::to_string(f.New) + "}";
    }
    json += "]";
    // The "removed" key is left out when nothing was removed, so a reader must not count on it.
    if (!c.RemovedItems.empty()) {
      json += ",\"removed\":[";
      for (std::size_t i = 0; i < c.RemovedItems.size(); ++i)
        json.append(i > 0 ? "," : "").append(Text(c.RemovedItems[i]));
      json += "]";
    }
    json += "}";
  }
  return json + "]";
}

std::function<void()> JsonChanges::OnAdjusted(const AdjustedSheet& sheet) {
  auto array = std::make_shared<std::string>(JsonChangesArray(sheet.Changes));
  // The array sits behind a shared pointer, so copying the returned function does not copy the
  // text. The step moves the text out and may therefore run only once; it also holds `this`, so
  // this object must outlive it.
  return [this, array] { waiting_.push_back(std::move(*array)); };
}

// Only records of adjusted sheets may come here: any other record would take the front array and
// shift all later ones by one sheet. With nothing waiting, or a record that does not end in "}",
// the record comes back as it was and the queue is untouched.
std::string JsonChanges::WithChanges(std::string record) {
  if (waiting_.empty() || record.empty() || record.back() != '}') {
    return record;
  }
  // The closing brace is taken off and put back after the new key: {"type":"file"} with an empty
  // array becomes {"type":"file","changes":[]}.
  record.pop_back();
  record += ",\"changes\":" + waiting_.front() + "}";
  waiting_.pop_front();
  return record;
}

RecordingLimits BothObservers::Limits(const Sheet& sheet) const {
  // As much as either keeps.
  RecordingLimits first = first_.Limits(sheet);
  RecordingLimits second = second_.Limits(sheet);
  first.MostKept = std::max(first.MostKept, second.MostKept);
  // An unset GeometryOf in one observer leaves the other's choice as it is. With both set, an
  // element counts as soon as either asks for it.
  if (!first.GeometryOf) {
    first.GeometryOf = std::move(second.GeometryOf);
  } else if (second.GeometryOf) {
    first.GeometryOf = [a = std::move(first.GeometryOf), b = std::move(second.GeometryOf)](
                           const Element& e) { return a(e) || b(e); };
  }
  return first;
}

// Both observers see the sheet now, while the steps they return run later, the first one's before
// the second's. Either may return an empty function, which is skipped because calling it would
// throw.
std::function<void()> BothObservers::OnAdjusted(const AdjustedSheet& sheet) {
  std::function<void()> first = first_.OnAdjusted(sheet);
  std::function<void()> second = second_.OnAdjusted(sheet);
  return [first = std::move(first), second = std::move(second)] {
    if (first)
      first();
    if (second)
      second();
  };
}

}  // namespace tvx
