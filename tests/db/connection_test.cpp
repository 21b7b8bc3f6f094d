// The connection layer against the real server and driver: values read whole,
// NULL told from empty, bytes and text unchanged, errors and lost links.
#include "db/connection.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "db/catalogue.h"
#include "db/connection_string.h"
#include "db/quoting.h"
#include "support/test_server.h"
#include "support/text_helpers.h"

namespace qm::db {
namespace {

using test::ContainsText;
using test::ExecOrFail;
using test::TestDatabase;

struct LengthCase {
  const char* name;
  std::string value;
};

std::string Repeat(std::string_view unit, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += unit;
  return s;
}

TEST(Connection, ValuesOfEveryLengthComeBackWhole) {
  TestDatabase d("len");
  auto c = d.Connect();
  ASSERT_TRUE(c);
  ExecOrFail(c.get(), "CREATE TABLE t (id INT PRIMARY KEY, v LONGTEXT CHARACTER SET utf8mb4)");
  const LengthCase cases[] = {
      {"empty", ""},
      {"one character", "x"},
      {"4095 characters", std::string(4095, 'a')},
      {"4096 characters: one piece", std::string(4096, 'b')},
      {"4097 characters: two pieces", std::string(4097, 'c')},
      {"100,000 characters", std::string(100000, 'd')},
      // A four-byte character straddling the 4096-byte edge of a piece.
      {"emoji across a piece edge", std::string(4094, 'e') + "\xF0\x9F\x98\x80" + std::string(10, 'f')},
      {"multi-byte text", Repeat("\xC3\xA9\xE6\x97\xA5", 3000)},
  };
  int id = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ++id;
    ExecOrFail(c.get(), "INSERT INTO t VALUES (" + std::to_string(id) + ", " + SingleQuoted(k.value) + ")");
    ASSERT_TRUE(Query(c.get(), "SELECT v FROM t WHERE id = " + std::to_string(id))) << LastErrorText();
    ASSERT_TRUE(NextRow(c.get()));
    std::string got = ColumnText(c.get(), 0);
    EXPECT_EQ(got.size(), k.value.size());
    EXPECT_EQ(got, k.value);
    EXPECT_FALSE(NextRow(c.get()));
    FinishQuery(c.get());
  }
}

TEST(Connection, NullIsToldFromTheEmptyString) {
  auto c = test::Connect();
  ASSERT_TRUE(c);
  ASSERT_TRUE(Query(c.get(), "SELECT NULL, '', 'x'"));
  ASSERT_TRUE(NextRow(c.get()));
  EXPECT_EQ(ColumnValue(c.get(), 0), std::nullopt);
  EXPECT_EQ(ColumnValue(c.get(), 1), std::optional<std::string>(""));
  EXPECT_EQ(ColumnText(c.get(), 2), "x");
  FinishQuery(c.get());
  // ColumnText keeps reading NULL as the empty text.
  ASSERT_TRUE(Query(c.get(), "SELECT NULL"));
  ASSERT_TRUE(NextRow(c.get()));
  EXPECT_EQ(ColumnText(c.get(), 0), "");
}

TEST(Connection, BytesSurviveBothWays) {
  TestDatabase d("bytes");
  auto c = d.Connect();
  ASSERT_TRUE(c);
  ExecOrFail(c.get(), "CREATE TABLE b (id INT PRIMARY KEY, v LONGBLOB, t TEXT CHARACTER SET utf8mb4)");
  std::string bytes("\x00\xFF\x00" "A\n\r'\"\\\x1d", 10);
  bytes += std::string(5000, '\0');  // across a piece edge
  bytes += "\xFF\xFE";
  ExecOrFail(c.get(), "INSERT INTO b VALUES (1, " + HexLiteral(bytes) + ", NULL)");
  ExecOrFail(c.get(), "INSERT INTO b VALUES (2, " + HexLiteral(std::string("a\0b", 3)) +
                          ", 'emoji \xF0\x9F\x98\x80')");

  ASSERT_TRUE(Query(c.get(), "SELECT v, t FROM b ORDER BY id"));
  auto columns = c->DescribeColumns();
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_TRUE(columns[0].IsBinary());
  EXPECT_FALSE(columns[1].IsBinary());
  ASSERT_TRUE(NextRow(c.get()));
  EXPECT_EQ(ColumnText(c.get(), 0), bytes);
  ASSERT_TRUE(NextRow(c.get()));
  EXPECT_EQ(ColumnText(c.get(), 0), std::string("a\0b", 3));
  EXPECT_EQ(ColumnText(c.get(), 1), "emoji \xF0\x9F\x98\x80");
}

// The driver cuts a statement at a 0x00 byte; what is left may be another valid
// statement. Such a statement must be refused, never sent cut short.
TEST(Connection, StatementWithZeroByteIsRefusedNotCut) {
  TestDatabase d("nul");
  auto c = d.Connect();
  ASSERT_TRUE(c);
  ExecOrFail(c.get(), "CREATE TABLE t (id INT PRIMARY KEY)");
  ExecOrFail(c.get(), "INSERT INTO t VALUES (1), (2)");
  std::string cut = "DELETE FROM t";
  cut.push_back('\0');
  cut += " WHERE id = 1";
  EXPECT_FALSE(Execute(c.get(), cut));
  EXPECT_TRUE(ContainsText(LastErrorText(), "0x00"));
  EXPECT_FALSE(Query(c.get(), cut));
  auto rows = test::QueryRows(c.get(), "SELECT COUNT(*) FROM t");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "2");
}

