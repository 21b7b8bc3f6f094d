#include "data/unique_moves.h"

#include <algorithm>
#include <functional>
#include <map>
#include <queue>

namespace qm {

bool UniqueMoveOrder::Unchanged() const {
  if (!replaced.empty()) return false;
  for (std::size_t i = 0; i < updates.size(); ++i) {
    if (updates[i] != i) return false;
  }
  return true;
}

UniqueMoveOrder OrderUniqueMoves(const std::vector<UniqueMove>& moves) {
  const std::size_t n = moves.size();
  std::size_t indexes = 0;
  for (const UniqueMove& m : moves) indexes = std::max({indexes, m.before.size(), m.after.size()});
  auto at = [](const std::vector<std::optional<std::string>>& tuples, std::size_t x) -> const std::optional<std::string>& {
    static const std::optional<std::string> none;
    return x < tuples.size() ? tuples[x] : none;
  };

  // An edge giver -> taker: the taker's UPDATE sets a tuple the giver holds
  // and gives up. A row keeping its tuple gives nothing up; no order helps a
  // row that takes it then.
  std::vector<std::vector<std::size_t>> successors(n);
  std::vector<std::vector<std::size_t>> predecessors(n);
  std::vector<std::size_t> waiting(n, 0);  // predecessors not yet written
  for (std::size_t x = 0; x < indexes; ++x) {
    std::map<std::string, std::vector<std::size_t>> givers;
    for (std::size_t r = 0; r < n; ++r) {
      const auto& before = at(moves[r].before, x);
      if (before && at(moves[r].after, x) != before) givers[*before].push_back(r);
    }
    if (givers.empty()) continue;
    for (std::size_t t = 0; t < n; ++t) {
      const auto& after = at(moves[t].after, x);
      if (!after || after == at(moves[t].before, x)) continue;
      auto found = givers.find(*after);
      if (found == givers.end()) continue;
      for (std::size_t g : found->second) {
        if (g == t) continue;
        successors[g].push_back(t);
        predecessors[t].push_back(g);
        ++waiting[t];
      }
    }
  }

  // Kahn's order, always taking the first ready row in the given order; with
  // `replaced` given, those rows are out from the start.
  auto kahn = [&](const std::vector<std::size_t>& out_from_start, UniqueMoveOrder& order) {
    std::vector<std::size_t> waits = waiting;
    std::vector<bool> done(n, false);
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    auto release = [&](std::size_t r) {
      done[r] = true;
      for (std::size_t s : successors[r]) {
        if (!done[s] && --waits[s] == 0) ready.push(s);
      }
    };
    std::size_t written = 0;
    for (std::size_t r : out_from_start) {
      if (!done[r]) {
        order.replaced.push_back(r);
        release(r);
        ++written;
      }
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (!done[r] && waits[r] == 0) ready.push(r);
    }
    std::size_t first_left = 0;
    std::vector<std::size_t> seen_at(n, n);  // a walk's step at which it met a row
    while (written < n) {
      if (!ready.empty()) {
        const std::size_t r = ready.top();
        ready.pop();
        if (done[r]) continue;
        order.updates.push_back(r);
        release(r);
        ++written;
        continue;
      }
      // Every row left waits for another row left, so walking back along what
      // they wait for meets a row twice: the rows between lie on a cycle. Its
      // first row in the given order is replaced, which frees its values.
      while (done[first_left]) ++first_left;
      std::vector<std::size_t> walk;
      std::size_t r = first_left;
      while (seen_at[r] == n) {
        seen_at[r] = walk.size();
        walk.push_back(r);
        for (std::size_t p : predecessors[r]) {
          if (!done[p]) {
            r = p;
            break;
          }
        }
      }
      std::size_t chosen = r;
      for (std::size_t i = seen_at[r]; i < walk.size(); ++i) chosen = std::min(chosen, walk[i]);
      for (std::size_t w : walk) seen_at[w] = n;
      order.replaced.push_back(chosen);
      release(chosen);
      ++written;
    }
  };
  // The rows that break the cycles, then the order of the others with those
  // rows out from the start: rows that wait for nothing are not moved ahead
  // of the rows a cycle held up.
  UniqueMoveOrder found;
  kahn({}, found);
  UniqueMoveOrder order;
  if (found.replaced.empty()) {
    order = std::move(found);
  } else {
    std::sort(found.replaced.begin(), found.replaced.end());
    kahn(found.replaced, order);
  }
  std::sort(order.replaced.begin(), order.replaced.end());
  return order;
}

}  // namespace qm
