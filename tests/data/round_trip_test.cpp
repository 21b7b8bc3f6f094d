// The round trip: a source table full of values that break naive literals, a
// partial copy in the destination; the comparison's script, run through the
// engine's executor or the `mariadb` client, with or without
// NO_BACKSLASH_ESCAPES, must leave the destination equal to the source byte for
// byte.
#include <gtest/gtest.h>

#include "cli/client_script.h"
#include "data_test_support.h"
#include "db/quoting.h"

namespace qm::test {
namespace {

const char* const kTable =
    "CREATE TABLE adv ("
    " id INT AUTO_INCREMENT PRIMARY KEY,"
    " v VARCHAR(100), t TEXT, b BLOB, l VARCHAR(20) CHARACTER SET latin1,"
    " d DECIMAL(12,2), dt DATETIME(6), bits BIT(10), flag BIT(1), j JSON, e ENUM('x','y'), f DOUBLE,"
    " n VARCHAR(5) NULL,"
    " g INT AS (id * 2) VIRTUAL)";

// Every column but the generated one.
const char* const kColumns = "id, v, t, b, l, d, dt, bits, flag, j, e, f, n";

struct Value {
  std::string text;  // into v and t
  std::string bytes; // into b
};

std::vector<Value> AdversarialValues() {
  using namespace std::string_literals;
  return {
      {"it's", "\xff\xfe\xc3\x28"s},                           // a quote; invalid UTF-8
      {"back\\slash", "\0\0"s},                                // a backslash; zero bytes
      {"trailing\\", "'"s},
      {"nul\0inside"s, "\\"s},
      {"line\nfeed", "\r\n\x1d"s},
      {"crlf\r\nend", ""s},                                    // empty blob
      {"gs\x1d" "and separator \r\n\x1d" "inside", "\x1d"s},
      {"emoji \xf0\x9f\x98\x80", "\xf0\x9f\x98"s},
      {"\\'); DROP TABLE adv; -- ", "\\'); DROP TABLE adv; -- "s},
      {"", "x"s},                                               // empty string
      {"  spaced  ", "\x00\x27\x5c\x22"s},
      {"ends with line end\r\n", "\n"s},
      {"plain words", "plain"s},
      {"\"double\" quotes and `ticks`", "\x80"s},
  };
}

class RoundTrip : public SourceAndDestination {
 protected:
  void SetUp() override {
    SourceAndDestination::SetUp();
    if (HasFatalFailure()) return;
    source_db.Exec(kTable);
    // The program's sessions keep an auto-increment value of 0.
    ExecOrFail(source.get(),
               std::string("INSERT INTO adv (") + kColumns +
                   ") VALUES (0, 'zero', 'zero', X'00', 'z', 0.00, '2000-01-01 00:00:00', b'0', b'0', '[]', 'x', 0, '')");
    int id = 1;
    for (const Value& value : AdversarialValues()) {
      const std::string text = "_utf8mb4 " + db::HexLiteral(value.text);
      const std::string row = std::to_string(id);
      ExecOrFail(source.get(),
                 std::string("INSERT INTO adv (") + kColumns + ") VALUES (" + row + ", " + text + ", " + text + ", " +
                     db::HexLiteral(value.bytes) + ", _utf8mb4 X'C3A9C3BC', -1234567890.12, '2024-02-29 13:14:15.123456'," +
                     " b'1010101010', b'1', '{\"k\": \"it''s \\\\\"q\\\\\"\"}', 'y', 0.1, " +
                     (id % 3 == 0 ? "NULL" : "''") + ")");
      ++id;
    }
    // Rows where NULL and the empty string, and the zero date, must stay apart.
    ExecOrFail(source.get(), std::string("INSERT INTO adv (") + kColumns +
                                 ") VALUES (100, NULL, '', NULL, NULL, NULL, '0000-00-00 00:00:00', NULL, NULL, NULL, "
                                 "NULL, NULL, NULL)");
    ExecOrFail(source.get(), std::string("INSERT INTO adv (") + kColumns +
                                 ") VALUES (101, '', NULL, '', '', 0, NULL, b'0', b'0', 'null', 'x', -0.5, '')");

    // A partial copy: every third row is there already.
    destination_db.Exec(kTable);
    ExecOrFail(destination.get(), std::string("INSERT INTO adv (") + kColumns + ") SELECT " + kColumns + " FROM " +
                                      db::BackQuoted(source_db.name()) + ".adv WHERE id % 3 = 1");
  }

  // Every column of every row, as bytes the server holds.
  Rows Contents(db::DbConnection* connection) {
    return QueryRows(connection,
                     "SELECT id, HEX(v), HEX(t), HEX(b), HEX(l), d, dt, HEX(bits), HEX(flag), HEX(j), e, f, "
                     "n IS NULL, HEX(n), g FROM adv ORDER BY id");
  }

