// The data comparison against the real server: which rows are missing (key
// combinations, the server's collations, NULL keys, duplicates), chunk and
// page boundaries, the exact INSERT text, and the failures it reports.
#include "data/row_comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "data_test_support.h"
#include "db/quoting.h"
#include "support/text_helpers.h"

namespace qm::test {
namespace {

std::string Join(const std::vector<int>& values, const std::string& format_row) {
  std::string text;
  for (int v : values) {
    if (!text.empty()) text += ",";
    std::string row = format_row;
    for (size_t at = row.find('#'); at != std::string::npos; at = row.find('#')) row.replace(at, 1, std::to_string(v));
    text += row;
  }
  return text;
}

using RowComparison = SourceAndDestination;

TEST_F(RowComparison, ThreeMissingRowsMakeOneItemWithTheExactStatements) {
  const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20), n VARCHAR(5) NULL, b VARBINARY(4))";
  source_db.ExecAll({table,
                     "INSERT INTO t VALUES (1, 'a', '', X'00FF'), (2, 'it''s', NULL, NULL), (3, 'plain', 'x', X''),"
                     " (4, 'here', 'y', X'01')"});
  destination_db.ExecAll({table, "INSERT INTO t VALUES (4, 'here', 'y', X'01')"});

  ASSERT_TRUE(Compare({{"t", {"id"}}}).ok());
  ASSERT_EQ(scripts.size(), 1u);
  const std::string into = "INSERT INTO " + db::BackQuoted(destination_db.name()) + ".`t` VALUES(";
  EXPECT_EQ(scripts[0].ObjectName, "t");
  // Values in column order and quoted, NULL as NULL, bytes and a quote in hex;
  // the separator between statements, a line end after the last.
  EXPECT_EQ(scripts[0].CommandText, into + "'1','a','',X'00FF');\r\n\x1d" +                     //
                                        into + "'2',_utf8mb4 X'69742773',NULL,NULL);\r\n\x1d" +  //
                                        into + "'3','plain','x',X'');\r\n");
  ASSERT_EQ(view.rows.size(), 1u);
  // The list is given the first statement, not a copy of the whole entry.
  EXPECT_EQ(view.rows[0].text, "t\n" + into + "'1','a','',X'00FF');");
  EXPECT_EQ(view.rows[0].icon, RowIcon::Pending);
}

TEST_F(RowComparison, NothingToDo) {
  // An empty selection touches no connection at all.
  EXPECT_TRUE(CompareData(nullptr, nullptr, {}, scripts, view).ok());
  // Identical tables give no item and no row.
  const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, v INT)";
  source_db.ExecAll({table, "INSERT INTO t VALUES (1, 1), (2, 2)"});
  destination_db.ExecAll({table, "INSERT INTO t VALUES (1, 1), (2, 2)"});
  EXPECT_TRUE(Compare({{"t", {"id"}}}).ok());
  EXPECT_EQ(Entries(scripts), std::vector<Entry>{});
  EXPECT_EQ(view.calls, std::vector<std::string>{});
  // One connection serving as both sides compares a table with itself.
  EXPECT_TRUE(CompareData(source.get(), source.get(), {{"t", {"id"}}}, scripts, view).ok());
  EXPECT_EQ(Entries(scripts), std::vector<Entry>{});
}

TEST_F(RowComparison, KeysOfSeveralColumnsAreComparedAsCombinations) {
  const std::string table = "CREATE TABLE t (a INT, b CHAR(1), v INT, PRIMARY KEY (a, b))";
  source_db.ExecAll({table, "INSERT INTO t VALUES (1, 'x', 10), (1, 'y', 11), (2, 'x', 12), (2, 'y', 13), (3, 'z', 14)"});
  destination_db.ExecAll({table, "INSERT INTO t VALUES (1, 'x', 10), (2, 'y', 13)"});
  ASSERT_TRUE(Compare({{"t", {"a", "b"}}}).ok());
  // (1, y) and (2, x) are missing although each of their values occurs in the
  // destination.
  EXPECT_EQ(Execute(), "");
  EXPECT_EQ(DestinationRows("SELECT a, b, v FROM t ORDER BY a, b"), SourceRows("SELECT a, b, v FROM t ORDER BY a, b"));
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(StatementsOf(scripts[0].CommandText).size(), 3u);
}

