// Running script entries on the real server: statement splitting and trimming,
// failures recorded while the rest still runs, the error report's format, row
// icons and selection, the foreign-key wrapper, and a destination that is
// gone or missing.
#include "execute/executor.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/recording_views.h"
#include "support/test_server.h"
#include "support/text_helpers.h"

namespace qm {
namespace {

using test::Count;
using test::Join;
using test::QueryRows;
using Rows = std::vector<std::vector<std::optional<std::string>>>;

// The report entry of a statement that fails, with the server's own message.
std::string FailureEntry(db::DbConnection* connection, const std::string& statement) {
  // Sends the statement for real, because the server's message can only be read back after a
  // failure. A caller must therefore build the entry with a statement that is sure to be refused:
  // one that succeeds fails this check and leaves its changes in the tables.
  EXPECT_FALSE(db::Execute(connection, statement)) << statement;
  return "Command: " + statement + "\r\nDetails: " + db::LastErrorText() + "\r\n\r\n";
}

// GoogleTest builds a new fixture for each test, so each starts with empty tables, an empty view
// and a fresh state. The tables serve different checks: `runs` records execution order through its
// AUTO_INCREMENT key, while `parent` and `child` exist for the foreign-key wrapper.
class Executor : public ::testing::Test {
 protected:
  void SetUp() override {
    connection = database.Connect();
    ASSERT_TRUE(connection);
    test::ExecAllOrFail(connection.get(), {
        "CREATE TABLE t (id INT PRIMARY KEY)",
        "CREATE TABLE runs (seq INT AUTO_INCREMENT PRIMARY KEY, row_index INT)",
        "CREATE TABLE parent (id INT PRIMARY KEY)",
        "CREATE TABLE child (id INT PRIMARY KEY, parent_id INT, FOREIGN KEY (parent_id) REFERENCES parent (id))",
    });
  }

  // Replaces the scripts but appends to the view, so row numbers match script indexes only when it
  // is called once per test.
  void AddRows(const ScriptList& list) {
    scripts = list;
    for (const auto& item : scripts) view.AddRow(RowText(item.ObjectName, item.CommandText), RowIcon::Pending);
    // Drops whatever adding the rows logged, so the expected call lists hold just what the job
    // itself did.
    view.calls.clear();
  }

  // Passes a zero pause to keep the tests quick; the default pause is measured in one test that
  // calls ExecuteJob directly.
  void Run(bool selection, db::DbConnection* destination) {
    ExecuteJob(selection, destination, scripts, view, host, state, std::chrono::milliseconds(0));
  }

  // Declared before `connection` on purpose: members are destroyed in reverse order, so the
  // connection closes before the database object goes away.
  test::TestDatabase database{"exec"};
  std::unique_ptr<db::DbConnection> connection;
  ScriptList scripts;
  test::RecordingResultView view;
  test::RecordingJobHost host;
  ExecutionState state;
};

TEST_F(Executor, RunsEveryEntryInsideTheForeignKeyWrapper) {
  // The child row refers to a parent that does not exist: only with the
  // foreign-key checks off does it go in.
  AddRows({{"child", "INSERT INTO child VALUES (1, 99)"}, {"t", "INSERT INTO t VALUES (1)" + std::string(StatementSeparator) + "INSERT INTO t VALUES (2)"}});
  // The steady clock cannot jump back, so a change of system time during the run cannot upset the
  // lower bound checked below.
  const auto started = std::chrono::steady_clock::now();
  ExecuteJob(false, connection.get(), scripts, view, host, state);  // the default pause
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));

  EXPECT_EQ(state.ErrorReport, "");
  EXPECT_EQ(host.calls, (std::vector<std::string>{"event 20", "compare-mode true", "event 21"}));
  EXPECT_EQ(view.calls, (std::vector<std::string>{"select-only 0", "icon 0 running", "icon 0 done", "select-only 1",
                                                  "icon 1 running", "icon 1 done"}));
  // Each "select-only" replaces the selection, so after rows 0 and 1 just the last one run stays
  // selected.
  EXPECT_EQ(view.selected_, (std::set<int>{1}));
  EXPECT_EQ(QueryRows(connection.get(), "SELECT COUNT(*) FROM child"), (Rows{{std::string("1")}}));
  // Two rows from a single entry show that its text was split at the separator and both parts were
  // sent.
  EXPECT_EQ(QueryRows(connection.get(), "SELECT COUNT(*) FROM t"), (Rows{{std::string("2")}}));
  // The closing statement put the earlier setting back.
  EXPECT_EQ(QueryRows(connection.get(), "SELECT @@FOREIGN_KEY_CHECKS, @OLD_FOREIGN_KEY_CHECKS"),
            (Rows{{std::string("1"), std::string("1")}}));
}

