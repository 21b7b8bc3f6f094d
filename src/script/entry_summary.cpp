#include "script/entry_summary.h"

#include <map>

namespace qm {

std::string EntrySummaryText(const ScriptList& scripts) {
  if (scripts.empty()) return std::string(NoDifferencesText);
  // Ordered maps over the enums' values: the text never depends on the order
  // of the entries, and a kind or action added later still shows.
  std::map<int, std::map<int, size_t>> counts;
  size_t destroying = 0;
  for (const ScriptItem& item : scripts) {
    ++counts[static_cast<int>(item.Kind)][static_cast<int>(item.Action)];
    for (const DataLoss& loss : item.Losses) {
      if (loss.Destroys && (loss.Count != 0 || loss.Estimated)) ++destroying;
    }
  }
  std::string text = std::to_string(scripts.size()) + (scripts.size() == 1 ? " entry: " : " entries: ");
  bool first_kind = true;
  for (const auto& [kind, actions] : counts) {
    if (!first_kind) text += "; ";
    first_kind = false;
    text += EntryKindName(static_cast<EntryKind>(kind));
    bool first_action = true;
    for (const auto& [action, n] : actions) {
      text += first_action ? " " : ", ";
      first_action = false;
      text += std::to_string(n) + " " + std::string(EntryActionName(static_cast<EntryAction>(action)));
    }
  }
  if (destroying > 0) {
    text += "; " + std::to_string(destroying) + (destroying == 1 ? " statement destroys" : " statements destroy") +
            " data";
  }
  return text;
}

}  // namespace qm
