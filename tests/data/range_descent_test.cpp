// The sync mode's descent into key ranges against the real server: for each
// case every way of going down (one checksum level, several, none, chosen
// by the comparison; chunks of a few keys or of all) writes the same
// statements, the script run by the executor makes the destination like the
// source, and a second comparison then finds nothing. Only the differing
// rows travel; a failing statement on either side fails the comparison;
// progress counts the ranges. Several sessions to each side write the
// statements of one, in their order, and the sessions that do not open are
// done without.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>

#include "data_test_support.h"
#include "support/text_helpers.h"

namespace qm::test {
namespace {

struct DescentCase {
  const char* name;
  std::string source_table;
  std::string destination_table;  // empty: as the source's
  std::vector<std::string> source_rows;
  std::vector<std::string> destination_rows;
  std::vector<std::string> key;
  std::string check;  // must read the same on both sides afterwards
  std::vector<std::string> kinds;
};

std::vector<DescentCase> Cases() {
  return {
      {"changed, surplus and missing rows, one after the destination's last key",
       "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20), n INT NULL)",
       "",
       {"INSERT INTO t SELECT seq, CONCAT('v', seq), seq FROM seq_1_to_60", "INSERT INTO t VALUES (80, 'last', 1)"},
       {"INSERT INTO t SELECT seq, CONCAT('v', seq), seq FROM seq_1_to_60 WHERE seq NOT IN (7, 33, 60)",
        "UPDATE t SET v = 'x' WHERE id IN (12, 40)", "UPDATE t SET n = NULL WHERE id = 50",
        "INSERT INTO t VALUES (0, 's', 0), (70, 's', 0)"},
       {"id"},
       "SELECT id, v, n FROM t ORDER BY id",
       {"DELETE", "DELETE", "UPDATE", "UPDATE", "UPDATE", "INSERT", "INSERT", "INSERT", "INSERT"}},
      {"values differing only in NULL, '' and 'NULL', and in bytes",
       "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10) NULL, b VARBINARY(4) NULL, g INT AS (id + 1) VIRTUAL)",
       "",
       {"INSERT INTO t (id, v, b) SELECT seq, CONCAT('s', seq), X'AB' FROM seq_1_to_30",
        "UPDATE t SET v = NULL, b = X'00' WHERE id = 5", "UPDATE t SET v = 'NULL', b = NULL WHERE id = 9",
        "UPDATE t SET v = 'x', b = X'00' WHERE id = 14", "UPDATE t SET v = '', b = X'' WHERE id = 20",
        "UPDATE t SET v = 'N', b = NULL WHERE id = 26"},
       {"INSERT INTO t (id, v, b) SELECT seq, CONCAT('s', seq), X'AB' FROM seq_1_to_30",
        "UPDATE t SET v = '', b = X'00' WHERE id = 5", "UPDATE t SET v = NULL, b = NULL WHERE id = 9",
        "UPDATE t SET v = 'x', b = X'0000' WHERE id = 14", "UPDATE t SET v = '', b = NULL WHERE id = 20",
        "UPDATE t SET v = NULL, b = NULL WHERE id = 26"},
       {"id"},
       "SELECT id, v IS NULL, HEX(v), b IS NULL, HEX(b), g FROM t ORDER BY id",
       {"UPDATE", "UPDATE", "UPDATE", "UPDATE", "UPDATE"}},
      {"keys equal by their collation: case, accents, trailing spaces",
       "CREATE TABLE t (k VARCHAR(10) COLLATE utf8mb4_unicode_ci PRIMARY KEY, v INT)",
       "",
       {"INSERT INTO t SELECT CONCAT('k', LPAD(seq, 2, '0')), seq FROM seq_1_to_40",
        "INSERT INTO t VALUES ('abc', 1), (_utf8mb4 X'C3A974C3A9', 2), ('x', 3)"},
       {"INSERT INTO t SELECT CONCAT('K', LPAD(seq, 2, '0')), seq FROM seq_1_to_40",
        "INSERT INTO t VALUES ('ABC', 1), ('ete ', 5), ('y', 0)"},
       {"k"},
       "SELECT v FROM t ORDER BY v",
       {"DELETE", "UPDATE", "INSERT"}},
      {"a key that repeats: rows as multisets",
       "CREATE TABLE t (k INT, v INT)",
       "",
       {"INSERT INTO t SELECT seq + 10, seq FROM seq_1_to_30",
        "INSERT INTO t VALUES (1, 1), (1, 1), (1, 2), (2, 5), (3, 7), (25, 15)"},
       {"INSERT INTO t SELECT seq + 10, seq FROM seq_1_to_30",
        "INSERT INTO t VALUES (1, 1), (1, 3), (2, 5), (2, 5), (4, 0), (25, 15), (25, 15)"},
       {"k"},
       "SELECT k, v FROM t ORDER BY k, v",
       {"DELETE", "DELETE", "DELETE", "DELETE", "INSERT", "INSERT", "INSERT"}},
      {"differing rows on both sides of chunk boundaries",
       "CREATE TABLE t (id INT PRIMARY KEY, v INT)",
       "",
       {"INSERT INTO t SELECT seq, seq FROM seq_1_to_20"},
       {"INSERT INTO t SELECT seq, seq FROM seq_1_to_20 WHERE seq <> 9", "UPDATE t SET v = 0 WHERE id IN (4, 5, 8, 10)",
        "INSERT INTO t VALUES (21, 21)"},
       {"id"},
       "SELECT id, v FROM t ORDER BY id",
       {"DELETE", "UPDATE", "UPDATE", "UPDATE", "UPDATE", "INSERT"}},
      {"a FLOAT key, whose values are read whole",
       "CREATE TABLE t (k FLOAT PRIMARY KEY, v INT)",
       "",
       {"INSERT INTO t VALUES (1.5, 1), (2.25, 2), (3.1, 3), (4.7, 4), (6.5, 6)"},
       {"INSERT INTO t VALUES (1.5, 1), (2.25, 9), (5.5, 0), (6.5, 6)"},
       {"k"},
       "SELECT k, v FROM t ORDER BY k",
       {"DELETE", "UPDATE", "INSERT", "INSERT"}},
      {"a key of two columns",
       "CREATE TABLE t (a INT, b VARCHAR(5), v INT, PRIMARY KEY (a, b))",
       "",
       {"INSERT INTO t SELECT seq % 7, CONCAT('f', seq), seq FROM seq_1_to_40",
        "INSERT INTO t VALUES (1, 'x', 1), (1, 'y', 2), (2, 'x', 3), (2, 'y', 4), (3, 'z', 5)"},
       {"INSERT INTO t SELECT seq % 7, CONCAT('f', seq), seq FROM seq_1_to_40",
        "INSERT INTO t VALUES (1, 'x', 1), (1, 'y', 9), (2, 'y', 4), (2, 'z', 0)"},
       {"a", "b"},
       "SELECT a, b, v FROM t ORDER BY a, b",
       {"DELETE", "UPDATE", "INSERT", "INSERT"}},
      {"text in another character set, columns in another order",
       "CREATE TABLE t (id INT PRIMARY KEY, a VARCHAR(10) CHARACTER SET latin1, b INT)",
       "CREATE TABLE t (id INT PRIMARY KEY, b INT, a VARCHAR(10) CHARACTER SET utf8mb4)",
       {"INSERT INTO t SELECT seq, CONCAT(_utf8mb4 X'63616663C3A9', seq), seq FROM seq_1_to_20"},
       {"INSERT INTO t (id, a, b) SELECT seq, CONCAT(_utf8mb4 X'63616663C3A9', seq), seq FROM seq_1_to_20 "
        "WHERE seq <> 17",
        "UPDATE t SET a = 'cafe3' WHERE id = 3"},
       {"id"},
       "SELECT id, HEX(CONVERT(a USING utf8mb4)), b FROM t ORDER BY id",
       {"UPDATE", "INSERT"}},
      {"keys holding NULL, matched on their own",
       "CREATE TABLE t (a INT NULL, v INT, UNIQUE KEY (a))",
       "",
       {"INSERT INTO t SELECT seq, seq FROM seq_1_to_20", "INSERT INTO t VALUES (NULL, 1), (30, 3)"},
       {"INSERT INTO t SELECT seq, seq FROM seq_1_to_20", "UPDATE t SET v = 0 WHERE a = 2",
        "INSERT INTO t VALUES (NULL, 2), (25, 4)"},
       {"a"},
       "SELECT a, v FROM t ORDER BY a, v",
       {"DELETE", "UPDATE", "UPDATE", "INSERT"}},
  };
}

// A way of going down: the chunk size and the descent (unset: chosen).
struct Way {
  const char* name;
  std::size_t chunk;
  std::optional<std::vector<std::size_t>> descent;
};

const Way kWays[] = {
    {"chosen, one chunk", 10000, std::nullopt},
    {"chosen, chunks of 4", 4, std::nullopt},
    {"every row's hash", 10000, std::vector<std::size_t>{}},
    {"ranges of 2", 10000, std::vector<std::size_t>{2}},
    {"three levels", 10000, std::vector<std::size_t>{8, 4, 2}},
    {"three levels, chunks of 5", 5, std::vector<std::size_t>{4, 2, 1}},
};

DataComparisonOptions WayOptions(const Way& way) {
  DataComparisonOptions options;
  options.rows = RowMode::Sync;
  options.chunk_keys = way.chunk;
  options.page_rows = 2;
  options.descent = way.descent;
  return options;
}

std::string FirstWord(const std::string& statement) { return statement.substr(0, statement.find(' ')); }

class RangeDescent : public SourceAndDestination {
 protected:
  void Prepare(const DescentCase& c) {
    PrepareTable(c.source_table, c.destination_table, c.source_rows, c.destination_rows);
  }

