// The statements of the key-range checksums against the real server: the
// condition for a set of ranges selects exactly their rows in each of its
// forms (a few ranges listed, narrow ranges of numbers listed number by
// number, many ranges read from the first to the last and looked up among
// the bounds), and the checksum statement counts and sums each row in its own
// range, for whole-number keys (INTERVAL) and others (CASE). The descent's
// plan follows the share of differing rows.
#include "data/range_checksum.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "data/key_condition.h"
#include "data/key_plan.h"
#include "data/table_columns.h"
#include "data_test_support.h"

namespace qm::test {
namespace {

using Bounds = std::vector<std::pair<std::optional<std::string>, std::string>>;

std::vector<KeyRange> RangesOf(const Bounds& bounds) {
  std::vector<KeyRange> ranges;
  for (const auto& [lower, upper] : bounds) {
    ranges.push_back({lower ? std::optional<std::vector<std::string>>({*lower}) : std::nullopt, {upper}});
  }
  return ranges;
}

// The rows of `ranges` as the plain condition, one range after another.
std::string PlainCondition(const std::string& key, const std::vector<KeyRange>& ranges) {
  std::string text;
  for (const KeyRange& r : ranges) {
    text += text.empty() ? "(" : " OR (";
    if (r.lower) text += KeyComparison({key}, *r.lower, KeyOrder::After) + " AND ";
    text += KeyComparison({key}, r.upper, KeyOrder::AtOrBefore) + ")";
  }
  return text;
}

class RangeChecksum : public SourceAndDestination {
 protected:
  void SetUp() override {
    SourceAndDestination::SetUp();
    // Whole numbers with gaps and negatives; text keys under a case- and
    // accent-insensitive collation.
    source_db.ExecAll({"CREATE TABLE n (k BIGINT PRIMARY KEY, v VARCHAR(10) NULL)",
                       "INSERT INTO n SELECT CAST(seq AS SIGNED) * 3 - 200, IF(seq % 5 = 0, NULL, CONCAT('v', seq)) "
                       "FROM seq_1_to_300",
                       "CREATE TABLE s (k VARCHAR(10) COLLATE utf8mb4_unicode_ci PRIMARY KEY, v INT)",
                       "INSERT INTO s SELECT CONCAT(CHAR(97 + seq % 26), LPAD(seq, 4, '0')), seq FROM seq_1_to_300"});
  }

