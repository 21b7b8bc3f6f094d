// CompareJob's conversation with the window, recorded: its first and last
// events, the emptied result, the message when a side is not connected, and
// what a failed read of the engine leaves behind.
#include <gtest/gtest.h>

#include "app/compare_job.h"
#include "support/recording_views.h"
#include "support/test_server.h"
#include "support/text_helpers.h"

namespace qm::test {
namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// Covers both ways a side can be missing and both at once. The job ends early in each case, yet
// must still empty the old result and send its closing event.
TEST(CompareJobTest, ASideThatIsNotConnectedAsksForADatabase) {
  auto connected = Connect();
  ASSERT_NE(connected, nullptr);
  struct Case {
    const char* name;
    db::DbConnection* source;
    db::DbConnection* destination;
  };
  const Case cases[] = {{"neither side", nullptr, nullptr},
                        {"only the source", connected.get(), nullptr},
                        {"only the destination", nullptr, connected.get()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An entry and a row from an earlier comparison, so that an empty result afterwards proves the
    // job cleared them.
    ScriptList scripts = {{"left", "over from before"}};
    RecordingResultView view;
    view.AddRow("left\nover from before", RowIcon::Done);
    // The AddRow above was recorded too; dropping it leaves only the calls CompareJob makes.
    view.calls.clear();
    RecordingJobHost host;
    CompareJob(c.source, c.destination, "", "", {}, scripts, view, host);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"event 18", "message Please select a database", "event 19"}));
    EXPECT_EQ(view.calls, std::vector<std::string>{"remove-all"});
    EXPECT_EQ(Entries(scripts), std::vector<Entry>{});
    EXPECT_TRUE(host.compare_mode);
  }
}

// The job has two live connections here, so the failure comes from reading the catalogue and not
// from the check for missing sides.
TEST(CompareJobTest, AFailedReadIsShownAndLeavesTheResultEmpty) {
  // A source whose current database has gone: the first catalogue read fails.
  auto source = Connect();
  auto destination = Connect();
  ASSERT_NE(source, nullptr);
  ASSERT_NE(destination, nullptr);
  const std::string doomed = UniqueName("gui_gone");
  ExecOrFail(source.get(), "CREATE DATABASE `" + doomed + "`");
  ExecOrFail(source.get(), "USE `" + doomed + "`");
  ExecOrFail(source.get(), "CREATE TABLE `t` (`id` int)");
  // Dropped over the other connection: the source stays connected and still has the vanished
  // database selected.
  ExecOrFail(destination.get(), "DROP DATABASE `" + doomed + "`");

  ScriptList scripts;
  RecordingResultView view;
  RecordingJobHost host;
  CompareJob(source.get(), destination.get(), doomed, doomed, {}, scripts, view, host);
  // Opening event, one message, closing event: the first failure ends the job, and nothing is
  // reported for the destination although its database is gone as well.
  ASSERT_EQ(host.calls.size(), 3u);
  EXPECT_EQ(host.calls.front(), "event 18");
  EXPECT_TRUE(StartsWithText(host.calls[1], "message "));
  EXPECT_TRUE(ContainsText(host.calls[1], "source"));
  EXPECT_EQ(host.calls.back(), "event 19");
  EXPECT_EQ(Entries(scripts), std::vector<Entry>{});
  EXPECT_TRUE(view.rows.empty());
  EXPECT_TRUE(host.compare_mode);
}

// The row mode the window's check box chose reaches the data comparison.
TEST(CompareJobTest, TheRowModeReachesTheDataComparison) {
  TestDatabase source_db("gui_mode_a"), destination_db("gui_mode_b");
  const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, v INT)";
  source_db.ExecAll({table, "INSERT INTO t VALUES (1, 1)"});
  // Row 1 exists on both sides with another v, row 2 only here. Nothing is missing from the
  // destination, so Missing yields no script, while Sync has to update row 1 and delete row 2.
  destination_db.ExecAll({table, "INSERT INTO t VALUES (1, 2), (2, 2)"});
  auto source = source_db.Connect();
  auto destination = destination_db.Connect();
  ASSERT_TRUE(source && destination);
  for (RowMode mode : {RowMode::Missing, RowMode::Sync}) {
    SCOPED_TRACE(mode == RowMode::Sync ? "sync" : "missing");
    ScriptList scripts;
    RecordingResultView view;
    RecordingJobHost host;
    ComparisonOptions options;
    options.data.rows = mode;
    CompareJob(source.get(), destination.get(), source_db.name(), destination_db.name(), {{"t", {"id"}}}, scripts,
               view, host, options);
    if (mode == RowMode::Missing) {
      EXPECT_TRUE(scripts.empty());
    } else {
      // Both statements belong to table t and share one entry, so its text is split to count them.
      ASSERT_EQ(scripts.size(), 1u);
      EXPECT_EQ(SplitStatements(scripts[0].CommandText).size(), 2u) << scripts[0].CommandText;
    }
  }
}

// The source holds a row that is too large to be sent to the destination in one statement. The job
// has to name that row and leave no partial script behind.
TEST(CompareJobTest, ARowTheDestinationCannotTakeIsShownAndLeavesTheResultEmpty) {
  TestDatabase source_db("gui_big_a"), destination_db("gui_big_b");
  auto source = source_db.Connect();
  auto destination = destination_db.Connect();
  ASSERT_NE(source, nullptr);
  ASSERT_NE(destination, nullptr);
  // Read from the destination, since that is the server that would have to accept the statement.
  const Rows limit = QueryRows(destination.get(), "SELECT @@GLOBAL.max_allowed_packet");
  ASSERT_EQ(limit.size(), 1u);
  for (const TestDatabase* side : {&source_db, &destination_db}) {
    side->Exec("CREATE TABLE t (id INT PRIMARY KEY, b LONGBLOB)");
  }
  // REPEAT builds the value on the server, so this INSERT itself stays short. With a limit of
  // 16777216 the value has 8388608 + 1024 = 8389632 bytes: it fits the limit once, but twice its
  // length is 2048 over.
  source_db.Exec("INSERT INTO t VALUES (7, REPEAT('x', " + limit[0][0].value_or("0") + " DIV 2 + 1024))");

  ScriptList scripts;
  RecordingResultView view;
  RecordingJobHost host;
  CompareJob(source.get(), destination.get(), source_db.name(), destination_db.name(), {{"t", {"id"}}}, scripts,
             view, host);
  ASSERT_EQ(host.calls.size(), 3u);
  // The row is named by position and by key, as the first row here has id 7. The text is compared
  // only up to the size, which depends on the server's limit.
  EXPECT_TRUE(StartsWithText(host.calls[1], "message Row 1 of table `t` (key `id` = '7') needs a statement of "));
  EXPECT_TRUE(scripts.empty());
  EXPECT_TRUE(view.rows.empty());
  EXPECT_TRUE(host.compare_mode);
}

}  // namespace
}  // namespace qm::test