TEST(Connection, ExecuteLeavesAnOpenResultAlone) {
  TestDatabase d("open");
  auto c = d.Connect();
  ASSERT_TRUE(c);
  ExecOrFail(c.get(), "CREATE TABLE t (id INT PRIMARY KEY)");
  ExecOrFail(c.get(), "INSERT INTO t VALUES (1),(2),(3)");
  ASSERT_TRUE(Query(c.get(), "SELECT id FROM t ORDER BY id"));
  ASSERT_TRUE(NextRow(c.get()));
  EXPECT_EQ(ColumnText(c.get(), 0), "1");
  EXPECT_TRUE(Execute(c.get(), "INSERT INTO t VALUES (4)")) << LastErrorText();
  ASSERT_TRUE(NextRow(c.get()));
  EXPECT_EQ(ColumnText(c.get(), 0), "2");
  ASSERT_TRUE(NextRow(c.get()));
  EXPECT_EQ(ColumnText(c.get(), 0), "3");
  EXPECT_FALSE(NextRow(c.get()));
}

TEST(Connection, StatementThatChangesNoRowSucceeds) {
  TestDatabase d("nodata");
  auto c = d.Connect();
  ASSERT_TRUE(c);
  ExecOrFail(c.get(), "CREATE TABLE t (id INT PRIMARY KEY)");
  EXPECT_TRUE(Execute(c.get(), "UPDATE t SET id = 2 WHERE id = 1")) << LastErrorText();
  EXPECT_TRUE(Execute(c.get(), "DELETE FROM t")) << LastErrorText();
}

TEST(Connection, FailuresRecordTheDriversMessage) {
  auto c = test::Connect();
  ASSERT_TRUE(c);
  EXPECT_FALSE(Execute(c.get(), "SELEC 1"));
  EXPECT_TRUE(ContainsText(LastErrorText(), "You have an error in your SQL syntax"));
  EXPECT_EQ(LastError().native, 1064);
  EXPECT_EQ(LastError().sqlstate, "42000");
  EXPECT_FALSE(Query(c.get(), "SELECT * FROM no_such_db.no_such_table"));
  EXPECT_TRUE(ContainsText(LastErrorText(), "no_such_db"));
  // A successful call clears it.
  EXPECT_TRUE(Query(c.get(), "SELECT 1"));
  EXPECT_EQ(LastErrorText(), "");
}