// Keys are read in chunks; each chunk's key range is asked for separately, so
// keys on, before and after the chunk edges must all be found exactly once.
TEST_F(RowComparison, ChunkAndPageBoundaries) {
  struct Case {
    const char* name;
    std::vector<int> destination;
    DataComparisonOptions options;
  };
  const std::vector<int> evens_to_12 = {2, 4, 6, 8, 10, 12};
  const std::vector<int> evens_to_14 = {2, 4, 6, 8, 10, 12, 14};
  std::vector<int> all_but_8;
  for (int i = 1; i <= 15; ++i) {
    if (i != 8) all_but_8.push_back(i);
  }
  const Case cases[] = {
      {"empty destination", {}, {3, 1 << 20, 0}},
      {"chunks exactly full", evens_to_12, {3, 1 << 20, 0}},
      {"last chunk holds one key", evens_to_14, {3, 1 << 20, 0}},
      {"keys on both ends", {1, 2, 3, 13, 14, 15}, {3, 1 << 20, 0}},
      {"one missing in the middle", all_but_8, {3, 1 << 20, 0}},
      {"destination keys the source lacks", {-5, 0, 5, 20, 21}, {3, 1 << 20, 0}},
      {"one key per chunk", evens_to_14, {1, 1 << 20, 0}},
      {"byte budget cuts chunks", evens_to_14, {100, 6, 0}},
      {"ranges read in pages", {15}, {3, 1 << 20, 2}},
      {"empty destination read in pages", {}, {3, 1 << 20, 4}},
      {"pages of one row", {4, 9}, {3, 1 << 20, 1}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TestDatabase src("chunk_src"), dst("chunk_dst");
    std::vector<int> source_keys;
    for (int i = 1; i <= 15; ++i) source_keys.push_back(i);
    const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10))";
    src.ExecAll({table, "INSERT INTO t VALUES " + Join(source_keys, "(#, 'v#')")});
    dst.Exec(table);
    if (!k.destination.empty()) dst.Exec("INSERT INTO t VALUES " + Join(k.destination, "(#, 'v#')"));

    auto s = src.Connect();
    auto d = dst.Connect();
    ASSERT_TRUE(s && d);
    ScriptList found;
    RecordingResultView rows;
    Status status = CompareData(s.get(), d.get(), {{"t", {"id"}}}, found, rows, nullptr, k.options);
    ASSERT_TRUE(status.ok()) << status.message();

    std::set<int> expected(source_keys.begin(), source_keys.end());
    for (int v : k.destination) expected.erase(v);
    ASSERT_EQ(found.size(), 1u);
    // Statements in key order, each missing key once.
    std::string wanted;
    for (int v : expected) {
      if (!wanted.empty()) wanted += "\r\n\x1d";
      wanted += "INSERT INTO " + db::BackQuoted(dst.name()) + ".`t` VALUES('" + std::to_string(v) + "','v" +
                std::to_string(v) + "');";
    }
    EXPECT_EQ(found[0].CommandText, wanted + "\r\n");
  }
}

TEST_F(RowComparison, KeyCombinationsAcrossChunkEdges) {
  const std::string table = "CREATE TABLE t (a INT, b VARCHAR(3), PRIMARY KEY (a, b))";
  source_db.ExecAll({table, "INSERT INTO t VALUES (1,'a'),(1,'b'),(1,'c'),(2,'a'),(2,'b'),(2,'c'),(3,'a'),(3,'b'),(3,'c')"});
  destination_db.ExecAll({table, "INSERT INTO t VALUES (1,'b'),(1,'c'),(2,'a'),(3,'c'),(4,'a')"});
  for (std::size_t chunk : {1u, 2u, 3u}) {
    SCOPED_TRACE("chunk of " + std::to_string(chunk));
    scripts.clear();
    ASSERT_TRUE(Compare({{"t", {"a", "b"}}}, {chunk, 1 << 20, 2}).ok());
    ASSERT_EQ(scripts.size(), 1u);
    auto statements = StatementsOf(scripts[0].CommandText);
    std::vector<std::string> keys;
    for (const auto& s : statements) keys.push_back(s.substr(s.find("VALUES(")));
    EXPECT_EQ(keys, (std::vector<std::string>{"VALUES('1','a');", "VALUES('2','b');", "VALUES('2','c');",
                                              "VALUES('3','a');", "VALUES('3','b');"}));
  }
}