  // Sync statements of table t with `options`, and the progress reports.
  std::vector<std::string> Sync(const std::vector<std::string>& key, const DataComparisonOptions& options,
                                std::vector<DataProgressReport>* reports = nullptr) {
    scripts.clear();
    Status status = CompareData(
        source.get(), destination.get(), {{"t", key}}, scripts, view,
        [reports](const DataProgressReport& report) {
          if (reports != nullptr) reports->push_back(report);
        },
        options);
    EXPECT_TRUE(status.ok()) << status.message();
    if (scripts.empty()) return {};
    EXPECT_EQ(scripts.size(), 1u);
    return StatementsOf(scripts[0].CommandText);
  }

  // The comparison of t with `options` when the nth call to the server fails,
  // for each nth: it fails naming what it read, writes nothing, and the
  // comparison's own sessions work on afterwards (writing `statements`).
  void ExpectEachFailureFails(std::initializer_list<int> nths, const DataComparisonOptions& options,
                              std::size_t statements) {
    for (int nth : nths) {
      SCOPED_TRACE(nth);
      scripts.clear();
      db::InjectCallFailureForTest("SQLExecDirect", nth);
      Status status = CompareData(source.get(), destination.get(), {{"t", {"id"}}}, scripts, view, nullptr, options);
      db::InjectCallFailureForTest("", 0);
      ASSERT_FALSE(status.ok());
      EXPECT_TRUE(StartsWithText(status.message(), "Reading the ")) << status.message();
      EXPECT_TRUE(scripts.empty());
    }
    ASSERT_TRUE(Compare({{"t", {"id"}}}, options).ok());
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(StatementsOf(scripts[0].CommandText).size(), statements);
  }
};

TEST_F(RangeDescent, EveryWayDownWritesTheSameStatementsAndLeavesNothingToDo) {
  for (const DescentCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> first;
    for (const Way& way : kWays) {
      SCOPED_TRACE(way.name);
      Prepare(c);
      const std::vector<std::string> statements = Sync(c.key, WayOptions(way));
      std::vector<std::string> kinds;
      for (const auto& s : statements) kinds.push_back(FirstWord(s));
      EXPECT_EQ(kinds, c.kinds) << Join(statements);
      // The same statements; a DELETE of a key only the destination holds
      // comes after those of its chunk's other keys, so their order follows
      // the chunks.
      std::vector<std::string> sorted = statements;
      std::sort(sorted.begin(), sorted.end());
      if (first.empty()) {
        first = sorted;
      } else {
        EXPECT_EQ(sorted, first);
      }
      ASSERT_FALSE(scripts.empty());
      EXPECT_EQ(Execute(), "");
      EXPECT_EQ(DestinationRows(c.check), SourceRows(c.check));
      EXPECT_EQ(Sync(c.key, WayOptions(way)), std::vector<std::string>{});
    }
  }
}

TEST_F(RangeDescent, LevelsGoDownOnlyWhereTheChecksumsDiffer) {
  // 64 keys, one changed row: with ranges of 16, 4 and 1 keys, 4 + 4 + 4
  // ranges are compared, one of each level differs.
  const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, v INT)";
  source_db.ExecAll({table, "INSERT INTO t SELECT seq, seq FROM seq_1_to_64"});
  destination_db.ExecAll({table, "INSERT INTO t SELECT seq, seq FROM seq_1_to_64", "UPDATE t SET v = 0 WHERE id = 38"});
  DataComparisonOptions options;
  options.rows = RowMode::Sync;
  options.descent = std::vector<std::size_t>{16, 4, 1};
  std::vector<DataProgressReport> reports;
  const std::vector<std::string> statements = Sync({"id"}, options, &reports);
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_TRUE(StartsWithText(statements[0], "UPDATE ")) << statements[0];
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().ranges_done, 12u);
  EXPECT_EQ(reports.back().ranges_differing, 3u);
  EXPECT_EQ(reports.back().rows_done, 65u);  // the destination's keys and the one statement
  // Identical tables: the one range of the chunk is compared and found equal.
  ExecOrFail(destination.get(), "UPDATE t SET v = id");
  reports.clear();
  options.descent = std::vector<std::size_t>{64};
  EXPECT_EQ(Sync({"id"}, options, &reports), std::vector<std::string>{});
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().ranges_done, 1u);
  EXPECT_EQ(reports.back().ranges_differing, 0u);
}

