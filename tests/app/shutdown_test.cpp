// The end of the program: connections closed, exit code 0, a comparison that
// is still running neither waited for nor able to hold the process, and an
// execution stopped before its next entry with a report of what ran.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>

#include "app/list_view.h"
#include "app/report_window.h"
#include "app/shutdown.h"
#include "gui_test_support.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

std::string ConnectionId(db::DbConnection* connection) {
  auto rows = QueryRows(connection, "SELECT CONNECTION_ID()");
  return rows.empty() || !rows[0][0] ? std::string() : *rows[0][0];
}

size_t SessionsWithId(db::DbConnection* admin, const std::string& id) {
  return QueryRows(admin, "SELECT ID FROM information_schema.PROCESSLIST WHERE ID = " + id).size();
}

TEST(ShutdownTest, EndingClosesBothConnectionsAndGivesZero) {
  auto admin = Connect();
  auto* window = ShowMainWindow().release();
  window->State().SourceConnection = Connect();
  window->State().DestinationConnection = Connect();
  const std::string source_id = ConnectionId(window->State().SourceConnection.get());
  const std::string destination_id = ConnectionId(window->State().DestinationConnection.get());
  ASSERT_FALSE(source_id.empty());
  ASSERT_EQ(SessionsWithId(admin.get(), source_id), 1u);
  window->close();
  EXPECT_EQ(EndProgram(window), 0);
  EXPECT_TRUE(WaitFor([&] {
    return SessionsWithId(admin.get(), source_id) == 0 && SessionsWithId(admin.get(), destination_id) == 0;
  }, 10000));
}

// A comparison changes nothing on either server: closing the window while one
// runs (here waiting for its "Please select a database" box) ends at once.
TEST(ShutdownTest, ClosingDuringACompareEndsTheProcessAtOnceWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto* window = ShowMainWindow().release();
        ModalWatcher box("QMessageBox", [window](QWidget*) {
          window->close();
          EndProgram(window);
          std::exit(3);  // EndProgram came back: it waited for the job
        }, 10000);
        window->StartJob();  // "Compare", with no connections
        WaitFor([] { return false; }, 15000);
        std::exit(2);  // the box never came
      },
      ::testing::ExitedWithCode(0), "");
}

// Closing the window while Execute runs: the entry being run is finished, no
// other is started, ReportWindow says what ran and what did not (with the
// failures so far), and the program ends when it is closed.
TEST(ShutdownTest, ClosingDuringExecuteStopsBeforeTheNextEntryAndShowsWhatRan) {
  struct Case {
    const char* name;
    ScriptList items;
    std::vector<int> selected;  // "Execute selected item" on these rows; none: Execute, every row
    int close_while_running;    // the row running when the window is closed
    std::vector<std::string> icons;
    std::vector<std::string> tables;  // what the destination holds afterwards
    std::string report_start;
    bool with_failures;
  };
  const std::string intro =
      "The window was closed while the script ran: it stopped before its next entry.\r\n\r\n";
  const Case cases[] = {
      {"entries left",
       {{"bad", "INSERT INTO `no_such_table` VALUES (1)"},
        {"slow", "SELECT SLEEP(1.5)"},
        {"t1", "CREATE TABLE `t1` (`id` int)"},
        {"t2", "CREATE TABLE `t2` (`id` int)"}},
       {},
       1,
       {"failed", "done", "pending", "pending"},
       {},
       intro + "Ran (2 of 4):\r\n  bad (failed, see below)\r\n  slow\r\n\r\nNot run (2 of 4):\r\n  t1\r\n  t2\r\n\r\n"
               "Command: INSERT INTO `no_such_table` VALUES (1)\r\nDetails: ",
       true},
      {"closed during the last entry",
       {{"t1", "CREATE TABLE `t1` (`id` int)"}, {"slow", "SELECT SLEEP(1.5)"}},
       {},
       1,
       {"done", "done"},
       {"t1"},
       intro + "Ran (2 of 2):\r\n  t1\r\n  slow\r\n\r\nNot run (0 of 2):\r\n  none\r\n",
       false},
      {"selected rows",
       {{"slow", "SELECT SLEEP(1.5)"}, {"t0", "CREATE TABLE `t0` (`id` int)"}, {"t1", "CREATE TABLE `t1` (`id` int)"}},
       {0, 2},
       0,
       {"done", "pending", "pending"},
       {},
       intro + "Ran (1 of 2):\r\n  slow\r\n\r\nNot run (1 of 2):\r\n  t1\r\n",
       false},
  };
  auto admin = Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDatabase destination("gui_stop");
    auto* window = ShowMainWindow().release();
    window->State().DestinationConnection = destination.Connect();
    const std::string session = ConnectionId(window->State().DestinationConnection.get());
    FillResult(*window, c.items);
    QSignalSpy ended(window, &MainWindow::CloseRequested);
    if (c.selected.empty()) {
      window->StartJob();  // "Execute": every row
    } else {
      for (int row : c.selected) window->ResultList()->Row(row)->setSelected(true);
      window->StartExecuteJob(true);
    }
    ASSERT_TRUE(WaitFor([&] { return IconName(*window, c.close_while_running) == "running"; }, 10000))
        << "the row shows " << IconName(*window, c.close_while_running);

    window->close();
    EXPECT_TRUE(window->isVisible());
    window->close();  // asking again changes nothing
    EXPECT_EQ(ended.count(), 0);
    ASSERT_TRUE(WaitFor([&] { return window->OpenedReportWindow() != nullptr; }, 20000));
    QTest::qWait(500);  // time for anything that would still be sent
    ReportWindow* report = window->OpenedReportWindow();
    EXPECT_EQ(report->windowModality(), Qt::ApplicationModal);
    const std::string& text = report->Report();
    EXPECT_EQ(text.substr(0, c.report_start.size()), c.report_start);
    if (c.with_failures) {
      EXPECT_TRUE(ContainsText(text, "no_such_table' doesn't exist"));
    }
    std::vector<std::string> icons;
    for (int row = 0; row < window->ResultList()->RowCount(); ++row) icons.push_back(IconName(*window, row));
    EXPECT_EQ(icons, c.icons);
    std::vector<std::string> tables;
    for (const auto& row : QueryRows(admin.get(), "SHOW TABLES FROM `" + destination.name() + "`")) {
      tables.push_back(row[0].value_or("NULL"));
    }
    EXPECT_EQ(tables, c.tables);
    EXPECT_EQ(ended.count(), 0);

    report->close();  // the program ends now
    EXPECT_TRUE(WaitFor([&] { return ended.count() == 1; }, 5000)) << "ended " << ended.count() << " times";
    EXPECT_EQ(EndProgram(window), 0);
    EXPECT_TRUE(WaitFor([&] { return SessionsWithId(admin.get(), session) == 0; }, 10000))
        << SessionsWithId(admin.get(), session) << " sessions of id " << session << " left";
  }
}

}  // namespace
}  // namespace qm::test
