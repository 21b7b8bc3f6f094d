#include "data/row_match.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

namespace qm {

RowActions MatchRows(const std::vector<MatchedRow>& source, const std::vector<MatchedRow>& destination,
                     RowMode mode) {
  // Groups of equal keys in the order they first appear (the source's rows,
  // then the destination's), so the statements come out in a fixed order; the
  // hash table only finds a key's group.
  struct Group {
    std::vector<std::size_t> from, to;
  };
  std::vector<Group> groups;
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(source.size() + destination.size());
  auto group_of = [&](const std::string& key) -> Group& {
    auto [at, added] = index.emplace(key, groups.size());
    if (added) groups.emplace_back();
    return groups[at->second];
  };
  for (std::size_t i = 0; i < source.size(); ++i) group_of(source[i].key).from.push_back(i);
  for (std::size_t i = 0; i < destination.size(); ++i) group_of(destination[i].key).to.push_back(i);

  RowActions actions;
  for (const Group& g : groups) {
    const auto& from = g.from;
    const auto& to = g.to;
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
    std::multimap<std::string_view, std::size_t> unmatched;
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
