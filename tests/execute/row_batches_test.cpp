// Bulk mode: the single-row INSERTs of a data entry cut into multi-row
// batches (the pure grouping), and run on the real server: the batch sizes the
// server sees, a refused batch run again row by row so the failing row is the
// one named, --on-error stop and continue, and a table whose engine cannot
// take a failed statement back.
#include "execute/row_batches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "execute/executor.h"
#include "execute/row_sizes.h"
#include "support/recording_views.h"
#include "support/test_server.h"
#include "support/text_helpers.h"

namespace qm {
namespace {

using test::QueryRows;
using Rows = std::vector<std::vector<std::optional<std::string>>>;
using test::ContainsText;
using test::Join;
using test::StartsWithText;

std::vector<std::vector<std::string>> Batches(const std::string& text, size_t rows, size_t bytes) {
  std::vector<std::vector<std::string>> batches;
  ForEachBatch(text, RowBatchLimits{rows, bytes}, [&](const std::vector<std::string_view>& batch) {
    batches.emplace_back(batch.begin(), batch.end());
    return true;
  });
  return batches;
}

TEST(SplitRowInsert, FindsTheHeadOfEveryFormTheComparisonWrites) {
  struct Case {
    const char* name;
    std::string statement;
    std::optional<std::string> head;  // nullopt: not a batchable row
    std::string row;
  } cases[] = {
      {"plain", "INSERT INTO `d`.`t` VALUES('1','a');", "INSERT INTO `d`.`t` VALUES", "('1','a')"},
      {"column list", "INSERT INTO `d`.`t` (`a`,`b c`) VALUES('1',NULL);", "INSERT INTO `d`.`t` (`a`,`b c`) VALUES",
       "('1',NULL)"},
      {"space before the row", "INSERT INTO `d`.`t` VALUES ('1');", "INSERT INTO `d`.`t` VALUES ", "('1')"},
      {"VALUES( inside a name", "INSERT INTO `d`.`x VALUES(` VALUES(1);", "INSERT INTO `d`.`x VALUES(` VALUES",
       "(1)"},
      {"doubled back-quote in a name", "INSERT INTO `d`.`a``b` VALUES(1);", "INSERT INTO `d`.`a``b` VALUES", "(1)"},
      {"no final semicolon", "INSERT INTO `d`.`t` VALUES(1)", std::nullopt, ""},
      {"INSERT ... SELECT", "INSERT INTO `d`.`t` SELECT 1;", std::nullopt, ""},
      {"INSERT IGNORE", "INSERT IGNORE INTO `d`.`t` VALUES(1);", std::nullopt, ""},
      {"an UPDATE", "UPDATE `d`.`t` SET `v` = 1 WHERE `id` = 2;", std::nullopt, ""},
      {"unclosed name", "INSERT INTO `d`.`t VALUES(1);", std::nullopt, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::optional<RowInsert> insert = SplitRowInsert(k.statement);
    ASSERT_EQ(insert.has_value(), k.head.has_value());
    if (!insert) continue;
    EXPECT_EQ(insert->head, *k.head);
    EXPECT_EQ(insert->row, k.row);
  }
}

TEST(ForEachBatch, CutsByRowsBytesAndHeadAndLeavesOtherStatementsAlone) {
  std::vector<std::string> rows;
  for (int i = 1; i <= 10; ++i) rows.push_back("INSERT INTO `d`.`t` VALUES(" + std::to_string(i) + ");");
  const std::string ten = Join(rows) + "\r\n";  // the entry's last statement ends with a line end

  auto sizes = [](const std::vector<std::vector<std::string>>& batches) {
    std::vector<size_t> out;
    for (const auto& b : batches) out.push_back(b.size());
    return out;
  };
  EXPECT_EQ(sizes(Batches(ten, 3, 1 << 20)), (std::vector<size_t>{3, 3, 3, 1}));
  EXPECT_EQ(sizes(Batches(ten, 1, 1 << 20)), (std::vector<size_t>(10, 1)));
  // "INSERT INTO `d`.`t` VALUES" is 26 bytes, each row 3 or 4 and its comma,
  // the final ';': three one-digit rows are 26 + 3 + 1 + 3 + 1 + 3 + 1 = 38.
  EXPECT_EQ(sizes(Batches(ten, 100, 38)), (std::vector<size_t>{3, 3, 3, 1}));
  EXPECT_EQ(sizes(Batches(ten, 100, 37)), (std::vector<size_t>{2, 2, 2, 2, 2}));
  // A row larger than the limit still goes, alone.
  EXPECT_EQ(sizes(Batches(ten, 100, 5)), (std::vector<size_t>(10, 1)));
  EXPECT_EQ(Batches(ten, 3, 1 << 20).back(), (std::vector<std::string>{"INSERT INTO `d`.`t` VALUES(10);"}));

  // Another table's head or another statement ends the batch; the other
  // statement stands alone exactly as it was.
  const std::string mixed = Join({"INSERT INTO `d`.`t` VALUES(1);", "INSERT INTO `d`.`t` VALUES(2);",
                                  " UPDATE `d`.`t` SET v = 1;", "INSERT INTO `d`.`t` VALUES(3);",
                                  "INSERT INTO `d`.`u` VALUES(4);", "INSERT INTO `d`.`u` VALUES(5);"});
  EXPECT_EQ(Batches(mixed, 10, 1 << 20),
            (std::vector<std::vector<std::string>>{
                {"INSERT INTO `d`.`t` VALUES(1);", "INSERT INTO `d`.`t` VALUES(2);"},
                {" UPDATE `d`.`t` SET v = 1;"},
                {"INSERT INTO `d`.`t` VALUES(3);"},
                {"INSERT INTO `d`.`u` VALUES(4);", "INSERT INTO `d`.`u` VALUES(5);"}}));
  EXPECT_EQ(BatchStatement({"INSERT INTO `d`.`t` (`a`) VALUES('x,y');", "INSERT INTO `d`.`t` (`a`) VALUES(');');"}),
            "INSERT INTO `d`.`t` (`a`) VALUES('x,y'),(');');");
}

TEST(RowValueTexts, SplitsAtCommasOutsideQuotes) {
  EXPECT_EQ(RowValueTexts("('1','a,b',NULL,X'2C',_latin1 'it''s','back\\',slash')"),
            (std::vector<std::string>{"'1'", "'a,b'", "NULL", "X'2C'", "_latin1 'it''s'", "'back\\',slash'"}));
  EXPECT_EQ(RowValueTexts("not a row"), (std::vector<std::string>{}));
}

// Ten rows of `t` (id INT PRIMARY KEY, v VARCHAR(3)) as a data entry; row 5's
// value does not fit when `failing`.
class BatchedRows : public ::testing::Test {
 protected:
  void SetUp() override {
    connection = database.Connect();
    ASSERT_TRUE(connection);
  }

  void MakeTable(const std::string& engine) {
    database.Exec("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(3)) ENGINE=" + engine);
  }

  // A thread that waits (up to 10 s) for a session of this database to sleep
  // in a trigger, then calls `act` with a second connection and its id.
  std::thread WhenASessionSleeps(std::function<void(db::DbConnection* admin, const std::string& id)> act) {
    return std::thread([this, act = std::move(act)] {
      auto admin = test::Connect();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (admin && std::chrono::steady_clock::now() < until) {
        Rows rows = QueryRows(admin.get(), "SELECT ID FROM information_schema.PROCESSLIST WHERE STATE = 'User sleep' "
                                           "AND DB = '" + database.name() + "'");
        if (!rows.empty() && rows[0][0]) {
          act(admin.get(), *rows[0][0]);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }

  ScriptItem Entry(bool failing) {
    std::vector<std::string> rows;
    for (int i = 1; i <= 10; ++i) rows.push_back(Row(i, failing && i == 5 ? "long" : "v"));
    return {"t", Join(rows) + "\r\n", EntryKind::Rows, EntryAction::Insert};
  }

  std::string Row(int id, const std::string& value) {
    return "INSERT INTO `" + database.name() + "`.`t` VALUES('" + std::to_string(id) + "','" + value + "');";
  }

  // Runs the entry on a fresh connection; returns the INSERT statements the
  // server received from it (0 when the run lost it).
  size_t Run(const ScriptItem& item, size_t batch_rows, OnError on_error) {
    auto destination = database.Connect();
    EXPECT_TRUE(destination);
    if (!destination) return 0;
    scripts = {item};
    view = test::RecordingResultView{};
    view.AddRow(RowText(item.ObjectName, item.CommandText), RowIcon::Pending);
    ExecutionOptions options;
    options.on_error = on_error;
    options.batch_rows = batch_rows;
    state = ExecutionState{};
    ExecuteJob(false, destination.get(), scripts, view, host, state, options, std::chrono::milliseconds(0));
    if (state.Summary.halt == RunHalt::ConnectionLost) return 0;
    Rows inserts = QueryRows(destination.get(), "SHOW SESSION STATUS LIKE 'Com_insert'");
    return inserts.size() == 1 && inserts[0].size() == 2 ? std::stoul(inserts[0][1].value_or("0")) : 0;
  }

  std::string Ids() {
    Rows rows = QueryRows(connection.get(), "SELECT IFNULL(GROUP_CONCAT(id ORDER BY id), '') FROM t");
    return rows.size() == 1 ? rows[0][0].value_or("NULL") : "<no row>";
  }

  // The report entry of row 5 sent alone, with the server's own message.
  std::string RowFiveFailure() {
    auto strict = database.Connect();
    EXPECT_TRUE(strict);
    test::ExecOrFail(strict.get(), "SET SESSION sql_mode = 'STRICT_ALL_TABLES'");
    const std::string statement = Row(5, "long");
    EXPECT_FALSE(db::Execute(strict.get(), statement));
    return "Command: " + statement + "\r\nDetails: " + db::LastErrorText() + "\r\n\r\n";
  }

  test::TestDatabase database{"batch"};
  std::unique_ptr<db::DbConnection> connection;
  ScriptList scripts;
  test::RecordingResultView view;
  test::RecordingJobHost host;
  ExecutionState state;
};

TEST_F(BatchedRows, RowsGoInBatchesOfAtMostN) {
  MakeTable("InnoDB");
  struct Case {
    size_t batch_rows;
    size_t inserts;  // statements the server received
  } cases[] = {{0, 10}, {1, 10}, {3, 4}, {10, 1}, {1000, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE("batch rows " + std::to_string(k.batch_rows));
    test::ExecOrFail(connection.get(), "DELETE FROM t");
    EXPECT_EQ(Run(Entry(false), k.batch_rows, OnError::Stop), k.inserts);
    EXPECT_EQ(state.ErrorReport, "");
    EXPECT_EQ(Ids(), "1,2,3,4,5,6,7,8,9,10");
    EXPECT_EQ(state.Summary.statements_done, 10u);  // counted per row, as without batches
    EXPECT_EQ(state.Summary.entries_done, 1u);
    EXPECT_EQ(view.rows[0].icon, RowIcon::Done);
  }
}

TEST_F(BatchedRows, ARefusedBatchIsRunAgainRowByRowNamingTheFailingRow) {
  struct Case {
    const char* name;
    std::string engine;
    OnError on_error;
    std::string ids;
    size_t failed, done, not_run;
  } cases[] = {
      // Rows 4, 5, 6 are one batch; the server takes it back whole, row 4
      // goes in alone, row 5 fails, and stop sends nothing after it.
      {"InnoDB, stop", "InnoDB", OnError::Stop, "1,2,3,4", 1, 4, 5},
      {"InnoDB, continue", "InnoDB", OnError::Continue, "1,2,3,4,6,7,8,9,10", 1, 9, 0},
      // MyISAM keeps the rows before a failing one: its rows go one by one,
      // so no row is sent twice and only row 5 is reported.
      {"MyISAM, stop", "MyISAM", OnError::Stop, "1,2,3,4", 1, 4, 5},
      {"MyISAM, continue", "MyISAM", OnError::Continue, "1,2,3,4,6,7,8,9,10", 1, 9, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    database.Exec("DROP TABLE IF EXISTS t");
    MakeTable(k.engine);
    Run(Entry(true), 3, k.on_error);
    const std::string not_run = k.on_error == OnError::Stop ? NotRunText(5, RunHalt::StoppedOnError) + "\r\n\r\n" : "";
    EXPECT_EQ(state.ErrorReport, RowFiveFailure() + not_run);
    EXPECT_EQ(Ids(), k.ids);
    EXPECT_EQ(state.Summary.statements_failed, k.failed);
    EXPECT_EQ(state.Summary.statements_done, k.done);
    EXPECT_EQ(state.Summary.statements_not_run, k.not_run);
    EXPECT_EQ(view.rows[0].icon, RowIcon::Failed);
  }
}

TEST_F(BatchedRows, ALinkLostInsideABatchLeavesNoneOfItsRowsAndCountsThemNotRun) {
  MakeTable("InnoDB");
  database.Exec("CREATE TRIGGER t_wait BEFORE INSERT ON t FOR EACH ROW BEGIN IF NEW.id = 5 THEN "
                "SET @w = SLEEP(5); END IF; END");
  // Kills the executing session while the batch of rows 4, 5 and 6 sleeps
  // in the trigger, before its COMMIT.
  std::atomic<bool> killed{false};
  std::thread killer = WhenASessionSleeps([&](db::DbConnection* admin, const std::string& id) {
    killed = db::Execute(admin, "KILL CONNECTION " + id);
  });
  Run(Entry(false), 3, OnError::Continue);
  killer.join();
  ASSERT_TRUE(killed);

  const RunSummary& s = state.Summary;
  EXPECT_EQ(s.halt, RunHalt::ConnectionLost);
  EXPECT_EQ(s.statements_done, 3u);
  EXPECT_EQ(s.statements_unknown, 0u);
  EXPECT_EQ(s.statements_not_run, 7u);  // the batch's three, and the four after it
  const std::string batch = "Command: INSERT INTO `" + database.name() + "`.`t` VALUES('4','v'),('5','v'),('6','v');";
  EXPECT_TRUE(StartsWithText(state.ErrorReport, batch));
  EXPECT_TRUE(ContainsText(state.ErrorReport,
                           "-- not applied: the connection was lost before the batch's transaction was "
                           "committed (a batch of 3 rows)\r\n\r\n"));
  EXPECT_EQ(Ids(), "1,2,3");
}

TEST_F(BatchedRows, AnInterruptCancelsTheBatchInFlightAndLeavesNoneOfItsRows) {
  MakeTable("InnoDB");
  database.Exec("CREATE TRIGGER t_wait BEFORE INSERT ON t FOR EACH ROW BEGIN IF NEW.id = 5 THEN "
                "SET @w = SLEEP(20); END IF; END");
  // What the command line's signal thread does while the batch of rows 4, 5
  // and 6 sleeps in the trigger: record the signal, then KILL QUERY.
  std::atomic<int> interrupt{0};
  std::atomic<bool> cancelled{false};
  std::thread canceller = WhenASessionSleeps([&](db::DbConnection* admin, const std::string& id) {
    interrupt = 2;
    cancelled = db::Execute(admin, "KILL QUERY " + id);
  });
  auto destination = database.Connect();
  ASSERT_TRUE(destination);
  scripts = {Entry(false)};
  view.AddRow(RowText(scripts[0].ObjectName, scripts[0].CommandText), RowIcon::Pending);
  ExecutionOptions options;
  options.batch_rows = 3;
  options.interrupt = &interrupt;
  const auto started = std::chrono::steady_clock::now();
  ExecuteJob(false, destination.get(), scripts, view, host, state, options, std::chrono::milliseconds(0));
  canceller.join();
  ASSERT_TRUE(cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  const RunSummary& s = state.Summary;
  EXPECT_EQ(s.halt, RunHalt::Interrupted);
  EXPECT_EQ(s.statements_done, 3u);
  EXPECT_EQ(s.statements_cancelled, 3u);  // the whole batch, taken back
  EXPECT_EQ(s.statements_not_run, 4u);
  const std::string batch = "Command: INSERT INTO `" + database.name() + "`.`t` VALUES('4','v'),('5','v'),('6','v');";
  EXPECT_TRUE(StartsWithText(state.ErrorReport, batch)) << state.ErrorReport;
  EXPECT_TRUE(ContainsText(state.ErrorReport, "-- cancelled on the server after SIGINT (a batch of 3 rows)\r\n\r\n"));
  EXPECT_EQ(Ids(), "1,2,3");
  // The session goes on: its transaction was rolled back and the lock given back.
  EXPECT_EQ(test::One(destination.get(), "SELECT @@in_transaction"), "0");
}

}  // namespace
}  // namespace qm