// The bytes the server has sent on `connection`'s session so far.
unsigned long long BytesSent(db::DbConnection* connection) {
  Rows rows = QueryRows(connection, "SHOW SESSION STATUS LIKE 'Bytes_sent'");
  EXPECT_EQ(rows.size(), 1u);
  return rows.empty() ? 0 : std::strtoull(rows[0].at(1).value_or("0").c_str(), nullptr, 10);
}

TEST_F(RangeDescent, OnlyTheDifferingRowsTravel) {
  // 5000 rows of about 300 bytes, 1% of them differing.
  const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(400))";
  const std::string rows = "INSERT INTO t SELECT seq, REPEAT(MD5(seq), 9) FROM seq_1_to_5000";
  source_db.ExecAll({table, rows, "ANALYZE TABLE t"});
  destination_db.ExecAll({table, rows, "DELETE FROM t WHERE id % 200 = 3", "UPDATE t SET v = 'x' WHERE id % 200 = 7",
                          "INSERT INTO t SELECT 10000 + seq * 3, 'surplus' FROM seq_1_to_25"});
  unsigned long long before = BytesSent(source.get());
  ExecOrFail(source.get(), "SELECT * FROM t");
  const unsigned long long table_bytes = BytesSent(source.get()) - before;

  DataComparisonOptions options;
  options.rows = RowMode::Sync;
  std::size_t statements = 0;
  before = BytesSent(source.get());
  statements = Sync({"id"}, options).size();
  const unsigned long long chosen = BytesSent(source.get()) - before;
  EXPECT_EQ(statements, 75u);
  EXPECT_LT(chosen, table_bytes / 10) << chosen << " of " << table_bytes;
  // Every row's key and hash instead: more than the checksums let through.
  options.descent = std::vector<std::size_t>{};
  before = BytesSent(source.get());
  statements = Sync({"id"}, options).size();
  const unsigned long long every_row = BytesSent(source.get()) - before;
  EXPECT_EQ(statements, 75u);
  EXPECT_LT(chosen, every_row);
}