// The rows are selected as 2, 0 but must run as 0, 2. Reading `runs` by `seq` gives the order in
// which the inserts reached the server, whatever their values.
TEST_F(Executor, SelectedRowsRunInRowOrder) {
  ScriptList list;
  for (int r = 0; r < 4; ++r) list.push_back({"runs", "INSERT INTO runs (row_index) VALUES (" + std::to_string(r) + ")"});
  AddRows(list);
  view.SetSelected({2, 0});
  Run(true, connection.get());
  EXPECT_EQ(QueryRows(connection.get(), "SELECT row_index FROM runs ORDER BY seq"),
            (Rows{{std::string("0")}, {std::string("2")}}));
  // No "select-only" appears here: a run over the selection leaves the user's selection as it was,
  // unlike a run over the whole list.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"icon 0 running", "icon 0 done", "icon 2 running", "icon 2 done"}));
  EXPECT_EQ(view.selected_, (std::set<int>{0, 2}));
  EXPECT_EQ(view.rows[1].icon, RowIcon::Pending);
  EXPECT_EQ(view.rows[3].icon, RowIcon::Pending);
  EXPECT_EQ(state.ErrorReport, "");
}

// A list whose filter hides some rows.
class FilteredView : public test::RecordingResultView {
 public:
  // Overrides the question ExecuteJob's choice of rows depends on; the test fills `hidden` with
  // row indexes before the run.
  bool IsRowHidden(int row) override { return hidden.count(row) != 0; }
  std::set<int> hidden;
};

