// The data progress line: bar, rows, rate and time left, and its fitting to
// the terminal's width.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::cli {
namespace {

TEST(DataProgressLine, ShowsRowsRateAndTimeLeft) {
  struct Case {
    const char* name;
    std::uint64_t done, total;
    double seconds;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a quarter after 5 s", 25000, 100000, 5.0,
       "Data `orders` [#####---------------] 25,000/100,000 rows, 5,000 rows/s, 0:15 left"},
      {"done", 100000, 100000, 10.0,
       "Data `orders` [####################] 100,000/100,000 rows, 10,000 rows/s, 0:00 left"},
      {"nothing yet", 0, 100000, 0.0, "Data `orders` [--------------------] 0/100,000 rows, 0 rows/s"},
      {"total unknown", 1234, 0, 2.0, "Data `orders` 1,234 rows, 617 rows/s"},
      {"estimate exceeded", 150, 100, 1.0, "Data `orders` 150 rows, 150 rows/s"},
      {"hours left", 1, 10000, 1.0, "Data `orders` [--------------------] 1/10,000 rows, 1 rows/s, 2:46:39 left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DataProgressLine("orders", c.done, c.total, c.seconds, 200), c.expected);
  }
}

TEST(FitToWidth, CutsOnACharacterBoundary) {
  EXPECT_EQ(FitToWidth("abcdef", 4), "abcd");
  EXPECT_EQ(FitToWidth("ab", 4), "ab");
  EXPECT_EQ(FitToWidth("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(FitToWidth("a\xF0\x9F\x98\x80z", 2), "a\xF0\x9F\x98\x80");
}

TEST(GroupedNumber, GroupsOfThree) {
  EXPECT_EQ(GroupedNumber(0), "0");
  EXPECT_EQ(GroupedNumber(999), "999");
  EXPECT_EQ(GroupedNumber(1000), "1,000");
  EXPECT_EQ(GroupedNumber(1234567), "1,234,567");
}

}  // namespace
}  // namespace qm::cli

namespace qm::cli {
namespace {

TEST(ExecutionProgressLine, ShowsTheEntryAndForManyStatementsTheRate) {
  struct Case {
    const char* name;
    ExecutionProgress progress;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one statement: the entry only", {3, 10, "orders", 1, 1, 0.5, false}, "Executing 3/10 `orders`"},
      {"rows of a data entry", {2, 2, "orders", 1000, 4000, 2.0, true},
       "Executing 2/2 `orders`: [#####---------------] 1,000/4,000 rows, 500 rows/s, 0:06 left"},
      {"statements of another entry", {1, 1, "t", 1, 4, 0.0, false},
       "Executing 1/1 `t`: [#####---------------] 1/4 statements, 0 statements/s"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(ExecutionProgressLine(k.progress, 200), k.expected);
  }
}

}  // namespace
}  // namespace qm::cli