TEST(Connection, NoConnectionLeavesTheLastErrorAlone) {
  auto c = test::Connect();
  ASSERT_TRUE(c);
  ASSERT_FALSE(Execute(c.get(), "SELEC 1"));
  const std::string before = LastErrorText();
  ASSERT_FALSE(before.empty());
  EXPECT_FALSE(Execute(nullptr, "SELECT 1"));
  EXPECT_EQ(LastErrorText(), before);
  EXPECT_FALSE(Query(nullptr, "SELECT 1"));
  EXPECT_FALSE(NextRow(nullptr));
  EXPECT_EQ(ColumnCount(nullptr), 0);
  EXPECT_EQ(ColumnText(nullptr, 0), "");
  EXPECT_FALSE(IsOpen(nullptr));
}

TEST(Connection, LastErrorIsPerThread) {
  auto c = test::Connect();
  ASSERT_TRUE(c);
  ASSERT_FALSE(Execute(c.get(), "SELEC 1"));
  std::string other;
  std::thread([&] { other = LastErrorText(); }).join();
  EXPECT_EQ(other, "");
  EXPECT_FALSE(LastErrorText().empty());
}

TEST(Connection, LostConnectionIsReportedAsSuch) {
  auto victim = test::Connect();
  auto killer = test::Connect();
  ASSERT_TRUE(victim && killer);
  ASSERT_TRUE(Query(victim.get(), "SELECT CONNECTION_ID()"));
  ASSERT_TRUE(NextRow(victim.get()));
  std::string id = ColumnText(victim.get(), 0);
  FinishQuery(victim.get());
  ExecOrFail(killer.get(), "KILL CONNECTION " + id);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "first call after the kill" : "second call");
    EXPECT_FALSE(Query(victim.get(), "SELECT 1"));
    EXPECT_TRUE(LastError().connection_lost) << LastErrorText();
    EXPECT_TRUE(ContainsText(LastErrorText(), "connection to the server was lost"));
  }
  EXPECT_TRUE(victim->IsDead());
}

struct RefusedCase {
  const char* name;
  std::string connection_string;
  std::string message_part;
};

TEST(Connection, RefusedConnectionsYieldNoneWithTheDriversMessage) {
  const auto& s = test::Server();
  const RefusedCase cases[] = {
      {"nothing on the port", "DRIVER={" + s.driver + "};SERVER=127.0.0.1;PORT=1;UID=root;", "Can't connect"},
      {"unknown database", test::ConnectionString("no_such_database_qm"), "Unknown database"},
      {"wrong password", "DRIVER={" + s.driver + "};SERVER=127.0.0.1;PORT=" + s.port + ";UID=root;PWD=wrong;",
       "Access denied"},
      {"unknown data source", "DSN=qm_no_such_dsn;", "Data source name not found"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(OpenConnectionString(k.connection_string), nullptr);
    EXPECT_TRUE(ContainsText(LastErrorText(), k.message_part));
  }
}

TEST(Connection, OpenWithDialogYieldsWhatTheChooserYields) {
  EXPECT_EQ(OpenWithDialog([] { return std::unique_ptr<DbConnection>(); }), nullptr);
  auto c = OpenWithDialog([] { return OpenConnectionString(test::SocketConnectionString()); });
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->IsOpen());
  EXPECT_TRUE(ContainsText(c->ServerDescription(), "mysqld.sock"));
  Close(c);
  EXPECT_EQ(c, nullptr);
}