// Equality and order are the source server's, whatever the destination's
// column says: its collation, an ENUM's string comparison.
TEST_F(RowComparison, TheSourceServerDecidesEquality) {
  struct Case {
    const char* name;
    std::string source_table;
    std::string destination_table;
    std::vector<std::string> source;
    std::vector<std::string> destination;
    std::vector<std::string> missing;
  } cases[] = {
      {"case-insensitive collation",
       "CREATE TABLE t (k VARCHAR(5) COLLATE utf8mb4_general_ci PRIMARY KEY)",
       "CREATE TABLE t (k VARCHAR(5) COLLATE utf8mb4_general_ci PRIMARY KEY)",
       {"abc", "abd", "ABE"},
       {"ABC", "abe"},
       {"abd"}},
      {"destination sorts by bytes",
       "CREATE TABLE t (k VARCHAR(5) COLLATE utf8mb4_general_ci PRIMARY KEY)",
       "CREATE TABLE t (k VARCHAR(5) COLLATE utf8mb4_bin PRIMARY KEY)",
       {"a", "b", "c", "d"},
       {"B", "a", "c"},
       {"d"}},
      {"trailing spaces do not count",
       "CREATE TABLE t (k VARCHAR(5) COLLATE utf8mb4_general_ci PRIMARY KEY)",
       "CREATE TABLE t (k VARCHAR(5) COLLATE utf8mb4_general_ci PRIMARY KEY)",
       {"a", "b "},
       {"a ", "b"},
       {}},
      {"enum sorted by its numbers",
       "CREATE TABLE t (k ENUM('d','c','b','a') PRIMARY KEY)",
       "CREATE TABLE t (k ENUM('d','c','b','a') PRIMARY KEY)",
       {"a", "b", "c", "d"},
       {"b", "a"},
       {"d", "c"}},
      {"latin1 source, utf8mb4 destination",
       "CREATE TABLE t (k VARCHAR(5) CHARACTER SET latin1 PRIMARY KEY)",
       "CREATE TABLE t (k VARCHAR(5) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin PRIMARY KEY)",
       {"\xc3\xa9", "x", "z"},
       {"\xc3\x89", "f", "y"},
       {"x", "z"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TestDatabase src("eq_src"), dst("eq_dst");
    src.Exec(k.source_table);
    dst.Exec(k.destination_table);
    auto s = src.Connect();
    auto d = dst.Connect();
    ASSERT_TRUE(s && d);
    for (const auto& v : k.source) ExecOrFail(s.get(), "INSERT INTO t VALUES (" + db::SingleQuoted(v) + ")");
    for (const auto& v : k.destination) ExecOrFail(d.get(), "INSERT INTO t VALUES (" + db::SingleQuoted(v) + ")");
    for (std::size_t chunk : {1u, 100u}) {
      SCOPED_TRACE("chunk of " + std::to_string(chunk));
      ScriptList found;
      RecordingResultView rows;
      Status status = CompareData(s.get(), d.get(), {{"t", {"k"}}}, found, rows, nullptr, {chunk, 1 << 20, 1});
      ASSERT_TRUE(status.ok()) << status.message();
      std::vector<std::string> inserted;
      if (!found.empty()) {
        for (const auto& statement : StatementsOf(found[0].CommandText)) {
          size_t open = statement.find("VALUES('");
          ASSERT_NE(open, std::string::npos) << statement;
          inserted.push_back(statement.substr(open + 8, statement.size() - open - 8 - 3));
        }
      }
      std::sort(inserted.begin(), inserted.end());
      auto missing = k.missing;
      std::sort(missing.begin(), missing.end());
      EXPECT_EQ(inserted, missing);
    }
  }
}

TEST_F(RowComparison, DuplicateKeyValuesInTheDestination) {
  // A key that is not unique: equal values may fall on both sides of a chunk
  // edge. (Indexed, so that the key is read in chunks.)
  const std::string table = "CREATE TABLE t (k INT, v INT, KEY (k))";
  source_db.ExecAll({table, "INSERT INTO t VALUES (1, 1), (2, 1), (3, 1), (4, 1)"});
  destination_db.ExecAll({table, "INSERT INTO t VALUES (1, 0), (1, 0), (1, 0), (1, 0), (3, 0), (3, 0), (3, 0)"});
  for (std::size_t chunk : {1u, 2u, 3u, 5u}) {
    SCOPED_TRACE("chunk of " + std::to_string(chunk));
    scripts.clear();
    ASSERT_TRUE(Compare({{"t", {"k"}}}, {chunk, 1 << 20, 0}).ok());
    ASSERT_EQ(scripts.size(), 1u);
    const std::string into = "INSERT INTO " + db::BackQuoted(destination_db.name()) + ".`t` VALUES(";
    EXPECT_EQ(scripts[0].CommandText, into + "'2','1');\r\n\x1d" + into + "'4','1');\r\n");
  }
}

TEST_F(RowComparison, SourceKeysThatRepeatAreReadInPagesWithoutLoss) {
  // No unique key in the source: a page may end inside a run of equal keys.
  // (Indexed, so that the key is read in chunks and pages.)
  const std::string table = "CREATE TABLE t (k INT, v INT, KEY (k))";
  source_db.ExecAll({table, "INSERT INTO t VALUES (1,1),(1,2),(1,3),(2,4),(2,5),(3,6),(3,7),(3,8),(4,9)"});
  destination_db.ExecAll({table, "INSERT INTO t VALUES (2, 0)"});
  for (std::size_t page : {1u, 2u, 3u, 100u}) {
    SCOPED_TRACE("page of " + std::to_string(page));
    scripts.clear();
    ASSERT_TRUE(Compare({{"t", {"k"}}}, {3, 1 << 20, page}).ok());
    ASSERT_EQ(scripts.size(), 1u);
    std::multiset<std::string> inserted;
    for (const auto& s : StatementsOf(scripts[0].CommandText)) inserted.insert(s.substr(s.find("VALUES(")));
    EXPECT_EQ(inserted, (std::multiset<std::string>{"VALUES('1','1');", "VALUES('1','2');", "VALUES('1','3');",
                                                    "VALUES('3','6');", "VALUES('3','7');", "VALUES('3','8');",
                                                    "VALUES('4','9');"}));
  }
}

// A key holding NULL matches a destination key holding NULL in the same
// place (as <=> does): such a row is not inserted again and again.
TEST_F(RowComparison, NullKeyValuesMatchNullForNull) {
  const std::string table = "CREATE TABLE t (a INT NULL, b VARCHAR(3) NULL, v INT, UNIQUE KEY (a, b))";
  source_db.ExecAll({table, "INSERT INTO t VALUES (NULL, 'x', 1), (1, NULL, 2), (1, 'x', 3), (2, 'y', 4), (NULL, NULL, 5)"});
  // A NULL among the destination's keys must not hide (2, y) either.
  // (1, NULL) lies before the destination's (3, a) where a decides: it is
  // still read once only.
  destination_db.ExecAll({table, "INSERT INTO t VALUES (NULL, 'x', 1), (1, 'x', 3), (5, NULL, 9), (3, 'a', 7)"});
  for (std::size_t chunk : {1u, 100u}) {
    SCOPED_TRACE("chunk of " + std::to_string(chunk));
    scripts.clear();
    ASSERT_TRUE(Compare({{"t", {"a", "b"}}}, {chunk, 1 << 20, 1}).ok());
    ASSERT_EQ(scripts.size(), 1u);
    const std::string into = "INSERT INTO " + db::BackQuoted(destination_db.name()) + ".`t` VALUES(";
    // Rows in key order, then those with a NULL key value.
    EXPECT_EQ(scripts[0].CommandText, into + "'2','y','4');\r\n\x1d" + into + "NULL,NULL,'5');\r\n\x1d" + into +
                                          "'1',NULL,'2');\r\n");
  }
  // Applied, the next comparison finds nothing.
  EXPECT_EQ(Execute(), "");
  scripts.clear();
  ASSERT_TRUE(Compare({{"t", {"a", "b"}}}).ok());
  EXPECT_TRUE(scripts.empty());
}

TEST_F(RowComparison, DestinationWithoutTheTableGetsEveryRow) {
  source_db.ExecAll({"CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(5))", "INSERT INTO t VALUES (1,'a'),(2,'b'),(3,'c')"});
  ASSERT_TRUE(Compare({{"t", {"id"}}}, {2, 1 << 20, 2}).ok());
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(StatementsOf(scripts[0].CommandText).size(), 3u);
  destination_db.Exec("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(5))");
  EXPECT_EQ(Execute(), "");
  EXPECT_EQ(DestinationRows("SELECT * FROM t ORDER BY id"), SourceRows("SELECT * FROM t ORDER BY id"));
}

TEST_F(RowComparison, FailuresNameSideStatementAndMessage) {
  source_db.ExecAll({"CREATE TABLE t (id INT PRIMARY KEY, v INT)", "INSERT INTO t VALUES (1, 1)",
                     "CREATE TABLE typed (id INT PRIMARY KEY)", "INSERT INTO typed VALUES (1)"});
  destination_db.ExecAll({"CREATE TABLE t (other INT PRIMARY KEY, v INT)", "CREATE TABLE typed (id VARCHAR(10) PRIMARY KEY)"});
  struct Case {
    const char* name;
    DataTableEntry entry;
    std::vector<std::string> parts;
    int native = 0;  // the server's code the failure carries; 0: not the server's failure
    const char* sqlstate = "";
  } cases[] = {
      {"source lacks the table", {"missing", {"id"}}, {"Reading the source failed: ", "`missing`", "doesn't exist"},
       1146, "42S02"},
      {"source lacks the key column", {"t", {"nope"}}, {"Reading the source failed: ", "`nope`", "Unknown column"},
       1054, "42S22"},
      {"destination lacks the key column", {"t", {"id"}}, {"the destination's table ", ".`t` has no key column `id`"}},
      {"key types that cannot be matched", {"typed", {"id"}}, {"typed", "int(11) in the source but varchar(10) in the destination"}},
  };
  EXPECT_EQ(CompareData(nullptr, destination.get(), {{"t", {"id"}}}, scripts, view).message(),
            "Reading the source failed: there is no source connection");
  EXPECT_EQ(CompareData(source.get(), nullptr, {{"t", {"id"}}}, scripts, view).message(),
            "Reading the destination failed: there is no destination connection");
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    scripts.clear();
    Status status = Compare({{"t", {"v"}}, k.entry});
    ASSERT_FALSE(status.ok());
    for (const auto& part : k.parts) EXPECT_TRUE(ContainsText(status.message(), part));
    EXPECT_EQ(status.native_error(), k.native);
    EXPECT_EQ(status.sqlstate(), k.sqlstate);
  }
}

TEST_F(RowComparison, LongKeyListsLeaveTheSessionAsItWas) {
  // Chunks of more than a thousand keys, which the server would otherwise
  // turn into a join; the session's setting is back afterwards.
  const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, v INT)";
  source_db.ExecAll({table, "INSERT INTO t SELECT seq, seq FROM seq_1_to_3000"});
  destination_db.ExecAll({table, "INSERT INTO t SELECT seq, seq FROM seq_1_to_3000 WHERE seq % 1000 <> 7"});
  ExecOrFail(source.get(), "SET SESSION in_predicate_conversion_threshold = 1234");
  ASSERT_TRUE(Compare({{"t", {"id"}}}, {2500, 1 << 20, 0}).ok());
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(StatementsOf(scripts[0].CommandText).size(), 3u);
  EXPECT_EQ(SourceRows("SELECT @@SESSION.in_predicate_conversion_threshold"), (Rows{{std::string("1234")}}));
}

