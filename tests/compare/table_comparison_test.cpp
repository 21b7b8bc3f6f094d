// The table comparison on pairs of schemas made on the test server: the
// entries it makes, byte for byte, and the progress rows it shows.
#include "compare/table_comparison.h"

#include <gtest/gtest.h>

#include "compare_fixture.h"

namespace qm {
namespace {

using test::Entry;

// An expected command "@create NAME" stands for the source's own CREATE
// TABLE text of NAME with ";".
struct Case {
  const char* name;
  // Created on both sides before the side's own statements, so that a parent table such as `p`
  // already exists when a foreign key refers to it.
  std::vector<std::string> both;
  // The wanted state. The statements run in list order against the source, and the expected
  // commands are those that would bring the destination to it.
  std::vector<std::string> source;
  // The state to be changed. A table named here and not in `source` or `both` is surplus and
  // expected to be dropped; names are compared with letter case, so `Orders` is surplus beside
  // `orders`.
  std::vector<std::string> destination;
  // The object's plain name and its command, in script order; an empty list means that no entry
  // may appear. The name is not quoted while the command is: c`d goes with DROP TABLE IF EXISTS
  // `c``d`. In a MODIFY, a text column that the source lists without a collation is expected with
  // the one looked up on the server, so varchar(50) to varchar(100) ends in COLLATE
  // utf8mb4_general_ci, while int to bigint gets none. The utf8mb4_bin column already names its
  // collation and must not get a second.
  std::vector<Entry> expected;
  // The default lets a case end after `expected`; the value goes to the DatabasePair constructor,
  // before any table is made.
  const char* options = "";  // of both databases
};

// The space before the line break belongs to the text, as the commands are compared byte for byte.
// Clauses follow on lines indented by three spaces, joined by a comma and \r\n, and the last one
// ends in a semicolon. This fits table `t` alone; commands for other tables are written out in
// full.
const std::string kAlter = "ALTER TABLE `t` \r\n";

// Columns pair by name first. Where both sides have equally many, a leftover destination column
// takes a leftover source column: an equal definition gives CHANGE, which keeps the stored values,
// and a different one gives DROP and ADD. With source (id, a, b) and destination (id, x, a), id
// and a pair by name, x and b are left, both int, so `x` is changed to `b` AFTER `a`. Where the
// source has more columns, the destination's odd one stays: (a, b, c) against (a, x) adds b and c
// and leaves x alone.
TEST(CompareTables, EntriesForSchemaPairs) {
  // Secondary keys are matched by name, so `k_same` over a on one side and b on the other gives no
  // clause; the primary key is compared by its columns and dropped before the new one is added. A
  // foreign key can appear twice, because InnoDB makes an index named after the constraint when no
  // other covers the column: `fk_new` gives both ADD KEY and ADD CONSTRAINT. MyISAM has no foreign
  // keys, so leaving InnoDB takes two statements, first the DROP FOREIGN KEY and then the ENGINE
  // change.
  const Case cases[] = {
      {"a table only in the source is created with its text, AUTO_INCREMENT counter included",
       {},
       {"CREATE TABLE fresh (id int NOT NULL AUTO_INCREMENT PRIMARY KEY) AUTO_INCREMENT=7"},
       {},
       {{"fresh", "@create fresh"}}},
      {"a table only in the destination is dropped",
       {},
       {},
       {"CREATE TABLE gone (id int)"},
       {{"gone", "DROP TABLE IF EXISTS `gone`;"}}},
      {"identical tables give nothing", {"CREATE TABLE same (id int PRIMARY KEY, v varchar(5))"}, {}, {}, {}},
      {"AUTO_INCREMENT, ROW_FORMAT and the comment fire no clause",
       {},
       {"CREATE TABLE t (id int NOT NULL AUTO_INCREMENT PRIMARY KEY) AUTO_INCREMENT=50 ROW_FORMAT=COMPACT "
        "COMMENT='new'"},
       {"CREATE TABLE t (id int NOT NULL AUTO_INCREMENT PRIMARY KEY) AUTO_INCREMENT=3 ROW_FORMAT=DYNAMIC "
        "COMMENT='old'"},
       {}},
      {"orders and Orders are different tables: create first, then drop",
       {},
       {"CREATE TABLE orders (id int)"},
       {"CREATE TABLE Orders (id int)"},
       {{"orders", "@create orders"}, {"Orders", "DROP TABLE IF EXISTS `Orders`;"}}},
      {"a name with a back-quote is quoted in DROP and ALTER",
       {},
       {"CREATE TABLE `a``b` (id int, v int)"},
       {"CREATE TABLE `a``b` (id int)", "CREATE TABLE `c``d` (id int)"},
       {{"c`d", "DROP TABLE IF EXISTS `c``d`;"},
        {"a`b", "ALTER TABLE `a``b` \r\n   ADD COLUMN `v` int(11) DEFAULT NULL AFTER `id`;"}}},
      {"a column added first: the statement ends in FIRST",
       {},
       {"CREATE TABLE t (a int, b int)"},
       {"CREATE TABLE t (b int)"},
       {{"t", kAlter + "   ADD COLUMN `a` int(11) DEFAULT NULL FIRST;"}}},
      {"columns added in the middle, adjacent, and at the end",
       {},
       {"CREATE TABLE t (a int, x int, y varchar(3), b int, z int NOT NULL)"},
       {"CREATE TABLE t (a int, b int)"},
       {{"t", kAlter +
                  "   ADD COLUMN `x` int(11) DEFAULT NULL AFTER `a`,\r\n"
                  "   ADD COLUMN `y` varchar(3) DEFAULT NULL AFTER `x`,\r\n"
                  "   ADD COLUMN `z` int(11) NOT NULL AFTER `b`;"}}},
      {"a column dropped from the source",
       {},
       {"CREATE TABLE t (a int, b int)"},
       {"CREATE TABLE t (a int, c int, b int)"},
       {{"t", kAlter + "   DROP COLUMN `c`;"}}},
      {"ADD mode adds the missing column and leaves the surplus one",
       {},
       {"CREATE TABLE t (a int, b int, c int)"},
       {"CREATE TABLE t (a int, x int)"},
       {{"t", kAlter +
                  "   ADD COLUMN `b` int(11) DEFAULT NULL AFTER `a`,\r\n"
                  "   ADD COLUMN `c` int(11) DEFAULT NULL AFTER `b`;"}}},
      {"int to bigint: no collations, one MODIFY",
       {},
       {"CREATE TABLE t (id int, n bigint)"},
       {"CREATE TABLE t (id int, n int)"},
       {{"t", kAlter + "   MODIFY `n` bigint(20) DEFAULT NULL;"}}},
      {"a longer varchar in the table's character set carries the fetched collation",
       {},
       {"CREATE TABLE t (id int, v varchar(100))"},
       {"CREATE TABLE t (id int, v varchar(50))"},
       {{"t", kAlter + "   MODIFY `v` varchar(100) DEFAULT NULL COLLATE utf8mb4_general_ci;"}}},
      {"a column whose name holds a back-quote has its collation looked up under its real name",
       {},
       {"CREATE TABLE t (id int, `a``b` varchar(20))"},
       {"CREATE TABLE t (id int, `a``b` varchar(10))"},
       {{"t", kAlter + "   MODIFY `a``b` varchar(20) DEFAULT NULL COLLATE utf8mb4_general_ci;"}}},
      {"a collation changed within one character set: exactly one MODIFY",
       {},
       {"CREATE TABLE t (v varchar(10) COLLATE utf8mb4_bin)"},
       {"CREATE TABLE t (v varchar(10))"},
       {{"t", kAlter + "   MODIFY `v` varchar(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT NULL;"}}},
      {"an explicit destination character set against the source table's default",
       {},
       {"CREATE TABLE t (v varchar(10)) DEFAULT CHARSET=latin1 COLLATE=latin1_general_ci"},
       {"CREATE TABLE t (v varchar(10) CHARACTER SET utf8mb4) DEFAULT CHARSET=latin1"},
       {{"t", kAlter +
                  "   MODIFY `v` varchar(10) DEFAULT NULL COLLATE latin1_general_ci,\r\n"
                  "   COLLATE=latin1_general_ci;"}}},
      {"a column renamed in place with its definition: CHANGE, ending in a space and ;",
       {},
       {"CREATE TABLE t (id int, fresh varchar(10) NOT NULL, z int)"},
       {"CREATE TABLE t (id int, stale varchar(10) NOT NULL, z int)"},
       {{"t", kAlter + "   CHANGE `stale` `fresh` varchar(10) NOT NULL ;"}}},
      {"a column replaced in place by another definition: DROP, then ADD after the one before",
       {},
       {"CREATE TABLE t (id int, fresh int)"},
       {"CREATE TABLE t (id int, stale varchar(5))"},
       {{"t", kAlter +
                  "   DROP COLUMN `stale`,\r\n"
                  "   ADD COLUMN `fresh` int(11) DEFAULT NULL AFTER `id`;"}}},
      {"a first column with another name pairs with the source column nothing took: renamed FIRST",
       {},
       {"CREATE TABLE t (fresh int, v int)"},
       {"CREATE TABLE t (stale int, v int)"},
       {{"t", kAlter + "   CHANGE `stale` `fresh` int(11) DEFAULT NULL FIRST ;"}}},
      {"a last column with another name after the last source column: renamed into the source's place",
       {},
       {"CREATE TABLE t (id int, a int, b int, c int)"},
       {"CREATE TABLE t (id int, a int, c int, x int)"},
       {{"t", kAlter + "   CHANGE `x` `b` int(11) DEFAULT NULL AFTER `a` ;"}}},
      {"a column after another unpaired one with another definition: dropped, the source one added in its place",
       {},
       {"CREATE TABLE t (id int, p int, q date)"},
       {"CREATE TABLE t (id int, x varchar(5), y int)"},
       {{"t", kAlter +
                  "   DROP COLUMN `x`,\r\n"
                  "   ADD COLUMN `p` int(11) DEFAULT NULL AFTER `id`,\r\n"
                  "   DROP COLUMN `y`,\r\n"
                  "   ADD COLUMN `q` date DEFAULT NULL AFTER `p`;"}}},
      {"the column after the previous one is taken by its namesake: pairing by elimination instead",
       {},
       {"CREATE TABLE t (id int, a int, b int)"},
       {"CREATE TABLE t (id int, x int, a int)"},
       {{"t", kAlter + "   CHANGE `x` `b` int(11) DEFAULT NULL AFTER `a` ;"}}},
      {"a primary key over other columns is dropped and added",
       {},
       {"CREATE TABLE t (a int NOT NULL, b int NOT NULL, PRIMARY KEY (a, b))"},
       {"CREATE TABLE t (a int NOT NULL, b int NOT NULL, PRIMARY KEY (a))"},
       {{"t", kAlter + "   DROP KEY `PRIMARY`,\r\n   ADD PRIMARY KEY (`a`,`b`);"}}},
      {"a destination without primary key gets only the ADD",
       {},
       {"CREATE TABLE t (a int NOT NULL, PRIMARY KEY (a))"},
       {"CREATE TABLE t (a int NOT NULL)"},
       {{"t", kAlter + "   ADD PRIMARY KEY (`a`);"}}},
      {"a source without primary key gives only the DROP",
       {},
       {"CREATE TABLE t (a int NOT NULL)"},
       {"CREATE TABLE t (a int NOT NULL, PRIMARY KEY (a))"},
       {{"t", kAlter + "   DROP KEY `PRIMARY`;"}}},
      {"keys added and dropped by name: plain, unique, foreign; a changed key of the same name stays",
       {"CREATE TABLE p (id int PRIMARY KEY)"},
       {"CREATE TABLE t (id int PRIMARY KEY, a int, b int, pid int, KEY k_same (a), KEY k_new (b),"
        " UNIQUE KEY u_new (b), CONSTRAINT fk_new FOREIGN KEY (pid) REFERENCES p (id))"},
       {"CREATE TABLE t (id int PRIMARY KEY, a int, b int, pid int, KEY k_same (b), KEY k_old (a),"
        " UNIQUE KEY u_old (a), CONSTRAINT fk_old FOREIGN KEY (pid) REFERENCES p (id))"},
       {{"t", kAlter +
                  "   ADD KEY `k_new` (`b`),\r\n"
                  "   ADD KEY `fk_new` (`pid`),\r\n"
                  "   DROP KEY `k_old`,\r\n"
                  "   DROP KEY `fk_old`,\r\n"
                  "   ADD UNIQUE KEY `u_new` (`b`),\r\n"
                  "   DROP KEY `u_old`,\r\n"
                  "   ADD CONSTRAINT `fk_new` FOREIGN KEY (`pid`) REFERENCES `p` (`id`),\r\n"
                  "   DROP FOREIGN KEY `fk_old`;"}}},
      {"a surplus CHECK constraint is dropped as a constraint, a new one added with its line",
       {},
       {"CREATE TABLE t (a int, b int, CONSTRAINT c_new CHECK (b > 0))"},
       {"CREATE TABLE t (a int, b int, CONSTRAINT `c old` CHECK (a > 0))"},
       {{"t", kAlter +
                  "   ADD CONSTRAINT `c_new` CHECK (`b` > 0),\r\n"
                  "   DROP CONSTRAINT `c old`;"}}},
      {"keys whose names hold a space are matched and dropped by their whole names",
       {},
       {"CREATE TABLE t (a int, b int, KEY `by a` (a))"},
       {"CREATE TABLE t (a int, b int, KEY `by a` (a), KEY `by b` (b), UNIQUE KEY `u b` (b))"},
       {{"t", kAlter + "   DROP KEY `by b`,\r\n   DROP KEY `u b`;"}}},
      {"columns whose names hold spaces and back-quotes are added whole, each after the one before",
       {},
       {"CREATE TABLE t (a int, `my col` int, ```x y`` z` varchar(5))"},
       {"CREATE TABLE t (a int)"},
       {{"t", kAlter +
                  "   ADD COLUMN `my col` int(11) DEFAULT NULL AFTER `a`,\r\n"
                  "   ADD COLUMN ```x y`` z` varchar(5) DEFAULT NULL AFTER `my col`;"}}},
      {"a column whose name holds a space is modified with the collation looked up under its whole name",
       {},
       {"CREATE TABLE t (id int, `my col` varchar(20))"},
       {"CREATE TABLE t (id int, `my col` varchar(10))"},
       {{"t", kAlter + "   MODIFY `my col` varchar(20) DEFAULT NULL COLLATE utf8mb4_general_ci;"}}},
      {"columns whose names hold spaces are renamed and dropped whole",
       {},
       {"CREATE TABLE t (id int, `new col` int, z int)", "CREATE TABLE u (id int)"},
       {"CREATE TABLE t (id int, `old col` int, z int)", "CREATE TABLE u (id int, `old ``col`` x` int)"},
       {{"t", kAlter + "   CHANGE `old col` `new col` int(11) DEFAULT NULL ;"},
        {"u", "ALTER TABLE `u` \r\n   DROP COLUMN `old ``col`` x`;"}}},
      {"ENGINE=, CHARSET= and a quote inside the table comment fire no clause",
       {},
       {"CREATE TABLE t (a int) COMMENT='moved from ENGINE=Aria, it''s CHARSET=latin1 now'"},
       {"CREATE TABLE t (a int)"},
       {}},
      {"the fetched collation follows the type where a generated expression or a CHECK ends the line",
       {},
       {"CREATE TABLE t (a varchar(10), g varchar(12) AS (concat(a, 'x')) VIRTUAL,"
        " e enum('x y','b)','c') CHECK (e <> 'c'))"},
       {"CREATE TABLE t (a varchar(10), g varchar(10) AS (concat(a, 'x')) VIRTUAL,"
        " e enum('x y','b)') CHECK (e <> 'c'))"},
       {{"t", kAlter +
                  "   MODIFY `g` varchar(12) COLLATE utf8mb4_general_ci GENERATED ALWAYS AS "
                  "(concat(`a`,'x')) VIRTUAL,\r\n"
                  "   MODIFY `e` enum('x y','b)','c') COLLATE utf8mb4_general_ci DEFAULT NULL "
                  "CHECK (`e` <> 'c');"}}},
      {"leaving InnoDB while dropping a foreign key: the engine follows in a statement of its own",
       {"CREATE TABLE p (id int PRIMARY KEY)"},
       {"CREATE TABLE t (id int PRIMARY KEY, pid int, KEY k (pid)) ENGINE=MyISAM"},
       {"CREATE TABLE t (id int PRIMARY KEY, pid int, KEY k (pid), CONSTRAINT fk FOREIGN KEY (pid) REFERENCES p (id))"},
       {{"t", kAlter + "   DROP FOREIGN KEY `fk`;" + std::string(StatementSeparator) + kAlter + "   ENGINE=MyISAM;"}}},
      {"an engine change alone",
       {},
       {"CREATE TABLE t (a int) ENGINE=MyISAM"},
       {"CREATE TABLE t (a int) ENGINE=InnoDB"},
       {{"t", kAlter + "   ENGINE=MyISAM;"}}},
      {"a character set change of a table without text columns",
       {},
       {"CREATE TABLE t (a int) DEFAULT CHARSET=latin1"},
       {"CREATE TABLE t (a int)"},
       {{"t", kAlter + "   CHARSET=latin1,\r\n   COLLATE=latin1_swedish_ci;"}}},
      {"clauses in order: columns, primary key, keys, options",
       {},
       {"CREATE TABLE t (a int NOT NULL, b int, c int, PRIMARY KEY (a), KEY kb (b)) ENGINE=Aria"},
       {"CREATE TABLE t (a int NOT NULL, b int) ENGINE=InnoDB"},
       {{"t", kAlter +
                  "   ADD COLUMN `c` int(11) DEFAULT NULL AFTER `b`,\r\n"
                  "   ADD PRIMARY KEY (`a`),\r\n"
                  "   ADD KEY `kb` (`b`),\r\n"
                  "   ENGINE=Aria;"}}},
      {"a new column whose name ends in a back-quote keeps it",
       {},
       {"CREATE TABLE t (a int, `x``` int)"},
       {"CREATE TABLE t (a int)"},
       {{"t", kAlter + "   ADD COLUMN `x``` int(11) DEFAULT NULL AFTER `a`;"}}},
      {"a column whose name has a back-quote before a space is named whole where it is dropped or followed",
       {},
       {"CREATE TABLE t (id int, `a`` b` int, n int)"},
       {"CREATE TABLE t (id int, `a`` b` int, o varchar(3))"},
       {{"t", kAlter +
                  "   DROP COLUMN `o`,\r\n"
                  "   ADD COLUMN `n` int(11) DEFAULT NULL AFTER `a`` b`;"}}},
      {"a surplus column whose name has a back-quote before a space is dropped by its whole name",
       {},
       {"CREATE TABLE t (id int)"},
       {"CREATE TABLE t (id int, `a`` b` int)"},
       {{"t", kAlter + "   DROP COLUMN `a`` b`;"}}},
      {"entries in order: new tables, surplus tables, changed tables",
       {},
       {"CREATE TABLE m (a int, b int)", "CREATE TABLE n1 (a int)", "CREATE TABLE n2 (a int)"},
       {"CREATE TABLE d1 (a int)", "CREATE TABLE m (a int)", "CREATE TABLE d2 (a int)"},
       {{"n1", "@create n1"},
        {"n2", "@create n2"},
        {"d1", "DROP TABLE IF EXISTS `d1`;"},
        {"d2", "DROP TABLE IF EXISTS `d2`;"},
        {"m", "ALTER TABLE `m` \r\n   ADD COLUMN `b` int(11) DEFAULT NULL AFTER `a`;"}}},
  };

  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A new pair for each case, since most cases make a table called `t` and would collide in
    // shared databases.
    test::DatabasePair pair(k.options);
    ASSERT_TRUE(pair.source && pair.destination);
    // This has to come first: the foreign keys in the next two calls refer to tables made here.
    pair.Both(k.both);
    pair.Source(k.source);
    pair.Destination(k.destination);

    // The cases are const, so the placeholders are replaced in a copy. That can happen no earlier
    // than here, because the text is read from tables that the calls above have just made.
    std::vector<Entry> expected = k.expected;
    for (auto& e : expected) {
      // Searching backwards from position 0 can match at the start alone, which makes this a
      // starts-with test; a command that merely contains the word is left as it is.
      if (e.second.rfind("@create ", 0) == 0) {
        // The prefix is 8 characters long, so "@create fresh" leaves "fresh". The text comes from
        // the source server, which keeps its default table options out of the expected values. It
        // also means that such a case cannot notice a detail missing from both texts;
        // NewTableTextKeepsTheAutoIncrementCounter therefore spells one out.
        e.second = test::ServerCreateText(pair.source.get(), e.second.substr(8), "TABLE");
      }
    }
    test::Outcome o = test::RunCompareTables(pair.source.get(), pair.destination.get());
    // Checked before the entries, so that a failed read is reported with its own message and not
    // as a puzzling difference between two lists.
    ASSERT_TRUE(o.status.ok()) << o.status.message();
    // The lists are compared element by element, so an extra, missing or swapped entry fails as
    // surely as a changed byte in a command.
    EXPECT_EQ(test::Entries(o.scripts), expected);
  }
}

// Here the expected text is a literal instead of "@create", so the counter is checked against a
// fixed value and not against what the same server returns. The table has no rows; the 7 comes
// from the table option alone and has to survive into the script, or the copy would start
// numbering at 1.
TEST(CompareTables, NewTableTextKeepsTheAutoIncrementCounter) {
  test::DatabasePair pair;
  ASSERT_TRUE(pair.source && pair.destination);
  pair.Source({"CREATE TABLE fresh (id int NOT NULL AUTO_INCREMENT PRIMARY KEY) AUTO_INCREMENT=7"});
  test::Outcome o = test::RunCompareTables(pair.source.get(), pair.destination.get());
  ASSERT_TRUE(o.status.ok()) << o.status.message();
  ASSERT_EQ(o.scripts.size(), 1u);
  // The server's own layout is kept, with plain \n between the lines, unlike the \r\n that the
  // comparison puts into its ALTER statements. The closing semicolon is an addition, as SHOW
  // CREATE TABLE returns none.
  EXPECT_EQ(o.scripts[0].CommandText,
            "CREATE TABLE `fresh` (\n"
            "  `id` int(11) NOT NULL AUTO_INCREMENT,\n"
            "  PRIMARY KEY (`id`)\n"
            ") ENGINE=InnoDB AUTO_INCREMENT=7 DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;");
}

// One surplus and one changed table give two rows, in the same order as the entries: the drop of
// `old` comes before the change of `t`, although `t` was created first.
TEST(CompareTables, AddsAProgressRowPerEntry) {
  test::DatabasePair pair;
  ASSERT_TRUE(pair.source && pair.destination);
  pair.Source({"CREATE TABLE t (a int, b int)"});
  pair.Destination({"CREATE TABLE t (a int)", "CREATE TABLE old (a int)"});
  test::Outcome o = test::RunCompareTables(pair.source.get(), pair.destination.get());
  ASSERT_TRUE(o.status.ok()) << o.status.message();
  // The recorded call is the word "add", the object's name, a line break and the full command, so
  // the row shows the same text that will be run. The vector stands in parentheses because the
  // preprocessor would otherwise take the commas inside its braces as separators between macro
  // arguments.
  EXPECT_EQ(o.view.calls, (std::vector<std::string>{
                              "add old\nDROP TABLE IF EXISTS `old`;",
                              "add t\nALTER TABLE `t` \r\n   ADD COLUMN `b` int(11) DEFAULT NULL AFTER `a`;",
                          }));
  // Fatal, because the two lines below index into the rows and would read past the end if one were
  // missing.
  ASSERT_EQ(o.view.rows.size(), 2u);
  // The comparison plans statements and does not run them, so a row has no result to show yet and
  // stays pending.
  EXPECT_EQ(o.view.rows[0].icon, RowIcon::Pending);
  EXPECT_EQ(o.view.rows[1].icon, RowIcon::Pending);
}

// The list belongs to the caller and may already hold entries from an earlier step. CompareTables
// has to add behind them and must not clear or reorder them.
TEST(CompareTables, AppendsAfterWhatTheListHeld) {
  test::DatabasePair pair;
  ASSERT_TRUE(pair.source && pair.destination);
  pair.Destination({"CREATE TABLE old (a int)"});
  // Name and command are enough here; the remaining fields of the item keep their defaults, and
  // the check below compares just these two.
  ScriptList scripts = {{"earlier", "SELECT 1;"}};
  test::RecordingResultView view;
  // Called directly and not through RunCompareTables, so that the test can pass in a list that is
  // already filled.
  Status s = CompareTables(pair.source.get(), pair.destination.get(), scripts, view);
  ASSERT_TRUE(s.ok()) << s.message();
  // The source is empty, so `old` is surplus and gives the one new entry, while "earlier" stays
  // first with its command unchanged.
  EXPECT_EQ(test::Entries(scripts),
            (std::vector<Entry>{{"earlier", "SELECT 1;"}, {"old", "DROP TABLE IF EXISTS `old`;"}}));
}

}  // namespace
}  // namespace qm