// A data source that asks for latin1 and a server mode full of quoting rules
// still gives a session with utf8mb4 and the modes the program is written for.
TEST(Connection, SessionIsUtf8mb4AndPlainQuotedWhateverTheDataSourceSays) {
  const auto& s = test::Server();
  char dir[] = "/tmp/qm-odbcini-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string ini = std::string(dir) + "/odbc.ini";
  {
    std::ofstream out(ini);
    out << "[qm_latin1]\nDriver=" << s.driver << "\nSERVER=127.0.0.1\nPORT=" << s.port
        << "\nUID=root\nCHARSET=latin1\n"
        << "INITSTMT=SET SESSION sql_mode='ANSI,NO_BACKSLASH_ESCAPES,NO_TABLE_OPTIONS,STRICT_ALL_TABLES'\n";
  }
  setenv("ODBCINI", ini.c_str(), 1);
  auto c = OpenConnectionString("DSN=qm_latin1;");
  unsetenv("ODBCINI");
  ASSERT_TRUE(c) << LastErrorText();
  auto rows = test::QueryRows(c.get(), "SELECT @@character_set_client, @@character_set_results, @@sql_mode, "
                                       "HEX('\xF0\x9F\x98\x80')");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "utf8mb4");
  EXPECT_EQ(rows[0][1], "utf8mb4");
  const std::string mode = rows[0][2].value_or("");
  for (const char* gone : {"ANSI_QUOTES", "NO_BACKSLASH_ESCAPES", "NO_TABLE_OPTIONS", "ANSI"}) {
    EXPECT_FALSE(ContainsText("," + mode + ",", std::string(",") + gone + ",")) << gone << " in " << mode;
  }
  EXPECT_TRUE(ContainsText(mode, "STRICT_ALL_TABLES"));
  EXPECT_TRUE(ContainsText(mode, "NO_AUTO_VALUE_ON_ZERO"));
  EXPECT_EQ(rows[0][3], "F09F9880");
  EXPECT_TRUE(ContainsText(c->ServerDescription(), "qm_latin1"));
  unlink(ini.c_str());
  rmdir(dir);
}

TEST(Connection, MaskPasswordHidesEveryPasswordKey) {
  struct Case {
    const char* name;
    const char* input;
    const char* expected;
  } cases[] = {
      {"PWD", "DSN=x;UID=u;PWD=secret;", "DSN=x;UID=u;PWD=***;"},
      {"PASSWORD in braces with ;", "DRIVER={d};PASSWORD={a;b}}c};DB=x", "DRIVER={d};PASSWORD=***;DB=x"},
      {"lower-case key, last", "uid=u;pwd=s", "uid=u;pwd=***"},
      {"no password", "DSN=x;", "DSN=x;"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(MaskPassword(k.input), k.expected);
  }
}

TEST(Connection, DataSourcesAreListedFromThePrivateFile) {
  char dir[] = "/tmp/qm-dsn-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string ini = std::string(dir) + "/odbc.ini";
  {
    std::ofstream out(ini);
    out << "[qm_one]\nDriver=MariaDB Unicode\n\n[qm_two]\nDriver=" << test::Server().driver << "\n\n"
        << "[qm_a_data_source_name_longer_than_thirty_two]\nDriver=MariaDB Unicode\n";
  }
  setenv("ODBCINI", ini.c_str(), 1);
  auto sources = ListDataSources();
  unsetenv("ODBCINI");
  std::vector<std::string> user;
  for (const auto& s : sources) {
    if (!s.system) user.push_back(s.name + "=" + s.driver);
  }
  EXPECT_EQ(user, (std::vector<std::string>{"qm_one=MariaDB Unicode", "qm_two=" + test::Server().driver,
                                             "qm_a_data_source_name_longer_than_thirty_two=MariaDB Unicode"}));
  unlink(ini.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace qm::db

namespace qm::db {
namespace {

// The driver, left to itself, blanks the comments of a compound trigger body
// it sends; the body must reach the server as written so that a copied
// trigger compares equal to its source.
TEST(Connection, CompoundBodiesKeepTheirComments) {
  TestDatabase d("comments");
  auto c = d.Connect();
  ASSERT_TRUE(c);
  ExecOrFail(c.get(), "CREATE TABLE t (id INT PRIMARY KEY, n INT)");
  const std::string trigger =
      "CREATE TRIGGER trg BEFORE INSERT ON t FOR EACH ROW\nBEGIN\n  -- first\n  SET NEW.n = 1; # second\n"
      "  /* third */ SET NEW.n = NEW.n + 1;\nEND";
  const std::string procedure = "CREATE PROCEDURE p()\nBEGIN\n  -- kept\n  SELECT 1; /* also */\nEND";
  ExecOrFail(c.get(), trigger + ";");
  ExecOrFail(c.get(), procedure);
  auto t = test::QueryRows(c.get(), "SHOW CREATE TRIGGER trg");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0][2].value_or(""), "CREATE DEFINER=`root`@`127.0.0.1` TRIGGER trg BEFORE INSERT ON t FOR EACH ROW\n"
                                   "BEGIN\n  -- first\n  SET NEW.n = 1; # second\n"
                                   "  /* third */ SET NEW.n = NEW.n + 1;\nEND");
  auto p = test::QueryRows(c.get(), "SELECT ROUTINE_DEFINITION FROM information_schema.routines WHERE "
                                    "routine_schema = DATABASE() AND routine_name = 'p'");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0][0].value_or(""), "BEGIN\n  -- kept\n  SELECT 1; /* also */\nEND");
  // A text of two statements whose second fails is a failure, not a success.
  EXPECT_FALSE(Execute(c.get(), "INSERT INTO t VALUES (1, 1); INSERT INTO t VALUES (1, 2)"));
  EXPECT_TRUE(ContainsText(LastErrorText(), "Duplicate entry"));
}

}  // namespace
}  // namespace qm::db

