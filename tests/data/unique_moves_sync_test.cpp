// Sync scripts whose UPDATEs move unique values between rows, against the
// real server: chains, swaps and rotations of a unique value, composite and
// prefix unique keys, values equal by the column's collation, the primary key
// moving when rows are compared by another key. Each script is run through
// the engine's executor on every way of reading a table (rows by chunks, the
// key-range descent, the sorted merge of a key without an index) and through
// the `mariadb` client; the next comparison then finds nothing.
#include <gtest/gtest.h>

#include "data_test_support.h"
#include "db/quoting.h"
#include "support/text_helpers.h"

namespace qm::test {
namespace {

struct MoveCase {
  const char* name;
  // The table's columns and keys; `{key}` stands for the compared key's own
  // index, which the sorted merge's tables go without.
  std::string table;
  std::string key_index;
  std::vector<std::string> source_rows;
  std::vector<std::string> destination_rows;
  std::string key;
  std::string check;  // what must read the same on both sides afterwards
  std::vector<std::string> kinds;  // the statements' first words, in order
};

const char* const kFiller = "INSERT INTO t (id, u, v) SELECT seq, CONCAT('f', seq), seq FROM seq_100_to_140";

std::vector<MoveCase> Cases() {
  const std::string plain = "id INT NOT NULL, u VARCHAR(10) NOT NULL, v INT, UNIQUE KEY (u)";
  const std::string check = "SELECT id, HEX(u), v FROM t ORDER BY id";
  return {
      {"a swap of two rows' values", plain, ", PRIMARY KEY (id)",
       {"INSERT INTO t VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3)", kFiller},
       {"INSERT INTO t VALUES (1, 'b', 1), (2, 'a', 2), (3, 'c', 3)", kFiller},
       "id", check, {"DELETE", "UPDATE", "INSERT"}},
      {"a chain: each row takes the next row's value", plain, ", PRIMARY KEY (id)",
       {"INSERT INTO t VALUES (1, 'b', 1), (2, 'c', 2), (3, 'd', 3)", kFiller},
       {"INSERT INTO t VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3)", kFiller},
       "id", check, {"UPDATE", "UPDATE", "UPDATE"}},
      {"a rotation of three, among surplus and missing rows", plain, ", PRIMARY KEY (id)",
       {"INSERT INTO t VALUES (1, 'b', 1), (2, 'c', 2), (3, 'a', 3), (5, 'e', 5)", kFiller},
       {"INSERT INTO t VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3), (4, 'e', 4)", kFiller},
       "id", check, {"DELETE", "DELETE", "UPDATE", "UPDATE", "INSERT", "INSERT"}},
      {"a composite unique key", "id INT NOT NULL, u VARCHAR(10) NOT NULL, w INT NOT NULL, v INT, UNIQUE KEY (u, w)",
       ", PRIMARY KEY (id)",
       {"INSERT INTO t VALUES (1, 'a', 2, 0), (2, 'a', 1, 0), (3, 'b', 1, 0)"},
       {"INSERT INTO t VALUES (1, 'a', 1, 0), (2, 'a', 2, 0), (3, 'b', 2, 0)"},
       "id", "SELECT id, u, w FROM t ORDER BY id", {"DELETE", "UPDATE", "UPDATE", "INSERT"}},
      {"two unique keys, each moving its own values",
       "id INT NOT NULL, u VARCHAR(10) NOT NULL, w INT NOT NULL, UNIQUE KEY (u), UNIQUE KEY (w)", ", PRIMARY KEY (id)",
       {"INSERT INTO t VALUES (1, 'b', 1), (2, 'z', 3), (3, 'q', 9)"},
       {"INSERT INTO t VALUES (1, 'a', 1), (2, 'b', 2), (3, 'q', 3)"},
       "id", "SELECT id, u, w FROM t ORDER BY id", {"UPDATE", "UPDATE", "UPDATE"}},
      {"values equal by the column's collation ('A' takes what 'a' gives up)",
       "id INT NOT NULL, u VARCHAR(10) COLLATE utf8mb4_general_ci NOT NULL, v INT, UNIQUE KEY (u)",
       ", PRIMARY KEY (id)",
       {"INSERT INTO t VALUES (1, 'A', 1), (2, 'b', 2)", kFiller},
       {"INSERT INTO t VALUES (1, 'b', 1), (2, 'a', 2)", kFiller},
       "id", check, {"DELETE", "UPDATE", "INSERT"}},
      {"a unique key on a prefix", "id INT NOT NULL, u VARCHAR(10) NOT NULL, v INT, UNIQUE KEY (u(2))",
       ", PRIMARY KEY (id)",
       {"INSERT INTO t VALUES (1, 'abX', 1), (2, 'cdY', 2)"},
       {"INSERT INTO t VALUES (1, 'cdZ', 1), (2, 'abW', 2)"},
       "id", check, {"DELETE", "UPDATE", "INSERT"}},
      {"tuples holding NULL conflict with nothing: key order",
       "id INT NOT NULL, u VARCHAR(10) NULL, w INT NULL, UNIQUE KEY (u, w)", ", PRIMARY KEY (id)",
       {"INSERT INTO t VALUES (1, 'a', NULL), (2, 'b', NULL)"},
       {"INSERT INTO t VALUES (1, 'b', NULL), (2, 'a', NULL)"},
       "id", "SELECT id, u, w FROM t ORDER BY id", {"UPDATE", "UPDATE"}},
      {"the primary key moves when rows are compared by another key",
       "code VARCHAR(5) NOT NULL, id INT NOT NULL, v INT, PRIMARY KEY (id)", ", UNIQUE KEY (code)",
       {"INSERT INTO t VALUES ('x', 1, 0), ('y', 2, 0), ('z', 3, 0)"},
       {"INSERT INTO t VALUES ('x', 2, 0), ('y', 1, 0), ('z', 3, 1)"},
       "code", "SELECT code, id, v FROM t ORDER BY code", {"DELETE", "UPDATE", "UPDATE", "INSERT"}},
  };
}

struct ReadPath {
  const char* name;
  DataComparisonOptions options;
  bool key_indexed;
};

std::vector<ReadPath> Paths() {
  std::vector<ReadPath> paths;
  DataComparisonOptions chunks;
  chunks.rows = RowMode::Sync;
  chunks.chunk_keys = 2;
  chunks.descent = std::vector<std::size_t>{};
  paths.push_back({"chunks of two keys, every row's hash", chunks, true});
  DataComparisonOptions descent;
  descent.rows = RowMode::Sync;
  descent.chunk_keys = 16;
  descent.descent = std::vector<std::size_t>{8, 2};
  paths.push_back({"key-range checksums", descent, true});
  DataComparisonOptions merge;
  merge.rows = RowMode::Sync;
  merge.chunk_keys = 2;  // the whole rows read by lists of two keys
  paths.push_back({"the sorted merge of a key without an index", merge, false});
  return paths;
}

class UniqueMovesSync : public SourceAndDestination {
 protected:
  void Prepare(const MoveCase& c, bool key_indexed) {
    for (TestDatabase* db : {&source_db, &destination_db}) {
      db->Exec("DROP TABLE IF EXISTS t");
      db->Exec("CREATE TABLE t (" + c.table + (key_indexed ? c.key_index : "") + ")");
    }
    for (const auto& s : c.source_rows) ExecOrFail(source.get(), s);
    for (const auto& s : c.destination_rows) ExecOrFail(destination.get(), s);
    scripts.clear();
  }
  std::vector<std::string> Kinds() {
    std::vector<std::string> kinds;
    for (const auto& s : StatementsOf(scripts.at(0).CommandText)) kinds.push_back(s.substr(0, s.find(' ')));
    return kinds;
  }
};

TEST_F(UniqueMovesSync, ScriptsRunThroughTheExecutorOnEveryReadPathAndLeaveNothingToDo) {
  for (const ReadPath& path : Paths()) {
    for (const MoveCase& c : Cases()) {
      SCOPED_TRACE(std::string(path.name) + ": " + c.name);
      Prepare(c, path.key_indexed);
      Status status = Compare({{"t", {c.key}}}, path.options);
      ASSERT_TRUE(status.ok()) << status.message();
      ASSERT_EQ(scripts.size(), 1u);
      EXPECT_EQ(Kinds(), c.kinds) << scripts[0].CommandText;
      EXPECT_EQ(Execute(), "") << scripts[0].CommandText;
      EXPECT_EQ(DestinationRows(c.check), SourceRows(c.check));
      scripts.clear();
      ASSERT_TRUE(Compare({{"t", {c.key}}}, path.options).ok());
      EXPECT_TRUE(scripts.empty()) << (scripts.empty() ? "" : scripts[0].CommandText);
    }
  }
}

TEST_F(UniqueMovesSync, ScriptsRunThroughTheMariadbClient) {
  DataComparisonOptions options;
  options.rows = RowMode::Sync;
  for (const MoveCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Prepare(c, true);
    ASSERT_TRUE(Compare({{"t", {c.key}}}, options).ok());
    ASSERT_EQ(scripts.size(), 1u);
    std::string script = "SET NAMES utf8mb4;\n";
    for (const auto& statement : StatementsOf(scripts[0].CommandText)) script += statement + "\n";
    std::string output;
    EXPECT_EQ(RunMariadbClient("--database=" + destination_db.name(), script, &output), 0) << output << script;
    EXPECT_EQ(DestinationRows(c.check), SourceRows(c.check));
  }
}

// The statements of a swap: the first row is deleted after the other
// DELETEs and inserted again before the other INSERTs, the second updated.
TEST_F(UniqueMovesSync, ACycleIsBrokenByReplacingItsFirstRow) {
  const MoveCase swap = Cases().at(0);
  Prepare(swap, true);
  ExecOrFail(destination.get(), "INSERT INTO t VALUES (7, 'surplus', 7)");
  ExecOrFail(source.get(), "INSERT INTO t VALUES (8, 'missing', 8)");
  DataComparisonOptions options;
  options.rows = RowMode::Sync;
  ASSERT_TRUE(Compare({{"t", {"id"}}}, options).ok());
  ASSERT_EQ(scripts.size(), 1u);
  const std::string t = db::BackQuoted(destination_db.name()) + ".`t`";
  EXPECT_EQ(StatementsOf(scripts[0].CommandText),
            (std::vector<std::string>{"DELETE FROM " + t + " WHERE `id` <=> 7;",
                                      "DELETE `replaced` FROM " + t + " AS `replaced` WHERE `id` <=> 1;",
                                      "UPDATE " + t + " SET `u`='b',`v`='2' WHERE `id` <=> 2;",
                                      "INSERT INTO " + t + " VALUES('1','a','1');",
                                      "INSERT INTO " + t + " VALUES('8','missing','8');"}));
}

// Without values that move, the statements are those of the rows in key
// order, whether or not the table has a unique key beyond the compared one.
TEST_F(UniqueMovesSync, WithoutMovesTheStatementsStayInKeyOrder) {
  const std::string t = db::BackQuoted(destination_db.name()) + ".`t`";
  const std::vector<std::string> key_order = {"UPDATE " + t + " SET `u`='b',`v`='1' WHERE `id` <=> 1;",
                                              "UPDATE " + t + " SET `u`='a',`v`='2' WHERE `id` <=> 2;"};
  struct Table {
    const char* name;
    std::string definition;
    std::string destination_rows;
  } tables[] = {
      {"no unique key beyond the compared key", "CREATE TABLE t (id INT PRIMARY KEY, u VARCHAR(10), v INT, KEY (u))",
       "INSERT INTO t VALUES (1, 'a', 1), (2, 'b', 2)"},
      {"a unique key whose values do not move",
       "CREATE TABLE t (id INT PRIMARY KEY, u VARCHAR(10), v INT, UNIQUE KEY (u))",
       "INSERT INTO t VALUES (1, 'x', 1), (2, 'y', 2)"},
  };
  DataComparisonOptions options;
  options.rows = RowMode::Sync;
  for (const Table& table : tables) {
    SCOPED_TRACE(table.name);
    for (TestDatabase* db : {&source_db, &destination_db}) {
      db->Exec("DROP TABLE IF EXISTS t");
      db->Exec(table.definition);
    }
    ExecOrFail(source.get(), "INSERT INTO t VALUES (1, 'b', 1), (2, 'a', 2)");
    ExecOrFail(destination.get(), table.destination_rows);
    scripts.clear();
    ASSERT_TRUE(Compare({{"t", {"id"}}}, options).ok());
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(StatementsOf(scripts[0].CommandText), key_order);
  }
}

// A read of the values that move which the destination refuses fails the
// comparison, naming the statement, and writes nothing. They are the last
// statements of the comparison: the last ones whose failure fails it.
TEST_F(UniqueMovesSync, AFailingReadOfTheMovesFailsTheComparison) {
  Prepare(Cases().at(0), true);
  DataComparisonOptions options;
  options.rows = RowMode::Sync;
  std::vector<std::string> failures;
  for (int nth = 1; nth < 80; ++nth) {
    scripts.clear();
    db::InjectCallFailureForTest("SQLExecDirect", nth);
    Status status = Compare({{"t", {"id"}}}, options);
    db::InjectCallFailureForTest("", 0);
    if (status.ok()) continue;
    EXPECT_TRUE(scripts.empty()) << nth;
    failures.push_back(status.message());
  }
  ASSERT_GE(failures.size(), 2u);
  const std::string& values = failures.back();
  const std::string& current = failures[failures.size() - 2];
  EXPECT_TRUE(ContainsText(values, "Reading the destination")) << values;
  EXPECT_TRUE(ContainsText(values, " UNION ALL SELECT 1,")) << values;
  EXPECT_TRUE(ContainsText(current, "Reading the destination")) << current;
  EXPECT_TRUE(ContainsText(current, "WHERE `id` IN (1,2)")) << current;
  // The connections work on afterwards.
  scripts.clear();
  ASSERT_TRUE(Compare({{"t", {"id"}}}, options).ok());
  EXPECT_EQ(scripts.size(), 1u);
}

}  // namespace
}  // namespace qm::test