  ChecksumSide Side(const std::string& table, bool numeric) const {
    ChecksumSide side;
    side.table = "`" + table + "`";
    side.key_expressions = {"`k`"};
    side.row_hash = RowHashExpression({"`k`"}, "IFNULL(CONCAT(LENGTH(`v`),':',`v`),'N')");
    side.numeric_key = numeric;
    return side;
  }
};

struct RangeCase {
  const char* name;
  const char* table;
  bool numeric;
  Bounds bounds;
};

std::vector<RangeCase> RangeCases() {
  // Narrow ranges of numbers (listed number by number), wide ones, a mix;
  // ranges of text, more than are listed as they are.
  Bounds narrow_numbers, wide_numbers, narrow_and_wide, texts;
  for (int i = 0; i < 40; ++i) {
    narrow_numbers.push_back({std::to_string(-200 + i * 22), std::to_string(-200 + i * 22 + 9 + i % 4)});
  }
  for (int i = 0; i < 20; ++i) wide_numbers.push_back({std::to_string(-200 + i * 75), std::to_string(-130 + i * 75)});
  for (int i = 0, at = -195; i < 25; ++i) {
    const int width = i % 4 == 0 ? 100 : 5;
    narrow_and_wide.push_back({std::to_string(at), std::to_string(at + width)});
    at += width + 7;
  }
  for (char letter = 'a'; letter < 'u'; ++letter) {
    const std::string l(1, letter);
    texts.push_back({"'" + l + "'", "'" + l + "0100'"});
    texts.push_back({"'" + l + "0150'", "'" + l + "0250'"});
  }
  return {
      {"one range", "n", true, {{"-50", "100"}}},
      {"from the start", "n", true, {{std::nullopt, "-150"}, {"10", "40"}}},
      {"ranges that touch", "n", true, {{"-100", "-40"}, {"-40", "20"}, {"20", "21"}}},
      {"many narrow ranges of numbers", "n", true, narrow_numbers},
      {"many wide ranges of numbers", "n", true, wide_numbers},
      {"narrow and wide ranges of numbers", "n", true, narrow_and_wide},
      {"many ranges from the start, without INTERVAL", "n", false,
       [&] {
         Bounds b = wide_numbers;
         b.front().first.reset();
         return b;
       }()},
      {"many ranges of text", "s", false, texts},
      {"ranges of text bounded by keys equal by the collation",
       "s",
       false,
       {{"'A0026'", "'B0027'"}, {"'É'", "'F0031'"}}},
  };
}

TEST_F(RangeChecksum, EachFormOfTheConditionSelectsTheRowsOfTheRanges) {
  for (const RangeCase& c : RangeCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<KeyRange> ranges = RangesOf(c.bounds);
    const std::string condition = RangesCondition(Side(c.table, c.numeric), ranges);
    const std::string from = std::string(" FROM `") + c.table + "` WHERE ";
    const Rows expected = SourceRows("SELECT k" + from + PlainCondition("`k`", ranges) + " ORDER BY k");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(SourceRows("SELECT k" + from + condition + " ORDER BY k"), expected) << condition;
  }
}

TEST_F(RangeChecksum, EachRowIsCountedAndSummedInItsOwnRange) {
  for (const RangeCase& c : RangeCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<KeyRange> ranges = RangesOf(c.bounds);
    const ChecksumSide side = Side(c.table, c.numeric);
    const std::string statement = ChecksumStatement(side, ranges);
    const Rows answer = SourceRows(statement);
    std::vector<FetchedRow> rows(answer.begin(), answer.end());
    std::vector<qm::RangeChecksum> sums;
    ASSERT_TRUE(ReadChecksums(rows, ranges.size(), sums)) << statement;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      SCOPED_TRACE("range " + std::to_string(i));
      const Rows one = SourceRows("SELECT COUNT(*), IFNULL(SUM(" + side.row_hash + "),0) FROM `" + c.table +
                                  "` WHERE " + PlainCondition("`k`", {ranges[i]}));
      ASSERT_EQ(one.size(), 1u);
      EXPECT_EQ(std::to_string(sums[i].rows), one[0][0].value_or(""));
      EXPECT_EQ(sums[i].sum, one[0][1].value_or(""));
    }
  }
}

TEST_F(RangeChecksum, RowsDifferingOnlyInNullEmptyOrTheTextNullHashApart) {
  source_db.ExecAll({"CREATE TABLE h (k INT PRIMARY KEY, v VARCHAR(5) NULL, b VARBINARY(4) NULL)",
                     "INSERT INTO h VALUES (1, NULL, NULL), (2, '', NULL), (3, 'NULL', NULL), (4, 'N', NULL),"
                     " (5, NULL, X''), (6, NULL, X'00'), (7, NULL, X'0000'), (8, '', ''), (9, ',', NULL)"});
  std::vector<TableColumn> columns;
  ASSERT_TRUE(ReadTableColumns(source.get(), source_db.name(), "h", columns).ok());
  // The same key for every row, so only the values tell the hashes apart.
  const std::string hash = RowHashExpression({"1"}, RowChecksumText(columns, {"k"}));
  const Rows hashes = SourceRows("SELECT COUNT(DISTINCT " + hash + ") FROM h");
  EXPECT_EQ(hashes, (Rows{{std::string("9")}}));
}

TEST(DescentPlan, FollowsTheShareOfDifferingRows) {
  DescentCosts costs;
  costs.row_bytes = 250;
  costs.key_bytes = 7;
  for (bool numeric : {true, false}) {
    SCOPED_TRACE(numeric ? "whole-number key" : "other key");
    costs.numeric_key = numeric;
    // Nothing found differing: one checksum for the whole chunk.
    EXPECT_EQ(PlanDescent(0, 10000, costs), std::vector<std::size_t>{10000});
    // Most rows differ: every row's hash is fetched at once.
    EXPECT_EQ(PlanDescent(0.5, 10000, costs), std::vector<std::size_t>{});
    // In between, finer ranges the more rows differ; every plan's levels
    // get finer and none is larger than the chunk.
    std::size_t previous = 10000;
    for (double rate : {1e-5, 1e-4, 1e-3, 1e-2}) {
      SCOPED_TRACE(rate);
      const std::vector<std::size_t> plan = PlanDescent(rate, 10000, costs);
      ASSERT_FALSE(plan.empty());
      EXPECT_LE(plan.front(), previous);
      EXPECT_TRUE(std::is_sorted(plan.rbegin(), plan.rend()));
      EXPECT_EQ(std::adjacent_find(plan.begin(), plan.end()), plan.end());
      previous = plan.front();
    }
    EXPECT_LT(previous, 10000u);
  }
  // A chunk of one key.
  costs.numeric_key = true;
  for (double rate : {0.0, 0.01, 0.5}) {
    for (std::size_t size : PlanDescent(rate, 1, costs)) EXPECT_EQ(size, 1u);
  }
}

}  // namespace
}  // namespace qm::test