  void CompareAndCheckTheScript() {
    Status status = Compare({{"adv", {"id"}}}, {4, 1 << 20, 3});
    ASSERT_TRUE(status.ok()) << status.message();
    ASSERT_EQ(scripts.size(), 1u);
    // 17 source rows, 6 of them in the destination already.
    ASSERT_EQ(StatementsOf(scripts[0].CommandText).size(), 11u);
  }
};

TEST_F(RoundTrip, ThroughTheExecutor) {
  struct Case {
    const char* name;
    std::string session;  // run on the destination connection after connecting
  } cases[] = {
      {"default sql_mode", ""},
      {"NO_BACKSLASH_ESCAPES", "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"},
  };
  CompareAndCheckTheScript();
  if (HasFatalFailure()) return;
  const Rows expected = Contents(source.get());
  ASSERT_EQ(expected.size(), 17u);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ExecOrFail(destination.get(), "DELETE FROM adv WHERE id % 3 <> 1");
    auto connection = destination_db.Connect();
    ASSERT_TRUE(connection);
    if (!k.session.empty()) {
      ExecOrFail(connection.get(), k.session);
      ASSERT_EQ(QueryRows(connection.get(), "SELECT @@SESSION.sql_mode LIKE '%NO_BACKSLASH_ESCAPES%'"),
                (Rows{{std::string("1")}}));
    }
    EXPECT_EQ(Execute(connection.get()), "");
    EXPECT_EQ(Contents(destination.get()), expected);
  }
}

TEST_F(RoundTrip, ThroughTheMariadbClient) {
  struct Case {
    const char* name;
    std::string modes;  // added to the client session's sql_mode
  } cases[] = {
      {"default sql_mode", ",NO_AUTO_VALUE_ON_ZERO"},
      {"NO_BACKSLASH_ESCAPES", ",NO_AUTO_VALUE_ON_ZERO,NO_BACKSLASH_ESCAPES"},
  };
  CompareAndCheckTheScript();
  if (HasFatalFailure()) return;
  const Rows expected = Contents(source.get());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ExecOrFail(destination.get(), "DELETE FROM adv WHERE id % 3 <> 1");
    // The script as a file for the client: its character set and the modes
    // first, then one statement a line. The client learns NO_BACKSLASH_ESCAPES
    // from the server, as with a server-wide mode.
    std::string script = "SET NAMES utf8mb4;\nSET SESSION sql_mode = CONCAT(@@sql_mode, '" + k.modes + "');\n";
    for (const auto& statement : StatementsOf(scripts[0].CommandText)) script += statement + "\n";
    std::string output;
    EXPECT_EQ(RunMariadbClient("--database=" + destination_db.name(), script, &output), 0) << output;
    EXPECT_EQ(Contents(destination.get()), expected);
  }
}

// Under the sync row mode: rows of the copy changed (a value, NULL for '' and
// '' for NULL, bytes of a blob) and rows the source lacks; both ways of
// running the script leave the destination equal to the source, and the next
// comparison finds nothing.
TEST_F(RoundTrip, SyncMendsChangedAndSurplusRows) {
  DataComparisonOptions sync{4, 1 << 20, 3};
  sync.rows = RowMode::Sync;
  const Rows expected = Contents(source.get());
  for (bool client : {false, true}) {
    SCOPED_TRACE(client ? "mariadb client" : "executor");
    ExecAllOrFail(destination.get(), {"UPDATE adv SET v = CONCAT(v, 'x') WHERE id = 1",
                                      "UPDATE adv SET n = IF(n IS NULL, '', NULL) WHERE id IN (4, 7)",
                                      "UPDATE adv SET b = X'00' WHERE id = 10",
                                      "INSERT INTO adv (id, v) VALUES (200, 'surplus'), (201, NULL)"});
    scripts.clear();
    Status status = Compare({{"adv", {"id"}}}, sync);
    ASSERT_TRUE(status.ok()) << status.message();
    ASSERT_EQ(scripts.size(), 1u);
    if (client) {
      std::string script = "SET NAMES utf8mb4;\nSET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO');\n";
      for (const auto& statement : StatementsOf(scripts[0].CommandText)) script += statement + "\n";
      std::string output;
      EXPECT_EQ(RunMariadbClient("--database=" + destination_db.name(), script, &output), 0) << output;
    } else {
      EXPECT_EQ(Execute(), "");
    }
    EXPECT_EQ(Contents(destination.get()), expected);
    scripts.clear();
    ASSERT_TRUE(Compare({{"adv", {"id"}}}, sync).ok());
    EXPECT_TRUE(scripts.empty()) << (scripts.empty() ? "" : scripts[0].CommandText);
  }
}

TEST_F(RoundTrip, InBatchesThroughTheExecutorAndTheMariadbClient) {
  // Eleven missing rows in batches of four: 4, 4, 3 rows a statement.
  CompareAndCheckTheScript();
  if (HasFatalFailure()) return;
  const Rows expected = Contents(source.get());
  const RowBatchLimits batches{4, 1 << 20};

  ExecOrFail(destination.get(), "DELETE FROM adv WHERE id % 3 <> 1");
  auto connection = destination_db.Connect();
  ASSERT_TRUE(connection);
  RecordingResultView rows;
  rows.AddRow(RowText(scripts[0].ObjectName, scripts[0].CommandText), RowIcon::Pending);
  RecordingJobHost host;
  ExecutionState state;
  ExecutionOptions options;
  options.batch_rows = batches.max_rows;
  ExecuteJob(false, connection.get(), scripts, rows, host, state, options, std::chrono::milliseconds(0));
  EXPECT_EQ(state.ErrorReport, "");
  EXPECT_EQ(QueryRows(connection.get(), "SHOW SESSION STATUS LIKE 'Com_insert'"),
            (Rows{{std::string("Com_insert"), std::string("3")}}));
  EXPECT_EQ(Contents(destination.get()), expected);

  // The command line's script in batches, some of them written as hex.
  ExecOrFail(destination.get(), "DELETE FROM adv WHERE id % 3 <> 1");
  cli::ScriptSides sides;
  sides.row_batches = batches;
  const std::string script = cli::ClientScript(scripts, sides);
  size_t batches_written = 0;
  for (size_t at = script.find("START TRANSACTION;"); at != std::string::npos;
       at = script.find("START TRANSACTION;", at + 1)) {
    ++batches_written;
  }
  EXPECT_EQ(batches_written, 3u);
  std::string output;
  EXPECT_EQ(RunMariadbClient("--database=" + destination_db.name(), script, &output), 0) << output;
  EXPECT_EQ(Contents(destination.get()), expected);
}

}  // namespace
}  // namespace qm::test