// With rows 1 and 2 hidden, a full run of four leaves 0 and 3, and a selection of 1, 2, 3 leaves
// only 3. Hidden rows get no icon change either.
TEST_F(Executor, HiddenRowsRunNeitherAmongAllNorAmongTheSelected) {
  ScriptList list;
  for (int r = 0; r < 4; ++r) list.push_back({"runs", "INSERT INTO runs (row_index) VALUES (" + std::to_string(r) + ")"});
  struct Case {
    const char* name;
    bool selection;
    std::set<int> selected;
    std::vector<std::string> ran;
    std::vector<std::string> calls;
  } cases[] = {
      {"every row", false, {}, {"0", "3"},
       {"select-only 0", "icon 0 running", "icon 0 done", "select-only 3", "icon 3 running", "icon 3 done"}},
      {"the selected rows", true, {1, 2, 3}, {"3"}, {"icon 3 running", "icon 3 done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the table between cases. It does not matter whether the numbering of `seq` starts
    // over, since the query uses it just for ordering.
    test::ExecAllOrFail(connection.get(), {"DELETE FROM runs"});
    FilteredView filtered;
    filtered.hidden = {1, 2};
    for (const auto& item : list) filtered.AddRow(RowText(item.ObjectName, item.CommandText), RowIcon::Pending);
    filtered.calls.clear();
    filtered.SetSelected(c.selected);
    // Called directly because Run would use the fixture's own view and scripts, not the filtered
    // ones.
    ExecuteJob(c.selection, connection.get(), list, filtered, host, state, std::chrono::milliseconds(0));
    Rows expected;
    for (const std::string& r : c.ran) expected.push_back({r});
    EXPECT_EQ(QueryRows(connection.get(), "SELECT row_index FROM runs ORDER BY seq"), expected);
    EXPECT_EQ(filtered.calls, c.calls);
    // `state` is shared by both cases, so this also shows that the summary starts afresh: 2
    // entries, then 1, not 3.
    EXPECT_EQ(state.Summary.entries, c.ran.size());
  }
}

TEST_F(Executor, NoSelectedRowSendsOnlyTheWrapper) {
  AddRows({{"t", "INSERT INTO t VALUES (1)"}});
  Run(true, connection.get());
  EXPECT_EQ(view.calls, std::vector<std::string>{});
  EXPECT_EQ(state.ErrorReport, "");
  // A user variable that was never set reads as NULL, so the 1 proves that the wrapper's opening
  // ran although no entry did.
  EXPECT_EQ(QueryRows(connection.get(), "SELECT COUNT(*), @OLD_FOREIGN_KEY_CHECKS FROM t"),
            (Rows{{std::string("0"), std::string("1")}}));
}

TEST_F(Executor, AFailedStatementIsRecordedAndTheRestStillRuns) {
  const std::string failing = "INSERT INTO no_such_table VALUES (2)";
  AddRows({{"t", Join({"INSERT INTO t VALUES (1)", failing, "INSERT INTO t VALUES (3)"})}, {"t", "INSERT INTO t VALUES (4)"}});
  // Built before the run on the same connection; the refused insert changes nothing in `t`, so the
  // ids checked below come from the job alone.
  const std::string entry = FailureEntry(connection.get(), failing);
  Run(false, connection.get());
  EXPECT_EQ(state.ErrorReport, entry);
  // One failure among three statements is enough to mark the whole entry failed, even though the
  // statements before and after it went in.
  EXPECT_EQ(view.rows[0].icon, RowIcon::Failed);
  EXPECT_EQ(view.rows[1].icon, RowIcon::Done);
  EXPECT_EQ(QueryRows(connection.get(), "SELECT id FROM t ORDER BY id"),
            (Rows{{std::string("1")}, {std::string("3")}, {std::string("4")}}));
}

TEST_F(Executor, TwoFailedEntriesReportInTheOrderTheyRan) {
  const std::string first = "INSERT INTO t VALUES ('not a number')";
  const std::string second = "SELEC 1";
  AddRows({{"a", first}, {"b", "INSERT INTO t VALUES (1)"}, {"c", second}});
  // C++ does not fix which of the two calls runs first, but each returns a finished string, so the
  // joined text is in order either way.
  const std::string expected = FailureEntry(connection.get(), first) + FailureEntry(connection.get(), second);
  Run(false, connection.get());
  EXPECT_EQ(state.ErrorReport, expected);
  EXPECT_EQ(view.rows[0].icon, RowIcon::Failed);
  EXPECT_EQ(view.rows[1].icon, RowIcon::Done);
  EXPECT_EQ(view.rows[2].icon, RowIcon::Failed);
}

// The failing statements double as a probe for trimming, since the report quotes what was sent: "
// SELEC 1  " must come back as "SELEC 1", while "\n\tSELEC 1\t" must keep its tabs and line end.
TEST_F(Executor, RunStatementsSplitsAndTrims) {
  const std::string sep(StatementSeparator);
  struct Case {
    const char* name;
    std::string command_text;
    std::vector<std::string> failing;  // the statements expected to fail, as sent
    std::vector<std::string> rows;     // ids in t afterwards
  } cases[] = {
      {"a final line end sends no empty statement", "INSERT INTO t VALUES (1)\r\n", {}, {"1"}},
      {"of two final line ends one stays", "INSERT INTO t VALUES (1)" + sep + "INSERT INTO t VALUES (2)\r\n\r\n", {}, {"1", "2"}},
      {"an empty text sends one empty statement", "", {""}, {}},
      {"two separators in a row send an empty statement", "INSERT INTO t VALUES (1)" + sep + sep + "INSERT INTO t VALUES (2)", {""}, {"1", "2"}},
      {"spaces around a statement are not sent", "   INSERT INTO t VALUES (1)  " + sep + "  SELEC 1  ", {"SELEC 1"}, {"1"}},
      {"a tab or line end at either end stays", "\n\tSELEC 1\t" + sep + "INSERT INTO t VALUES (1)", {"\n\tSELEC 1\t"}, {"1"}},
      {"a plain line end does not split", "INSERT INTO t\r\nVALUES (1)", {}, {"1"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The cases reuse ids 1 and 2, which would collide on the primary key if rows were left from
    // the case before.
    test::ExecOrFail(connection.get(), "DELETE FROM t");
    std::string expected;
    for (const auto& statement : k.failing) expected += FailureEntry(connection.get(), statement);
    // Stale text that RunStatements must replace, not append to; in a case without failures the
    // result has to be empty.
    state.ItemErrorText = "left over";
    EXPECT_EQ(RunStatements(connection.get(), k.command_text, state), static_cast<int>(k.failing.size()));
    EXPECT_EQ(state.ItemErrorText, expected);
    Rows rows;
    for (const auto& id : k.rows) rows.push_back({id});
    EXPECT_EQ(QueryRows(connection.get(), "SELECT id FROM t ORDER BY id"), rows);
  }
}

// 256 is the smallest positive count whose low eight bits are all zero, so a failure count
// squeezed into one byte would come out as 0 and look like success.
TEST_F(Executor, ManyFailuresAreAllCounted) {
  std::vector<std::string> statements(256, "INSERT INTO no_such_table VALUES (1)");
  AddRows({{"t", Join(statements)}});
  Run(false, connection.get());
  EXPECT_EQ(view.rows[0].icon, RowIcon::Failed);
  EXPECT_EQ(Count(state.ErrorReport, "Command: INSERT INTO no_such_table VALUES (1)\r\nDetails: "), 256u);
  EXPECT_EQ(RunStatements(connection.get(), Join(statements), state), 256);
}

TEST_F(Executor, AnOpeningStatementThatFailsRunsNoEntry) {
  // A second session that the first one kills. The client object stays non-null, so the job gets a
  // destination that looks usable and finds out at its first statement.
  auto doomed = database.Connect();
  ASSERT_TRUE(doomed);
  const Rows id = QueryRows(doomed.get(), "SELECT CONNECTION_ID()");
  ASSERT_EQ(id.size(), 1u);
  test::ExecOrFail(connection.get(), "KILL CONNECTION " + id[0][0].value_or(""));

  AddRows({{"t", "INSERT INTO t VALUES (1)"}});
  Run(false, doomed.get());
  const std::string head = "Command: Set FOREIGN_KEY_CHECKS = FALSE \r\nDetails: ";
  // Strictly greater, so the details cannot be empty; it also keeps the `size() - 4` below from
  // wrapping round. The server's wording itself is not compared.
  ASSERT_GT(state.ErrorReport.size(), head.size() + 4);
  EXPECT_EQ(state.ErrorReport.substr(0, head.size()), head);
  EXPECT_EQ(state.ErrorReport.substr(state.ErrorReport.size() - 4), "\r\n\r\n");
  // A single entry means that nothing after the failed opening statement was reported, neither an
  // insert nor the closing statement.
  EXPECT_EQ(Count(state.ErrorReport, "Command: "), 1u);
  EXPECT_EQ(view.calls, std::vector<std::string>{});
  // The host still gets the same three calls as in a successful run, so the closing event arrives
  // even when no entry was run.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"event 20", "compare-mode true", "event 21"}));
  EXPECT_EQ(QueryRows(connection.get(), "SELECT COUNT(*) FROM t"), (Rows{{std::string("0")}}));
}

TEST_F(Executor, WithoutADestinationTheReportHasEmptyDetails) {
  // An earlier failure on this thread does not leak into the report.
  EXPECT_FALSE(db::Execute(connection.get(), "SELEC 1"));
  AddRows({{"t", "INSERT INTO t VALUES (1)"}, {"t", "INSERT INTO t VALUES (2)"}});
  // A null destination is a supported input: the run ends at the opening statement as with a dead
  // connection, but with no server message to quote.
  Run(false, nullptr);
  EXPECT_EQ(state.ErrorReport, "Command: Set FOREIGN_KEY_CHECKS = FALSE \r\nDetails: \r\n\r\n");
  EXPECT_EQ(view.calls, std::vector<std::string>{});
  EXPECT_EQ(host.calls, (std::vector<std::string>{"event 20", "compare-mode true", "event 21"}));
}

TEST_F(Executor, ASecondRunStartsAFreshReport) {
  AddRows({{"t", "SELEC 1"}});
  Run(false, connection.get());
  ASSERT_NE(state.ErrorReport, "");
  // Edits the script in place, because a second AddRows would append another row to the view. Row
  // 0 must then go from failed to done.
  scripts[0].CommandText = "INSERT INTO t VALUES (1)";
  Run(false, connection.get());
  EXPECT_EQ(state.ErrorReport, "");
  EXPECT_EQ(view.rows[0].icon, RowIcon::Done);
}

}  // namespace
}  // namespace qm