TEST_F(RangeDescent, AFailingStatementOnEitherSideFailsTheComparison) {
  const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, v INT)";
  source_db.ExecAll({table, "INSERT INTO t SELECT seq, seq FROM seq_1_to_200"});
  destination_db.ExecAll({table, "INSERT INTO t SELECT seq, seq FROM seq_1_to_200 WHERE seq % 10 <> 0"});
  DataComparisonOptions options;
  options.rows = RowMode::Sync;
  options.chunk_keys = 20;
  options.descent = std::vector<std::size_t>{4};
  // Whichever side's statement of the descent fails (the nth of either
  // connection, after the dozen that read the tables' columns, keys, figures
  // and indexes), the comparison fails naming it, and writes nothing.
  ExpectEachFailureFails({13, 14, 16, 20, 23, 28, 40, 60}, options, 20);
}

// Opens the extra sessions of a comparison on the test server as root, the
// side's database current, and counts them; `refused` sides get none, and
// those of `elsewhere` name another server id and read no rows (were they
// used, rows would go missing).
struct CountingOpener {
  std::string source_db;
  std::string destination_db;
  std::set<DataSide> refused;
  std::set<DataSide> elsewhere;
  std::shared_ptr<std::atomic<int>> opened = std::make_shared<std::atomic<int>>(0);