TEST_F(RowComparison, ProgressCountsTowardsTheEstimate) {
  std::vector<int> keys;
  for (int i = 1; i <= 40; ++i) keys.push_back(i);
  const std::string table = "CREATE TABLE t (id INT PRIMARY KEY)";
  source_db.ExecAll({table, "INSERT INTO t VALUES " + Join(keys, "(#)"), "ANALYZE TABLE t"});
  destination_db.ExecAll({table, "INSERT INTO t SELECT seq FROM seq_1_to_30"});
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  Status status = CompareData(
      source.get(), destination.get(), {{"t", {"id"}}}, scripts, view,
      [&](const DataProgressReport& report) {
        EXPECT_EQ(report.table, "t");
        calls.emplace_back(report.rows_done, report.rows_total);
      },
      {7, 1 << 20, 0});
  ASSERT_TRUE(status.ok()) << status.message();
  ASSERT_GE(calls.size(), 2u);
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_LE(calls[i].first, calls[i].second);
    if (i > 0) {
      EXPECT_GE(calls[i].first, calls[i - 1].first);
    }
  }
  EXPECT_EQ(calls.front().first, 0u);
  EXPECT_EQ(calls.back().first, 40u);  // 30 keys read and 10 rows missing
  EXPECT_GE(calls.back().second, 40u);
}

}  // namespace
}  // namespace qm::test
