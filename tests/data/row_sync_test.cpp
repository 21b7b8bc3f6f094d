// The sync row mode against the real server: changed rows become UPDATEs,
// surplus rows DELETEs, missing rows INSERTs; keys holding NULL, keys that
// repeat, keys equal by their collation, columns in another order. Each
// script is applied through the engine's executor and through the `mariadb`
// client, and the next comparison then finds nothing.
#include <gtest/gtest.h>

#include "data/table_columns.h"
#include "data_test_support.h"
#include "db/quoting.h"

namespace qm::test {
namespace {

// The tests fill a table on both sides with rows that differ, let Compare write its statements
// into the fixture's scripts, and check their kinds or their exact text. The two tests driven by
// Cases, and the one on system-versioned tables, then run the statements on the destination, read
// both sides directly and compare once more. The fixture's scripts are shared by these steps, so
// they are cleared before the repeated comparison, whose result must be empty.
DataComparisonOptions SyncOptions(std::size_t chunk = 10000) {
  DataComparisonOptions options;
  options.chunk_keys = chunk;
  options.page_rows = 2;
  options.rows = RowMode::Sync;
  return options;
}

struct SyncCase {
  const char* name;
  std::string source_table;
  std::string destination_table;
  std::vector<std::string> source_rows;       // statements run on the source
  std::vector<std::string> destination_rows;  // and on the destination
  // The columns handed to Compare for matching rows. They need not be unique or indexed: the case
  // of a repeating key uses a table without any index.
  std::vector<std::string> key;
  // What must read the same on both sides afterwards.
  std::string check;
  // The statements' first words, in order ("DELETE", "UPDATE", "INSERT").
  std::vector<std::string> kinds;
};

// In the case of a repeating key, k = 1 has the values 1, 1, 2 on the source and 1, 3 on the
// destination: one 1 pairs off, 3 is deleted, and 1 and 2 are inserted. One of the two (2, 5) rows
// and (4, 0) go as well, and (3, 7) is added, which makes three DELETEs and three INSERTs.
std::vector<SyncCase> Cases() {
  // A check reads only what has to become equal. In the collation case 'abc' matches 'ABC' with
  // the same v, so no statement is written for it and the destination keeps its own spelling; the
  // query therefore selects v alone. The byte for byte case uses IS NULL and HEX, because NULL
  // against '' or X'00' against X'0000' must show up as a difference.
  return {
      {"changed values, byte for byte",
       "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10) NULL, b VARBINARY(4) NULL, g INT AS (id + 1) VIRTUAL)",
       "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10) NULL, b VARBINARY(4) NULL, g INT AS (id + 1) VIRTUAL)",
       {"INSERT INTO t (id, v, b) VALUES (1, NULL, X'00'), (2, '', X''), (3, 'NULL', NULL), (4, 'x', X'00'),"
        " (5, 'same', X'FF')"},
       {"INSERT INTO t (id, v, b) VALUES (1, '', X'00'), (2, NULL, X''), (3, 'NULL', X''), (4, 'X', X'0000'),"
        " (5, 'same', X'FF')"},
       {"id"},
       "SELECT id, v IS NULL, HEX(v), b IS NULL, HEX(b), g FROM t ORDER BY id",
       {"UPDATE", "UPDATE", "UPDATE", "UPDATE"}},
      {"surplus, changed and missing rows in that order",
       "CREATE TABLE t (id INT PRIMARY KEY, u INT NOT NULL, UNIQUE KEY (u))",
       "CREATE TABLE t (id INT PRIMARY KEY, u INT NOT NULL, UNIQUE KEY (u))",
       // The destination's row 9 holds the unique value the source's row 3
       // takes: it must be gone before row 3 is inserted.
       {"INSERT INTO t VALUES (1, 10), (2, 21), (3, 90)"},
       {"INSERT INTO t VALUES (1, 10), (2, 20), (9, 90), (10, 100)"},
       {"id"},
       "SELECT id, u FROM t ORDER BY id",
       {"DELETE", "DELETE", "UPDATE", "INSERT"}},
      {"keys holding NULL",
       "CREATE TABLE t (a INT NULL, b VARCHAR(3) NULL, v INT, UNIQUE KEY (a, b))",
       "CREATE TABLE t (a INT NULL, b VARCHAR(3) NULL, v INT, UNIQUE KEY (a, b))",
       {"INSERT INTO t VALUES (NULL, 'x', 1), (1, NULL, 2), (NULL, NULL, 3), (2, 'y', 4)"},
       {"INSERT INTO t VALUES (NULL, 'x', 9), (1, NULL, 2), (NULL, 'z', 4), (NULL, NULL, 3), (NULL, NULL, 3),"
        " (2, 'y', 4)"},
       {"a", "b"},
       "SELECT a, b, v FROM t ORDER BY a, b, v",
       {"DELETE", "DELETE", "UPDATE"}},
      {"a key that repeats: rows as multisets",
       "CREATE TABLE t (k INT, v INT)",
       "CREATE TABLE t (k INT, v INT)",
       {"INSERT INTO t VALUES (1, 1), (1, 1), (1, 2), (2, 5), (3, 7)"},
       {"INSERT INTO t VALUES (1, 1), (1, 3), (2, 5), (2, 5), (4, 0)"},
       {"k"},
       "SELECT k, v FROM t ORDER BY k, v",
       {"DELETE", "DELETE", "DELETE", "INSERT", "INSERT", "INSERT"}},
      {"keys equal by their collation: case, accents, trailing spaces",
       "CREATE TABLE t (k VARCHAR(10) COLLATE utf8mb4_unicode_ci PRIMARY KEY, v INT)",
       "CREATE TABLE t (k VARCHAR(10) COLLATE utf8mb4_unicode_ci PRIMARY KEY, v INT)",
       {"INSERT INTO t VALUES ('abc', 1), (_utf8mb4 X'C3A974C3A9', 2), ('x', 3)"},
       {"INSERT INTO t VALUES ('ABC', 1), ('ete ', 5), ('y', 0)"},
       {"k"},
       "SELECT v FROM t ORDER BY v",
       {"DELETE", "UPDATE", "INSERT"}},
      {"a destination collation that calls rows equal which the source tells apart",
       "CREATE TABLE t (k VARCHAR(5) COLLATE utf8mb4_bin, v INT, KEY (k))",
       "CREATE TABLE t (k VARCHAR(5) COLLATE utf8mb4_general_ci, v INT, KEY (k))",
       // Under the destination's collation 'B' is 'b' and 'A' is 'a': the
       // DELETE and the UPDATEs must touch the row they name and no other.
       {"INSERT INTO t VALUES ('a', 1), ('A', 6), ('b', 2)"},
       {"INSERT INTO t VALUES ('a', 1), ('A', 5), ('B', 9), ('b', 3)"},
       {"k"},
       "SELECT HEX(k), v FROM t ORDER BY 1, 2",
       {"DELETE", "UPDATE", "UPDATE"}},
      {"columns in another order",
       "CREATE TABLE t (id INT PRIMARY KEY, a INT, b INT)",
       "CREATE TABLE t (id INT PRIMARY KEY, b INT, a INT)",
       {"INSERT INTO t VALUES (1, 5, 10), (2, 6, 20), (3, 7, 30)"},
       {"INSERT INTO t (id, a, b) VALUES (1, 5, 10), (2, 60, 20)"},
       {"id"},
       "SELECT id, a, b FROM t ORDER BY id",
       {"UPDATE", "INSERT"}},
  };
}

// Without a space find returns npos, and substr then yields the whole statement.
std::string FirstWord(const std::string& statement) { return statement.substr(0, statement.find(' ')); }

class RowSync : public SourceAndDestination {
 protected:
  // Runs before every pass, because each case uses the table name t and the script of the previous
  // pass has already changed the destination.
  void Prepare(const SyncCase& c) {
    PrepareTable(c.source_table, c.destination_table, c.source_rows, c.destination_rows);
  }
};

TEST_F(RowSync, CasesAppliedThroughTheExecutorLeaveNothingToDo) {
  for (const SyncCase& c : Cases()) {
    // One key per chunk and all keys in one chunk must give the same order of statements. In the
    // case with surplus ids 9 and 10, both DELETEs still precede the UPDATE of id 2 when every key
    // has its own chunk, so the order holds for the whole table and not just within a chunk.
    for (std::size_t chunk : {1u, 10000u}) {
      SCOPED_TRACE(std::string(c.name) + ", chunk of " + std::to_string(chunk));
      Prepare(c);
      Status status = Compare({{"t", c.key}}, SyncOptions(chunk));
      ASSERT_TRUE(status.ok()) << status.message();
      ASSERT_EQ(scripts.size(), 1u);
      std::vector<std::string> kinds;
      for (const auto& s : StatementsOf(scripts[0].CommandText)) kinds.push_back(FirstWord(s));
      EXPECT_EQ(kinds, c.kinds) << scripts[0].CommandText;
      EXPECT_EQ(Execute(), "");
      // The tables are read directly too, since a comparison that overlooked a difference would
      // also find nothing the second time.
      EXPECT_EQ(DestinationRows(c.check), SourceRows(c.check));
      scripts.clear();
      ASSERT_TRUE(Compare({{"t", c.key}}, SyncOptions(chunk)).ok());
      EXPECT_TRUE(scripts.empty()) << (scripts.empty() ? "" : scripts[0].CommandText);
    }
  }
}

TEST_F(RowSync, CasesAppliedThroughTheMariadbClientLeaveNothingToDo) {
  for (const SyncCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Prepare(c);
    Status status = Compare({{"t", c.key}}, SyncOptions());
    ASSERT_TRUE(status.ok()) << status.message();
    ASSERT_EQ(scripts.size(), 1u);
    // NO_AUTO_VALUE_ON_ZERO keeps an inserted 0 as 0 in an AUTO_INCREMENT column instead of
    // drawing the next number. CONCAT adds it to the modes the session already has; a plain
    // assignment would switch those off.
    std::string script = "SET NAMES utf8mb4;\nSET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO');\n";
    // CommandText puts the byte 0x1D between statements, which the client does not know as a
    // separator. The split statements keep their semicolons, so joining them by newlines is
    // enough.
    for (const auto& statement : StatementsOf(scripts[0].CommandText)) script += statement + "\n";
    std::string output;
    EXPECT_EQ(RunMariadbClient("--database=" + destination_db.name(), script, &output), 0) << output;
    EXPECT_EQ(DestinationRows(c.check), SourceRows(c.check));
    scripts.clear();
    ASSERT_TRUE(Compare({{"t", c.key}}, SyncOptions()).ok());
    EXPECT_TRUE(scripts.empty());
  }
}

// Id 1 is equal and gets no statement, id 3 exists only on the destination, id 2 differs and id 4
// is missing there. The operator <=> also matches NULL with NULL, where = would find no row, so
// one form of condition serves nullable keys as well.
TEST_F(RowSync, TheStatementsNameTheDestinationRowByItsKey) {
  const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(5))";
  source_db.ExecAll({table, "INSERT INTO t VALUES (1, 'a'), (2, 'it''s'), (4, 'd')"});
  destination_db.ExecAll({table, "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')"});
  ASSERT_TRUE(Compare({{"t", {"id"}}}, SyncOptions()).ok());
  ASSERT_EQ(scripts.size(), 1u);
  const std::string t = db::BackQuoted(destination_db.name()) + ".`t`";
  // The separator 0x1D stands between statements and not after the last one. The quote in it's
  // appears as the byte 27 inside the hex literal, so the text needs no escaping.
  EXPECT_EQ(scripts[0].CommandText, "DELETE FROM " + t + " WHERE `id` <=> 3;\r\n\x1d" +           //
                                        "UPDATE " + t + " SET `v`=_utf8mb4 X'69742773' WHERE `id` <=> 2;\r\n\x1d" +  //
                                        "INSERT INTO " + t + " VALUES('4','d');\r\n");
}

TEST_F(RowSync, MissingModeLeavesChangedAndSurplusRowsAlone) {
  const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(5))";
  source_db.ExecAll({table, "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (4, 'd')"});
  destination_db.ExecAll({table, "INSERT INTO t VALUES (1, 'a'), (2, 'x'), (3, 'c')"});
  // Called without options, so the outcome also pins down the default row mode: only id 4 is
  // written, while the changed id 2 and the surplus id 3 get no statement.
  ASSERT_TRUE(Compare({{"t", {"id"}}}).ok());
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(StatementsOf(scripts[0].CommandText),
            (std::vector<std::string>{"INSERT INTO " + db::BackQuoted(destination_db.name()) + ".`t` VALUES('4','d');"}));
}