  std::unique_ptr<db::DbConnection> operator()(DataSide side) const {
    if (refused.count(side) > 0) {
      // As a server refusing the login leaves it: the thread's last error set.
      return db::OpenConnectionString("DRIVER={" + Server().driver + "};SERVER=127.0.0.1;PORT=" + Server().port +
                                      ";UID=root;PWD=wrong;");
    }
    ++*opened;
    auto c = db::OpenConnectionString(ConnectionString(side == DataSide::Source ? source_db : destination_db));
    if (c && elsewhere.count(side) > 0) {
      EXPECT_TRUE(c->Execute("SET SESSION server_id = @@GLOBAL.server_id + 1, SESSION sql_select_limit = 0"));
    }
    return c;
  }
};

TEST_F(RangeDescent, SeveralSessionsWriteTheStatementsOfOneInTheSameOrder) {
  const Way ways[] = {
      {"chosen, chunks of 4", 4, std::nullopt},
      {"three levels, chunks of 5", 5, std::vector<std::size_t>{4, 2, 1}},
      {"every row's hash, chunks of 3", 3, std::vector<std::size_t>{}},
  };
  for (const DescentCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      Prepare(c);
      const std::vector<std::string> one = Sync(c.key, WayOptions(way));
      ASSERT_FALSE(one.empty());
      // A key without an index is merged from sorted reads, on the
      // comparison's own sessions.
      const bool by_ranges = One(source.get(), "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE "
                                               "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 't'") != "0";
      for (std::size_t sessions : {2, 3, 5}) {
        SCOPED_TRACE(sessions);
        DataComparisonOptions options = WayOptions(way);
        options.sessions = sessions;
        CountingOpener opener{source_db.name(), destination_db.name(), {}, {}};
        options.open_session = opener;
        EXPECT_EQ(Sync(c.key, options), one);
        EXPECT_EQ(opener.opened->load(), by_ranges ? static_cast<int>(2 * (sessions - 1)) : 0);
      }
    }
  }
}

TEST_F(RangeDescent, SessionsThatDoNotOpenAreDoneWithout) {
  const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, v INT)";
  source_db.ExecAll({table, "INSERT INTO t SELECT seq, seq FROM seq_1_to_300"});
  destination_db.ExecAll({table, "INSERT INTO t SELECT seq, seq FROM seq_1_to_300 WHERE seq % 10 <> 0",
                          "UPDATE t SET v = 0 WHERE id % 25 = 1", "INSERT INTO t VALUES (301, 1), (400, 2)"});
  DataComparisonOptions options;
  options.rows = RowMode::Sync;
  options.chunk_keys = 16;
  const std::vector<std::string> one = Sync({"id"}, options);
  ASSERT_EQ(one.size(), 44u);
  const struct {
    const char* name;
    std::set<DataSide> refused;
    std::set<DataSide> elsewhere;
  } cases[] = {
      {"none opens", {DataSide::Source, DataSide::Destination}, {}},
      {"the source's do not open", {DataSide::Source}, {}},
      {"the destination's do not open", {DataSide::Destination}, {}},
      {"the source's reach another server", {}, {DataSide::Source}},
      {"the destination's reach another server", {}, {DataSide::Destination}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options.sessions = 4;
    CountingOpener opener{source_db.name(), destination_db.name(), c.refused, c.elsewhere};
    options.open_session = opener;
    EXPECT_EQ(Sync({"id"}, options), one);
    EXPECT_EQ(opener.opened->load(), static_cast<int>(3 * (2 - c.refused.size())));
  }
  // An opener that gives nothing at all.
  options.open_session = [](DataSide) { return std::unique_ptr<db::DbConnection>(); };
  EXPECT_EQ(Sync({"id"}, options), one);
}

