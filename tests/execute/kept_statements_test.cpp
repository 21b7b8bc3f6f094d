// Running a data entry whose statements are kept outside the list
// (ScriptItem::Statements) on the real server: one statement at a time and in
// batches they all arrive, the last one without the line end its text ends
// with; statements that cannot be read back midway fail the entry there and
// stop the run, never a success. The statements come from a wrapper that
// gives a chosen number of them and then a read failure.
#include <gtest/gtest.h>

#include <chrono>

#include "execute/executor.h"
#include "script/entry_statements.h"
#include "support/recording_views.h"
#include "support/test_server.h"
#include "support/text_helpers.h"

namespace qm {
namespace {

// The pieces of `text`; after `readable` of them, a read failure.
class KeptStatements : public EntryStatements {
 public:
  KeptStatements(std::string text, std::size_t readable) : text_(std::move(text)), readable_(readable) {}
  std::size_t Count() const override { return SplitStatements(text_).size(); }
  Status ForEach(const StatementVisitor& each) const override {
    std::size_t given = 0;
    bool stopped = false;
    ForEachStatement(text_, [&](std::string_view piece) {
      if (given == readable_) return false;
      ++given;
      stopped = !each(piece);
      return !stopped;
    });
    if (!stopped && given < Count())
      return Status::Error("Reading a temporary file in /tmp failed: Input/output error");
    return Status::Ok();
  }

 private:
  std::string text_;
  std::size_t readable_;
};

TEST(KeptStatements, RunAsReadBackAndAReadFailureStopsTheRun) {
  struct Case {
    const char* name;
    std::size_t batch_rows;
    std::size_t readable;
    std::string ids;  // what the table holds afterwards
    bool done;
  } cases[] = {
      {"one at a time", 0, 5, "1,2,3,4,5", true},
      {"in batches", 3, 5, "1,2,3,4,5", true},
      {"one at a time, unreadable after two", 0, 2, "1,2", false},
      {"in batches, unreadable after four", 3, 4, "1,2,3,4", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestDatabase database("kept");
    auto connection = database.Connect();
    ASSERT_TRUE(connection);
    test::ExecAllOrFail(connection.get(), {"CREATE TABLE t (id INT PRIMARY KEY)", "CREATE TABLE after (id INT)"});
    const std::string into = "INSERT INTO `" + database.name() + "`.`t` VALUES(";
    std::string text;
    for (int id = 1; id <= 5; ++id) {
      text += into + std::to_string(id) + ");" + (id < 5 ? std::string(StatementSeparator) : "\r\n");
    }
    ScriptItem rows("t", into + "1);", EntryKind::Rows, EntryAction::Insert);
    rows.Statements = std::make_shared<KeptStatements>(text, c.readable);
    ScriptList scripts = {rows, ScriptItem("after", "INSERT INTO after VALUES (1);")};
    test::RecordingResultView view;
    for (const ScriptItem& item : scripts) view.AddRow(RowText(item.ObjectName, item.CommandText), RowIcon::Pending);
    test::RecordingJobHost host;
    ExecutionState state;
    ExecutionOptions options;
    options.batch_rows = c.batch_rows;
    ExecuteJob(false, connection.get(), scripts, view, host, state, options, std::chrono::milliseconds(0));

    EXPECT_EQ(test::One(connection.get(), "SELECT IFNULL(GROUP_CONCAT(id ORDER BY id), '') FROM t"), c.ids);
    const RunSummary& summary = state.Summary;
    ASSERT_EQ(view.rows.size(), 2u);
    if (c.done) {
      EXPECT_EQ(state.ErrorReport, "");
      EXPECT_EQ(summary.entries_done, 2u);
      EXPECT_EQ(summary.statements_done, 6u);
      EXPECT_EQ(view.rows[0].icon, RowIcon::Done);
      continue;
    }
    EXPECT_EQ(view.rows[0].icon, RowIcon::Failed);
    EXPECT_EQ(view.rows[1].icon, RowIcon::Pending) << "the entry after it does not run";
    EXPECT_EQ(test::One(connection.get(), "SELECT COUNT(*) FROM after"), "0");
    EXPECT_EQ(summary.halt, RunHalt::StoppedOnError);
    EXPECT_EQ(summary.statements_done, c.readable);
    EXPECT_EQ(summary.statements_not_run, 5 - c.readable + 1);
    EXPECT_EQ(summary.entries_failed, 1u);
    EXPECT_EQ(summary.entries_not_run, 1u);
    EXPECT_TRUE(test::ContainsText(state.ErrorReport,
                                   "Reading a temporary file in /tmp failed: Input/output error -- "
                                   "the entry's statements from here on were not run"))
        << state.ErrorReport;
  }
}

}  // namespace
}  // namespace qm
