#include "data/row_match.h"

#include <algorithm>
#include <map>

namespace qm {

RowActions MatchRows(const std::vector<MatchedRow>& source, const std::vector<MatchedRow>& destination,
                     RowMode mode) {
  // Ordered containers: the statements come out in key order whatever the
  // order of the rows read.
  std::map<std::string, std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> groups;
  for (std::size_t i = 0; i < source.size(); ++i) groups[source[i].key].first.push_back(i);
  for (std::size_t i = 0; i < destination.size(); ++i) groups[destination[i].key].second.push_back(i);

  RowActions actions;
  for (const auto& [key, sides] : groups) {
    const auto& [from, to] = sides;
    if (to.empty()) {
      actions.insert.insert(actions.insert.end(), from.begin(), from.end());
      continue;
    }
    if (mode == RowMode::Missing) continue;
    if (from.size() == 1 && to.size() == 1) {
      if (source[from[0]].digest != destination[to[0]].digest) actions.update.push_back({from[0], to[0]});
      continue;
    }
    if (from.empty() && to.size() == 1) {
      actions.remove.push_back({to[0], false});
      continue;
    }
    // A repeated key: whole rows as multisets. Each destination row without
    // an equal source row left goes; each source row without one comes.
    std::multimap<std::string, std::size_t> unmatched;
    for (std::size_t s : from) unmatched.emplace(source[s].digest, s);
    for (std::size_t d : to) {
      auto found = unmatched.find(destination[d].digest);
      if (found != unmatched.end()) {
        unmatched.erase(found);
      } else {
        actions.remove.push_back({d, true});
      }
    }
    std::vector<std::size_t> rest;
    for (const auto& [digest, s] : unmatched) rest.push_back(s);
    std::sort(rest.begin(), rest.end());
    actions.insert.insert(actions.insert.end(), rest.begin(), rest.end());
  }
  std::sort(actions.insert.begin(), actions.insert.end());
  return actions;
}

}  // namespace qm