TEST_F(RangeDescent, AStatementFailingOnAnotherSessionFailsTheComparisonNamingItsSide) {
  const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, v INT)";
  source_db.ExecAll({table, "INSERT INTO t SELECT seq, seq FROM seq_1_to_200"});
  destination_db.ExecAll({table, "INSERT INTO t SELECT seq, seq FROM seq_1_to_200 WHERE seq % 10 <> 0"});
  // An account that may log in but read nothing: the other sessions of
  // `side` are its, so the first statement one of them runs is refused.
  const std::string account = UniqueName("lane");
  auto admin = Connect();
  ASSERT_TRUE(admin);
  ExecOrFail(admin.get(), "CREATE USER '" + account + "'@'%' IDENTIFIED BY 'pw'");
  const struct {
    const char* name;
    DataSide side;
    std::string expected;
  } cases[] = {
      {"source", DataSide::Source, "Reading the source failed: SELECT "},
      {"destination", DataSide::Destination, "Reading the destination failed: SELECT "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataComparisonOptions options;
    options.rows = RowMode::Sync;
    options.chunk_keys = 20;
    options.descent = std::vector<std::size_t>{4};
    options.sessions = 3;
    const std::string source_name = source_db.name(), destination_name = destination_db.name();
    options.open_session = [&c, &account, source_name, destination_name](DataSide side) {
      if (side == c.side) {
        return db::OpenConnectionString("DRIVER={" + Server().driver + "};SERVER=127.0.0.1;PORT=" + Server().port +
                                        ";UID=" + account + ";PWD=pw;");
      }
      return db::OpenConnectionString(ConnectionString(side == DataSide::Source ? source_name : destination_name));
    };
    scripts.clear();
    Status status = CompareData(source.get(), destination.get(), {{"t", {"id"}}}, scripts, view, nullptr, options);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(StartsWithText(status.message(), c.expected)) << status.message();
    const std::string named = c.side == DataSide::Source ? source_db.name() : destination_db.name();
    EXPECT_TRUE(ContainsText(status.message(), "`" + named + "`.`t`")) << status.message();
    EXPECT_TRUE(ContainsText(status.message(), "command denied")) << status.message();
    EXPECT_TRUE(scripts.empty());
  }
  ExecOrFail(admin.get(), "DROP USER '" + account + "'@'%'");
  // Whichever statement of whichever session fails (the nth of them all,
  // past the sessions' opening), the comparison fails and writes nothing.
  DataComparisonOptions options;
  options.rows = RowMode::Sync;
  options.chunk_keys = 10;
  options.descent = std::vector<std::size_t>{4};
  options.sessions = 3;
  options.open_session = CountingOpener{source_db.name(), destination_db.name(), {}, {}};
  ExpectEachFailureFails({60, 75, 90, 110}, options, 20);
}

TEST_F(RangeDescent, OneConnectionServingBothSidesGoesDownInTurn) {
  source_db.ExecAll({"CREATE TABLE t (id INT PRIMARY KEY, v INT)", "INSERT INTO t SELECT seq, seq FROM seq_1_to_50"});
  DataComparisonOptions options;
  options.rows = RowMode::Sync;
  options.chunk_keys = 7;
  options.descent = std::vector<std::size_t>{4, 2};
  EXPECT_TRUE(CompareData(source.get(), source.get(), {{"t", {"id"}}}, scripts, view, nullptr, options).ok());
  EXPECT_TRUE(scripts.empty());
}

}  // namespace
}  // namespace qm::test
