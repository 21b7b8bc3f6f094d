// The order of UPDATEs that move unique values between rows: a row giving up
// a value comes before the row taking it, ties keep the given order, and a
// cycle is broken by replacing its first row.
#include "data/unique_moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qm {
namespace {

const std::optional<std::string> Null = std::nullopt;

// A row with one tuple per index, before and after its UPDATE.
UniqueMove Row(std::vector<std::optional<std::string>> before, std::vector<std::optional<std::string>> after) {
  return {std::move(before), std::move(after)};
}

struct OrderCase {
  const char* name;
  std::vector<UniqueMove> moves;
  std::vector<std::size_t> updates;
  std::vector<std::size_t> replaced;
  // The source's tuples are unique, so some order of the statements works.
  bool solvable = true;
};

std::vector<OrderCase> Cases() {
  std::vector<OrderCase> cases = {
      {"no values move: the given order", {Row({"a"}, {"x"}), Row({"b"}, {"y"}), Row({"c"}, {"z"})}, {0, 1, 2}, {}},
      {"a chain shifted up: each row takes the next one's value, so the last goes first",
       {Row({"a"}, {"b"}), Row({"b"}, {"c"}), Row({"c"}, {"d"})},
       {2, 1, 0},
       {}},
      {"a chain shifted down: the given order already works",
       {Row({"a"}, {"z"}), Row({"b"}, {"a"}), Row({"c"}, {"b"})},
       {0, 1, 2},
       {}},
      {"a swap: the first row is replaced", {Row({"a"}, {"b"}), Row({"b"}, {"a"})}, {1}, {0}},
      {"a cycle of three: the first row is replaced, the rest run as a chain",
       {Row({"a"}, {"b"}), Row({"b"}, {"c"}), Row({"c"}, {"a"})},
       {2, 1},
       {0}},
      {"two swaps: one row of each is replaced",
       {Row({"a"}, {"b"}), Row({"c"}, {"d"}), Row({"b"}, {"a"}), Row({"d"}, {"c"})},
       {2, 3},
       {0, 1}},
      {"two unique indexes: each index orders its own moves",
       {Row({"a", "m"}, {"b", "m"}), Row({"b", "n"}, {"y", "o"}), Row({"c", "o"}, {"c", "p"}),
        Row({"d", "q"}, {"e", "r"})},
       {2, 1, 0, 3},
       {}},
      {"a cycle across two indexes",
       {Row({"a", "o"}, {"b", "p"}), Row({"b", "n"}, {"c", "o"}), Row({"x", "y"}, {"x2", "y2"})},
       {1, 2},
       {0}},
      {"a row waiting for a cycle: the cycle's row is replaced, not the one waiting",
       {Row({"p", "s"}, {"p2", "t"}), Row({"a", "t"}, {"b", "t2"}), Row({"b", "u"}, {"a", "u"})},
       {0, 2},
       {1}},
      {"tuples holding NULL take and give up nothing",
       {Row({Null}, {Null}), Row({Null}, {Null}), Row({"a"}, {Null}), Row({Null}, {"a"})},
       {0, 1, 2, 3},
       {}},
      {"rows without a tuple for an index (not found there) stay in their place",
       {Row({}, {"a"}), Row({"b"}, {})},
       {0, 1},
       {}},
      {"a row keeping its value (equal by collation) gives nothing up; no order helps its taker",
       {Row({"A"}, {"A"}), Row({"b"}, {"A"})},
       {0, 1},
       {},
       false},
  };
  // A rotation of many rows: one cycle, one row replaced.
  OrderCase rotation{"a rotation of 500 rows", {}, {}, {0}};
  for (std::size_t i = 0; i < 500; ++i) {
    rotation.moves.push_back(Row({"v" + std::to_string(i)}, {"v" + std::to_string((i + 1) % 500)}));
  }
  for (std::size_t i = 499; i >= 1; --i) rotation.updates.push_back(i);
  cases.push_back(std::move(rotation));
  return cases;
}

// Runs the statements on a model of InnoDB's row-by-row unique check: the
// replaced rows' DELETEs, the UPDATEs in order, the replaced rows' INSERTs.
// The first statement taking a tuple some row holds, or "" when none does.
std::string FirstConflict(const std::vector<UniqueMove>& moves, const UniqueMoveOrder& order) {
  std::vector<std::multiset<std::string>> held;
  auto each = [&](const std::vector<std::optional<std::string>>& tuples, auto&& act) {
    for (std::size_t x = 0; x < tuples.size(); ++x) {
      if (held.size() <= x) held.resize(x + 1);
      if (tuples[x]) act(held[x], *tuples[x]);
    }
  };
  auto erase = [](std::multiset<std::string>& set, const std::string& t) { set.erase(set.find(t)); };
  std::string conflict;
  auto take = [&](std::size_t row, const char* what) {
    each(moves[row].after, [&](std::multiset<std::string>& set, const std::string& t) {
      if (set.count(t) > 0 && conflict.empty()) conflict = std::string(what) + " of row " + std::to_string(row);
      set.insert(t);
    });
  };
  for (const UniqueMove& m : moves) each(m.before, [](std::multiset<std::string>& set, const std::string& t) { set.insert(t); });
  for (std::size_t r : order.replaced) each(moves[r].before, erase);
  for (std::size_t r : order.updates) {
    each(moves[r].before, erase);
    take(r, "UPDATE");
  }
  for (std::size_t r : order.replaced) take(r, "INSERT");
  return conflict;
}

TEST(UniqueMoves, UpdatesAreOrderedSoEachValueIsFreeWhenTaken) {
  for (const OrderCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const UniqueMoveOrder order = OrderUniqueMoves(c.moves);
    EXPECT_EQ(order.updates, c.updates);
    EXPECT_EQ(order.replaced, c.replaced);
    std::vector<std::size_t> given;
    for (std::size_t i = 0; i < c.moves.size(); ++i) given.push_back(i);
    EXPECT_EQ(order.Unchanged(), order.updates == given && order.replaced.empty());
    if (c.solvable) {
      EXPECT_EQ(FirstConflict(c.moves, order), "");
    }
  }
}

// The model itself: the given order fails exactly where a row takes a value
// still held.
TEST(UniqueMoves, TheModelFindsTheConflictOfTheGivenOrder) {
  const std::vector<UniqueMove> chain = {Row({"a"}, {"b"}), Row({"b"}, {"c"})};
  UniqueMoveOrder given;
  given.updates = {0, 1};
  EXPECT_EQ(FirstConflict(chain, given), "UPDATE of row 0");
  EXPECT_EQ(FirstConflict(chain, OrderUniqueMoves(chain)), "");
}

}  // namespace
}  // namespace qm