namespace qm::db {
namespace {

// A TIMESTAMP is a moment; read as text it depends on the session's zone. The
// program's sessions all run in UTC, whatever zone the server or another
// client uses, so a copied value keeps its moment.
TEST(Connection, SessionsReadTimestampsInUtc) {
  TestDatabase d("tz");
  auto c = d.Connect();
  ASSERT_TRUE(c);
  ExecOrFail(c.get(), "CREATE TABLE t (id INT PRIMARY KEY, at TIMESTAMP NULL)");
  ExecOrFail(c.get(), "SET time_zone = '+05:00'");
  ExecOrFail(c.get(), "INSERT INTO t VALUES (1, '2024-03-01 12:00:00')");
  auto fresh = d.Connect();
  ASSERT_TRUE(fresh);
  auto rows = test::QueryRows(fresh.get(), "SELECT @@time_zone, at FROM t");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "+00:00");
  EXPECT_EQ(rows[0][1], "2024-03-01 07:00:00");
}

}  // namespace
}  // namespace qm::db

namespace qm::db {
namespace {

// The hook of the checked call is per thread; each test turns it off again.
struct InjectedFailure {
  InjectedFailure(std::string_view call, int nth) { InjectCallFailureForTest(call, nth); }
  ~InjectedFailure() { InjectCallFailureForTest("", 0); }
};

// A value longer than one piece whose third piece the driver fails to hand
// over: the read fails and the rows end in that error. A value cut short
// would otherwise be copied into an INSERT as if it were the whole value.
TEST(Connection, AFailedPieceFailsTheWholeValue) {
  TestDatabase d("piece");
  auto c = d.Connect();
  ASSERT_TRUE(c);
  ExecOrFail(c.get(), "CREATE TABLE t (id INT PRIMARY KEY, v LONGTEXT)");
  ExecOrFail(c.get(), "INSERT INTO t VALUES (1, REPEAT('x', 20000)), (2, 'next')");
  ASSERT_TRUE(Query(c.get(), "SELECT v FROM t ORDER BY id")) << LastErrorText();
  ASSERT_TRUE(NextRow(c.get()));
  {
    InjectedFailure failure("SQLGetData(next piece)", 2);
    std::optional<std::string> value = ColumnValue(c.get(), 0);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->size(), 0u);  // nothing of the value, not its first pieces
  }
  EXPECT_TRUE(RowsFailed(c.get()));
  EXPECT_FALSE(NextRow(c.get()));  // the rows end in the error
  EXPECT_FALSE(RowsComplete(c.get()));
  EXPECT_TRUE(ContainsText(LastErrorText(), "SQLGetData"));
  FinishQuery(c.get());
  // The next query starts clean.
  ASSERT_TRUE(Query(c.get(), "SELECT LENGTH(v) FROM t WHERE id = 1")) << LastErrorText();
  ASSERT_TRUE(NextRow(c.get()));
  EXPECT_EQ(ColumnText(c.get(), 0), "20000");
  EXPECT_TRUE(RowsComplete(c.get()));
}

// A failure the driver leaves without a diagnostic record still names its
// call: the user never reads "failed: " with nothing after it.
TEST(Connection, EveryFailureNamesItsCause) {
  auto c = test::Connect();
  ASSERT_TRUE(c);
  struct Case {
    const char* name;
    const char* call;
    std::function<bool()> operation;
  };
  const Case cases[] = {
      {"the statement of an Execute", "SQLAllocHandle(STMT)", [&] { return Execute(c.get(), "DO 1"); }},
      {"the reset of the query statement", "SQLAllocHandle(STMT)", [&] { return Query(c.get(), "SELECT 1"); }},
      {"the query statement of a new connection", "SQLAllocHandle(STMT)",
       [] { return OpenConnectionString(test::ConnectionString()) != nullptr; }},
      {"the fetch of a row", "SQLExecDirect", [&] { return Query(c.get(), "SELECT 1"); }},
      {"a later result of an Execute", "SQLMoreResults", [&] { return Execute(c.get(), "DO 1; DO 2"); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    InjectedFailure failure(k.call, 1);
    EXPECT_FALSE(k.operation());
    EXPECT_EQ(LastErrorText(), std::string(k.call) + " failed (return code -1) and the driver gave no diagnostic");
    EXPECT_EQ(LastFailure().call(), k.call);
  }
}

// The driver reads the first OPTION pair of a connection string; the
// multi-statement bit must join that one, or a compound body loses its
// comments on the way to the server.
TEST(Connection, TheMultiStatementBitJoinsTheStringsOwnOption) {
  TestDatabase d("option");
  const std::string trigger =
      "CREATE TRIGGER trg BEFORE INSERT ON t FOR EACH ROW\nBEGIN\n  -- kept\n  SET NEW.n = 1; /* too */\nEND";
  const char* const options[] = {"OPTION=2;", "option=0;", "Option={2}"};
  for (const char* option : options) {
    SCOPED_TRACE(option);
    auto c = OpenConnectionString(test::ConnectionString(d.name()) + option);
    ASSERT_TRUE(c) << LastErrorText();
    ExecOrFail(c.get(), "DROP TABLE IF EXISTS t");
    ExecOrFail(c.get(), "CREATE TABLE t (id INT PRIMARY KEY, n INT)");
    ExecOrFail(c.get(), trigger);
    auto rows = test::QueryRows(c.get(), "SELECT ACTION_STATEMENT FROM information_schema.triggers WHERE "
                                         "trigger_schema = DATABASE() AND trigger_name = 'trg'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].value_or(""), "BEGIN\n  -- kept\n  SET NEW.n = 1; /* too */\nEND");
  }
}

TEST(Connection, NextResultWalksTheResultsOfOneRequest) {
  TestDatabase d("results");
  auto c = d.Connect();
  ASSERT_TRUE(c);
  ExecOrFail(c.get(), "CREATE TABLE t (id INT PRIMARY KEY)");
  ASSERT_TRUE(Query(c.get(), "SELECT 1; SELECT 2 UNION SELECT 3")) << LastErrorText();
  std::vector<std::string> seen;
  do {
    while (NextRow(c.get())) seen.push_back(ColumnText(c.get(), 0));
    ASSERT_TRUE(RowsComplete(c.get()));
  } while (NextResult(c.get()));
  EXPECT_FALSE(RowsFailed(c.get()));  // the end, not an error
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));

  // A failure to move on is an error, not the end of the results.
  ASSERT_TRUE(Query(c.get(), "SELECT 1; SELECT 2")) << LastErrorText();
  ASSERT_TRUE(NextRow(c.get()));
  {
    InjectedFailure failure("SQLMoreResults", 1);
    EXPECT_FALSE(NextResult(c.get()));
  }
  EXPECT_TRUE(RowsFailed(c.get()));
  EXPECT_FALSE(RowsComplete(c.get()));
  EXPECT_TRUE(ContainsText(LastErrorText(), "SQLMoreResults"));
  // The server reports a failing later statement when the request runs.
  EXPECT_FALSE(Query(c.get(), "SELECT 1; SELECT * FROM no_such_table"));
  EXPECT_TRUE(ContainsText(LastErrorText(), "no_such_table"));
}

}  // namespace
}  // namespace qm::db
