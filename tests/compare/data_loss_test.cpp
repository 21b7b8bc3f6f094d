// What the script would destroy, counted on the real destination: each kind
// of destructive statement on a small pair of databases, the estimate taken
// when a count runs past its time limit, and a count the server refuses.
#include "compare/data_loss.h"

#include <gtest/gtest.h>

#include "compare_fixture.h"
#include "support/text_helpers.h"

namespace qm {
namespace {

using test::ContainsText;

// Every loss of every entry as "text" (estimated ones with " [estimate]").
std::vector<std::string> LossTexts(const ScriptList& scripts) {
  std::vector<std::string> texts;
  for (const ScriptItem& item : scripts) {
    for (const DataLoss& loss : item.Losses) {
      texts.push_back(item.ObjectName + ": " + loss.Text + (loss.Estimated ? " [estimate]" : "") +
                      (loss.Destroys ? "" : " [keeps]"));
    }
  }
  return texts;
}

struct LossCase {
  const char* name;
  std::vector<std::string> source;
  std::vector<std::string> destination;
  std::vector<std::string> expected;
};

class DataLossCounts : public testing::TestWithParam<LossCase> {};

TEST_P(DataLossCounts, CountsWhatTheStatementsWouldDestroy) {
  const LossCase& c = GetParam();
  test::DatabasePair pair;
  ASSERT_TRUE(pair.source && pair.destination);
  pair.Source(c.source);
  pair.Destination(c.destination);
  test::Outcome o = test::RunSchemaComparison(pair.source.get(), pair.destination.get());
  ASSERT_TRUE(o.status.ok()) << o.status.message();
  ASSERT_FALSE(o.scripts.empty());
  CountDataLoss(pair.destination.get(), o.scripts);
  EXPECT_EQ(LossTexts(o.scripts), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DataLossCounts,
    testing::Values(
        LossCase{"DroppedTable",
                 {"CREATE TABLE keep (id int)"},
                 {"CREATE TABLE keep (id int)", "CREATE TABLE newsletter_signups (email varchar(80))",
                  "INSERT INTO newsletter_signups VALUES ('a@x'), ('b@x'), ('c@x')"},
                 {"newsletter_signups: destroys 3 rows of `newsletter_signups`"}},
        LossCase{"DroppedColumnCountsNonNullValues",
                 {"CREATE TABLE orders (id int)"},
                 {"CREATE TABLE orders (id int, legacy_ref varchar(20))",
                  "INSERT INTO orders VALUES (1, 'r1'), (2, 'r2'), (3, 'r3'), (4, NULL)"},
                 {"orders: loses 3 non-NULL values of `orders`.`legacy_ref`"}},
        LossCase{"RenameByPositionKeepsTheValues",
                 {"CREATE TABLE contacts (id int, phone varchar(20))"},
                 {"CREATE TABLE contacts (id int, fax varchar(20))", "INSERT INTO contacts VALUES (1, '555')"},
                 {"contacts: keeps the values of `fax` under the name `phone` [keeps]"}},
        LossCase{"ShorterVarchar",
                 {"CREATE TABLE t (c varchar(5))"},
                 {"CREATE TABLE t (c varchar(20))", "INSERT INTO t VALUES ('short'), ('a longer text'), ('twelve chars'), (NULL)"},
                 {"t: changes 2 values of `t`.`c` (they do not fit varchar(5) as they are)"}},
        LossCase{"NarrowerInteger",
                 {"CREATE TABLE t (n tinyint(4))"},
                 {"CREATE TABLE t (n int(11))", "INSERT INTO t VALUES (1), (300), (-5), (-129)"},
                 {"t: changes 2 values of `t`.`n` (they do not fit tinyint(4) as they are)"}},
        LossCase{"WiderIntegerLosesNothing",
                 {"CREATE TABLE t (n bigint(20))"},
                 {"CREATE TABLE t (n int(11))", "INSERT INTO t VALUES (2147483647), (-2147483648)"},
                 {}},
        LossCase{"FewerEnumMembers",
                 {"CREATE TABLE t (e enum('a','b'))"},
                 {"CREATE TABLE t (e enum('a','b','c'))", "INSERT INTO t VALUES ('a'), ('c'), ('c'), (NULL)"},
                 {"t: changes 2 values of `t`.`e` (they do not fit enum('a','b') as they are)"}},
        LossCase{"FewerSetMembers",
                 {"CREATE TABLE t (s set('x','y'))"},
                 {"CREATE TABLE t (s set('x','y','z'))", "INSERT INTO t VALUES ('x,z'), ('y'), ('z'), ('')"},
                 {"t: changes 2 values of `t`.`s` (they do not fit set('x','y') as they are)"}},
        LossCase{"SmallerDecimal",
                 {"CREATE TABLE t (d decimal(5,1))"},
                 {"CREATE TABLE t (d decimal(10,2))", "INSERT INTO t VALUES (1.20), (1.25), (123456.00)"},
                 {"t: changes 2 values of `t`.`d` (they do not fit decimal(5,1) as they are)"}},
        LossCase{"CharacterSetThatCannotHoldEveryValue",
                 {"CREATE TABLE t (c varchar(10) CHARACTER SET latin1)"},
                 {"CREATE TABLE t (c varchar(10) CHARACTER SET utf8mb4)",
                  "INSERT INTO t VALUES ('plain'), ('caf\xC3\xA9'), ('\xF0\x9F\x98\x80')"},
                 {"t: changes 1 value of `t`.`c` (they do not fit varchar(10) as they are)"}},
        LossCase{"NotNullOverNulls",
                 {"CREATE TABLE t (c varchar(10) NOT NULL)"},
                 {"CREATE TABLE t (c varchar(10))", "INSERT INTO t VALUES ('a'), (NULL), (NULL)"},
                 {"t: changes 2 values of `t`.`c` (they do not fit varchar(10) as they are)"}},
        LossCase{"DroppedViewAndRoutine",
                 {"CREATE TABLE t (id int)"},
                 {"CREATE TABLE t (id int)", "CREATE VIEW v AS SELECT id FROM t", "CREATE PROCEDURE p() SELECT 1"},
                 {"p: destroys the definition of procedure `p`", "v: destroys the definition of view `v`"}}),
    [](const testing::TestParamInfo<LossCase>& info) { return info.param.name; });

TEST(DataLoss, DeleteCountsTheRowsItsConditionMatches) {
  test::DatabasePair pair;
  ASSERT_TRUE(pair.destination);
  pair.Destination({"CREATE TABLE t (id int PRIMARY KEY)", "INSERT INTO t VALUES (1), (2), (3), (4)"});
  // Row entries name the destination database, as their INSERTs do.
  ScriptList scripts = {ScriptItem{"t",
                                   std::string("DELETE FROM `t` WHERE `id` IN (1, 2);") + std::string(StatementSeparator) +
                                       "DELETE FROM `" + pair.destination_db.name() + "`.`t` WHERE `id` = 4;",
                                   EntryKind::Rows}};
  CountDataLoss(pair.destination.get(), scripts);
  ASSERT_EQ(scripts[0].Losses.size(), 2u);
  EXPECT_EQ(scripts[0].Losses[0].Statement, 0u);
  EXPECT_EQ(scripts[0].Losses[0].Text, "deletes 2 rows of `t`");
  EXPECT_EQ(scripts[0].Losses[1].Statement, 1u);
  EXPECT_EQ(scripts[0].Losses[1].Text, "deletes 1 row of `" + pair.destination_db.name() + "`.`t`");
  EXPECT_TRUE(DestroysAtLeast(scripts, 2));
  EXPECT_FALSE(DestroysAtLeast(scripts, 3));
}

// A row of a sync entry deleted only to be inserted again further down, so
// that unique values can move between rows, is a note: it destroys nothing.
TEST(DataLoss, AReplacedRowIsANoteNotALoss) {
  test::DatabasePair pair;
  ASSERT_TRUE(pair.destination);
  pair.Destination({"CREATE TABLE t (id int PRIMARY KEY, u char(1) UNIQUE)", "INSERT INTO t VALUES (1, 'a'), (2, 'b')"});
  const std::string t = "`" + pair.destination_db.name() + "`.`t`";
  ScriptList scripts = {ScriptItem{"t",
                                   "DELETE `replaced` FROM " + t + " AS `replaced` WHERE `id` <=> 1;" +
                                       std::string(StatementSeparator) + "UPDATE " + t +
                                       " SET `u`='a' WHERE `id` <=> 2;" + std::string(StatementSeparator) +
                                       "INSERT INTO " + t + " VALUES('1','b');",
                                   EntryKind::Rows}};
  CountDataLoss(pair.destination.get(), scripts);
  EXPECT_EQ(LossTexts(scripts),
            (std::vector<std::string>{"t: replaces a row of " + t +
                                      ": it is inserted again below with the source's values, so that unique values "
                                      "can move between rows [keeps]"}));
  EXPECT_FALSE(DestroysAtLeast(scripts, 1));
}

// The DELETEs a row comparison writes each remove the one row it read there
// and named by its key: counted as one row each without asking the server
// (the table here has no rows left to count, and no index to find them by).
TEST(DataLoss, ARowEntrysDeleteByKeyIsOneRowUncounted) {
  test::DatabasePair pair;
  ASSERT_TRUE(pair.destination);
  pair.Destination({"CREATE TABLE t (k varchar(5), v int)"});
  const std::string t = "`" + pair.destination_db.name() + "`.`t`";
  ScriptList scripts = {
      ScriptItem{"t",
                 "DELETE FROM " + t + " WHERE `k` <=> 'a';" + std::string(StatementSeparator) + "DELETE FROM " + t +
                     " WHERE `k` <=> 'b' AND MD5(CONCAT_WS(',',IFNULL(HEX(CAST(`v` AS CHAR)),'N'))) = 'x' LIMIT 1;",
                 EntryKind::Rows},
      // Any other DELETE is counted.
      ScriptItem{"t", "DELETE FROM " + t + " WHERE `k` = 'a';", EntryKind::Rows}};
  CountDataLoss(pair.destination.get(), scripts);
  EXPECT_EQ(LossTexts(scripts),
            (std::vector<std::string>{"t: deletes 1 row of " + t, "t: deletes 1 row of " + t}));
  EXPECT_TRUE(DestroysAtLeast(scripts, 1));
  EXPECT_FALSE(DestroysAtLeast(scripts, 2));
}

// The history of a system-versioned table goes with DROP SYSTEM VERSIONING:
// the rows that are no longer current are counted.
TEST(DataLoss, DroppedVersioningCountsTheHistory) {
  test::DatabasePair pair;
  ASSERT_TRUE(pair.destination);
  pair.Destination({"CREATE TABLE v (id int PRIMARY KEY, n int) WITH SYSTEM VERSIONING",
                    "INSERT INTO v VALUES (1, 0), (2, 0)", "UPDATE v SET n = 1 WHERE id = 1",
                    "UPDATE v SET n = 2 WHERE id = 1", "DELETE FROM v WHERE id = 2"});
  ScriptList scripts = {
      ScriptItem{"v", "ALTER TABLE `v` \r\n   DROP SYSTEM VERSIONING;", EntryKind::Table, EntryAction::Alter}};
  CountDataLoss(pair.destination.get(), scripts);
  ASSERT_EQ(scripts[0].Losses.size(), 1u);
  EXPECT_EQ(scripts[0].Losses[0].Text, "destroys 3 historical rows of `v`");
}

// A table large enough that a count cannot finish within a microsecond: the
// server's estimate stands in, marked so.
TEST(DataLoss, ACountPastTheTimeLimitGivesTheServersEstimate) {
  test::DatabasePair pair;
  ASSERT_TRUE(pair.destination);
  pair.Destination({"CREATE TABLE big (id int PRIMARY KEY, pad varchar(100)) ENGINE=InnoDB",
                    "INSERT INTO big SELECT seq, REPEAT('x', 100) FROM seq_1_to_300000", "ANALYZE TABLE big"});
  // A condition the server tests row by row, so the limit is checked while
  // the count runs, and whose test of each row waits a millisecond: however
  // fast or loaded the machine, the count cannot end before the limit does
  // (the server wakes a SLEEP it cuts short).
  ScriptList scripts = {
      ScriptItem{"big", "DELETE FROM `big` WHERE SLEEP(0.001) = 0 AND (`pad` LIKE '%y%' OR `id` > 0);", EntryKind::Rows}};
  DataLossOptions options;
  options.time_limit_seconds = 0.000001;
  CountDataLoss(pair.destination.get(), scripts, options);
  ASSERT_EQ(scripts[0].Losses.size(), 1u);
  const DataLoss& loss = scripts[0].Losses[0];
  EXPECT_TRUE(loss.Estimated) << loss.Text;
  EXPECT_GT(loss.Count, 100000);
  EXPECT_TRUE(DestroysAtLeast(scripts, loss.Count + 1)) << "an estimate refuses whatever it says";
  // The session's own limit is back for whatever runs next.
  EXPECT_EQ(test::QueryRows(pair.destination.get(), "SELECT @@SESSION.max_statement_time = 0"),
            (std::vector<std::vector<std::optional<std::string>>>{{std::string("1")}}));
  EXPECT_TRUE(ContainsText(loss.Text, "deletes about "));
  EXPECT_TRUE(
      ContainsText(loss.Text, "(the server's estimate of the table's rows: counting took longer than 1e-06 s)"));

  // Past the limit for all the counts, the rest take the estimate too.
  options.time_limit_seconds = 5;
  options.total_time_limit_seconds = 0;
  CountDataLoss(pair.destination.get(), scripts, options);
  ASSERT_EQ(scripts[0].Losses.size(), 1u);
  EXPECT_TRUE(scripts[0].Losses[0].Estimated);
  EXPECT_TRUE(ContainsText(scripts[0].Losses[0].Text, "the counts took longer than their limit in all"));

  // Asked for the estimate alone, no count runs at all.
  options.estimate_only = true;
  CountDataLoss(pair.destination.get(), scripts, options);
  ASSERT_EQ(scripts[0].Losses.size(), 1u);
  EXPECT_TRUE(scripts[0].Losses[0].Estimated);
  EXPECT_TRUE(ContainsText(scripts[0].Losses[0].Text, "not counted"));
}

// A count the server refuses is an unknown loss, never "nothing lost"; the
// counts asked beside it in the same round trip are still made, one by one.
TEST(DataLoss, ARefusedCountIsAnUnknownLoss) {
  test::DatabasePair pair;
  ASSERT_TRUE(pair.destination);
  pair.Destination({"CREATE TABLE kept (id int)", "INSERT INTO kept VALUES (1), (2)"});
  ScriptList scripts = {ScriptItem{"gone", "DROP TABLE IF EXISTS `gone`;", EntryKind::Table, EntryAction::Drop},
                        ScriptItem{"kept", "DROP TABLE IF EXISTS `kept`;", EntryKind::Table, EntryAction::Drop}};
  CountDataLoss(pair.destination.get(), scripts);
  ASSERT_EQ(scripts[1].Losses.size(), 1u);
  EXPECT_EQ(scripts[1].Losses[0].Text, "destroys 2 rows of `kept`");
  ASSERT_EQ(scripts[0].Losses.size(), 1u);
  EXPECT_EQ(scripts[0].Losses[0].Count, -1);
  EXPECT_NE(scripts[0].Losses[0].Text.find("destroys an unknown number of rows of `gone` (the count failed: "),
            std::string::npos)
      << scripts[0].Losses[0].Text;
  EXPECT_TRUE(DestroysAtLeast(scripts, 1000000));
}

}  // namespace
}  // namespace qm
