// Matching the rows of a key range by normalised key and digest: which rows
// are inserted, updated and deleted in each mode, keys that repeat included.
#include "data/row_match.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// A table of cases feeds MatchRows two lists of rows and a mode, and the returned actions are
// compared with the expected ones. Rows go by their index: insert holds source indices, update
// pairs a source index with a destination index, and remove holds a destination index with its
// by_digest flag. The lists are compared as ordered vectors, so the order of the actions counts
// too.
struct Expected {
  std::vector<std::size_t> insert;
  std::vector<std::pair<std::size_t, std::size_t>> update;
  std::vector<std::pair<std::size_t, bool>> remove;
};

TEST(RowMatch, ActionsPerMode) {
  struct Case {
    const char* name;
    std::vector<MatchedRow> source;
    std::vector<MatchedRow> destination;
    RowMode mode;
    // With source digests a, b and destination digests b, a, a under one key, both source rows
    // find an equal digest and destination row 2 is left over: {2, true}. The flag is true where
    // the key repeats, since the key alone would not single out a row.
    Expected expected;
  } cases[] = {
      {"equal rows", {{"1", "a"}}, {{"1", "a"}}, RowMode::Sync, {}},
      {"changed row", {{"1", "a"}}, {{"1", "b"}}, RowMode::Sync, {{}, {{0, 0}}, {}}},
      {"changed row, missing mode", {{"1", "a"}}, {{"1", "b"}}, RowMode::Missing, {}},
      {"missing row in both modes", {{"1", "a"}, {"2", "b"}}, {{"1", "a"}}, RowMode::Missing, {{1}, {}, {}}},
      {"surplus row", {{"1", "a"}}, {{"1", "a"}, {"2", "b"}}, RowMode::Sync, {{}, {}, {{1, false}}}},
      {"surplus row, missing mode", {}, {{"2", "b"}}, RowMode::Missing, {}},
      {"repeated key: one row more in the destination",
       {{"1", "a"}, {"1", "b"}},
       {{"1", "b"}, {"1", "a"}, {"1", "a"}},
       RowMode::Sync,
       {{}, {}, {{2, true}}}},
      {"repeated key: rows differ, never paired",
       {{"1", "a"}, {"1", "c"}},
       {{"1", "a"}, {"1", "b"}},
       RowMode::Sync,
       {{1}, {}, {{1, true}}}},
      {"repeated key only in the destination", {}, {{"1", "a"}, {"1", "a"}}, RowMode::Sync,
       {{}, {}, {{0, true}, {1, true}}}},
      {"repeated key, missing mode: present is present", {{"1", "a"}, {"1", "c"}}, {{"1", "b"}}, RowMode::Missing,
       {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    RowActions actions = MatchRows(k.source, k.destination, k.mode);
    EXPECT_EQ(actions.insert, k.expected.insert);
    std::vector<std::pair<std::size_t, std::size_t>> update;
    for (const auto& u : actions.update) update.emplace_back(u.source, u.destination);
    EXPECT_EQ(update, k.expected.update);
    std::vector<std::pair<std::size_t, bool>> remove;
    for (const auto& d : actions.remove) remove.emplace_back(d.destination, d.by_digest);
    EXPECT_EQ(remove, k.expected.remove);
  }
}

}  // namespace
}  // namespace qm