// A system-versioned table's primary key holds row_end; its current rows are
// compared by the rest of the key, in both modes, and the other tables of the
// selection are compared as well.
TEST_F(RowSync, SystemVersionedTablesAreComparedByTheirCurrentRows) {
  // The first form leaves the period columns implicit, the second declares them as rs and re, so
  // that they are ordinary visible columns of the table.
  for (const char* versioned :
       {"CREATE TABLE sv (id INT PRIMARY KEY, v VARCHAR(5)) WITH SYSTEM VERSIONING",
        "CREATE TABLE sv (id INT PRIMARY KEY, v VARCHAR(5), rs TIMESTAMP(6) GENERATED ALWAYS AS ROW START,"
        " re TIMESTAMP(6) GENERATED ALWAYS AS ROW END, PERIOD FOR SYSTEM_TIME(rs, re)) WITH SYSTEM VERSIONING"}) {
    SCOPED_TRACE(versioned);
    for (TestDatabase* db : {&source_db, &destination_db}) {
      db->Exec("DROP TABLE IF EXISTS sv");
      db->Exec("DROP TABLE IF EXISTS plain");
      db->ExecAll({versioned, "CREATE TABLE plain (id INT PRIMARY KEY)"});
    }
    // The UPDATE leaves the old version of row 2 behind as history, as the DELETE on the
    // destination does with row 9. Were history compared, id 9 would count as surplus and add a
    // DELETE.
    source_db.ExecAll({"INSERT INTO sv (id, v) VALUES (1, 'a'), (2, 'b'), (3, 'c')", "UPDATE sv SET v = 'B' WHERE id = 2",
                       "INSERT INTO plain VALUES (1)"});
    destination_db.ExecAll({"INSERT INTO sv (id, v) VALUES (1, 'a'), (2, 'x'), (9, 'z')", "DELETE FROM sv WHERE id = 9"});
    DataTableSelection selection;
    ASSERT_TRUE(ApplyAllPrimaryColumns(source.get(), selection));
    ASSERT_EQ(selection.size(), 2u);
    // Sync has to come last: Execute runs after the loop on the scripts of the final pass. Those
    // of the missing mode would leave row 2 at 'x', and the closing comparison would find it.
    for (RowMode mode : {RowMode::Missing, RowMode::Sync}) {
      SCOPED_TRACE(mode == RowMode::Sync ? "sync" : "missing");
      scripts.clear();
      DataComparisonOptions options;
      options.rows = mode;
      Status status = Compare(selection, options);
      ASSERT_TRUE(status.ok()) << status.message();
      ASSERT_EQ(scripts.size(), 2u);
      EXPECT_EQ(scripts[0].ObjectName, "plain");
      EXPECT_EQ(scripts[1].ObjectName, "sv");
      // The current rows differ in id 2, which is changed, and id 3, which is missing: an UPDATE
      // and an INSERT in sync mode, the INSERT alone in missing mode.
      EXPECT_EQ(StatementsOf(scripts[1].CommandText).size(), mode == RowMode::Sync ? 2u : 1u);
    }
    EXPECT_EQ(Execute(), "");
    scripts.clear();
    DataComparisonOptions options;
    options.rows = RowMode::Sync;
    ASSERT_TRUE(Compare(selection, options).ok());
    EXPECT_TRUE(scripts.empty());
    // A plain SELECT on a system-versioned table returns current rows only, so the differing
    // histories do not disturb the check.
    EXPECT_EQ(DestinationRows("SELECT id, v FROM sv ORDER BY id"), SourceRows("SELECT id, v FROM sv ORDER BY id"));
  }
}

}  // namespace
}  // namespace qm::test
