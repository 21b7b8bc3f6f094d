// The check after the window's Execute: the box with the run's summary and
// whether the destination, compared again, now matches the source, or what
// still differs and why; the report of failures still opens as before; rows
// the data entries left without their parent are named in both.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>

#include "app/connection_chooser.h"
#include "app/list_view.h"
#include "app/report_window.h"
#include "gui_test_support.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// Connects one side as a user would: the click on the side's button opens the chooser, and the
// watcher's handler fills in the connection string and connects. True needs both that the dialog
// appeared and that the connection succeeded, so a click that opens nothing also counts as
// failure.
bool ConnectThroughChooser(QPushButton* button, const std::string& connection_string) {
  bool accepted = false;
  // Set up before the click, because `accepted` is read as soon as the click returns: the handler
  // has to run while the click is still being processed.
  ModalWatcher chooser("qm::ConnectionChooserDialog", [&](QWidget* w) {
    auto* dialog = qobject_cast<ConnectionChooserDialog*>(w);
    dialog->ConnectionStringEdit()->setText(QString::fromStdString(connection_string));
    accepted = ConnectAndWait(dialog);
    // A chooser that failed to connect is closed here, so it does not stay open over the window
    // and the caller gets false.
    if (!accepted) dialog->reject();
  });
  QTest::mouseClick(button, Qt::LeftButton);
  return chooser.Fired() && accepted;
}

// Waits up to 60 seconds until the window is neither busy nor running a job. The result is taken
// before WaitForJob, so a job that ends only during that last call still returns false.
bool WaitForJobEnd(MainWindow& window) {
  const bool ended = WaitFor([&] { return !window.State().Busy && !window.JobRunning(); }, 60000);
  window.WaitForJob();
  return ended;
}

// Each case runs connect, Compare and Execute against the same source; only the destination's
// starting state differs. In the second case ids 1 and 2 share one email, so adding the unique key
// fails while `products` is still created: 1 done, 1 failed, and `customers` is the one difference
// left.
TEST(ExecutionSummary, AfterExecuteTheWindowSaysWhetherTheDestinationNowMatches) {
  struct Case {
    const char* name;
    std::vector<std::string> destination;
    std::string summary;  // the box's text
    bool report;          // ReportWindow opens
  } cases[] = {
      {"every entry runs",
       {"CREATE TABLE customers (id int NOT NULL, email varchar(80), PRIMARY KEY (id))"},
       "Executed 2 entries: 2 done, 0 failed, 0 not run; 0 warnings\n"
       "The destination now matches the source.\n",
       false},
      {"the unique key cannot be added",
       {"CREATE TABLE customers (id int NOT NULL, email varchar(80), PRIMARY KEY (id))",
        "INSERT INTO customers VALUES (1, 'same@example.org'), (2, 'same@example.org')"},
       "Executed 2 entries: 1 done, 1 failed, 0 not run; 1 statement failed; 0 warnings\n"
       "The destination does not match the source: 1 difference remains:\n"
       "  table `customers`: its entry failed or did not run (see the error report)\n",
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Made anew for each case, so nothing executed in one reaches the next. Declared before the
    // window, they are destroyed after it and outlive its connections.
    TestDatabase source("gui_sum_src");
    TestDatabase destination("gui_sum_dst");
    source.ExecAll({"CREATE TABLE customers (id int NOT NULL, email varchar(80), PRIMARY KEY (id),"
                    " UNIQUE KEY email (email))",
                    "CREATE TABLE products (sku char(10) NOT NULL, PRIMARY KEY (sku))"});
    destination.ExecAll(k.destination);
    auto window = ShowMainWindow();
    ASSERT_TRUE(ConnectThroughChooser(window->SourceConnectButton(), ConnectionString(source.name())));
    ASSERT_TRUE(ConnectThroughChooser(window->DestinationConnectButton(), ConnectionString(destination.name())));

    QTest::mouseClick(window->CompareButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitForJobEnd(*window));
    // One entry for the key `customers` lacks and one for the missing `products`. The duplicate
    // rows add none, since no table's data was selected.
    ASSERT_EQ(window->State().Scripts.size(), 2u);
    // A comparison alone opens no box, so the one found below comes from the execution.
    EXPECT_EQ(window->ExecutionSummaryBox(), nullptr);

    QTest::mouseClick(window->CompareButton(), Qt::LeftButton);  // Execute
    ASSERT_TRUE(WaitForJobEnd(*window));
    // Read with no further wait: the job may count as ended only once the second comparison is
    // done and the box is up.
    QMessageBox* box = window->ExecutionSummaryBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(ToStd(box->text()), k.summary);
    // The pointer is tested first because no report window exists until a run has something to
    // report.
    EXPECT_EQ(window->OpenedReportWindow() != nullptr && window->OpenedReportWindow()->isVisible(), k.report);
    // The rows and their icons are the execution's; the check changes none.
    EXPECT_EQ(window->ResultList()->RowCount(), 2);
    EXPECT_EQ(window->CompareButton()->text().toStdString(), "Compare");
  }
}

// "Execute selected item" runs one of the two entries: the other is what
// still differs, and the summary says it was not run.
TEST(ExecutionSummary, AnEntryLeftOutOfASelectedRunIsNamedAsNotExecuted) {
  TestDatabase source("gui_sel_src");
  TestDatabase destination("gui_sel_dst");
  source.ExecAll({"CREATE TABLE a_first (id int NOT NULL, PRIMARY KEY (id))",
                  "CREATE TABLE b_second (id int NOT NULL, PRIMARY KEY (id))"});
  auto window = ShowMainWindow();
  ASSERT_TRUE(ConnectThroughChooser(window->SourceConnectButton(), ConnectionString(source.name())));
  ASSERT_TRUE(ConnectThroughChooser(window->DestinationConnectButton(), ConnectionString(destination.name())));
  QTest::mouseClick(window->CompareButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd(*window));
  const ScriptList& scripts = window->State().Scripts;
  ASSERT_EQ(scripts.size(), 2u);
  // Copied before the run, since `scripts` refers to the window's live state. Taking the name from
  // the list also keeps the test independent of the entries' order.
  const std::string left_out = scripts[1].ObjectName;

  window->ResultList()->Row(0)->setSelected(true);
  window->HandleMenuEvent(ExecuteSelectedMenuEvent);
  ASSERT_TRUE(WaitForJobEnd(*window));
  QMessageBox* box = window->ExecutionSummaryBox();
  ASSERT_NE(box, nullptr);
  // The counts cover the selected entry alone, hence "0 not run"; the other entry shows up only as
  // the remaining difference.
  EXPECT_EQ(ToStd(box->text()), "Executed 1 entry: 1 done, 0 failed, 0 not run; 0 warnings\n"
                                "The destination does not match the source: 1 difference remains:\n"
                                "  table `" + left_out + "`: its entry was not among those executed\n");
}

// Rows copied with FOREIGN_KEY_CHECKS off: a child whose parent the
// destination lacks is an orphan, which the summary and the error report
// name with its table, key and count; with the parents copied too, nothing.
TEST(ExecutionSummary, RowsLeftWithoutTheirParentAreNamedInTheSummaryAndTheReport) {
  // Rows 10 and 11 point at parents 1 and 2, which the destination lacks; row 12 has a NULL
  // parent_id and is no orphan, so the count is 2. Summary and report share this sentence but end
  // it with different line breaks.
  const std::string orphan =
      "After the run, 2 rows of child have no row in parent for the foreign key child_parent (parent_id)";
  struct Case {
    const char* name;
    std::vector<const char*> tables;  // the data panel's, each with its column `id`
    std::string summary;
    std::string report;  // "": ReportWindow stays closed
  } cases[] = {
      {"the children only",
       {"child"},
       "Executed 1 entry: 1 done, 0 failed, 0 not run; 0 warnings\n"
       "The destination now matches the source.\n" + orphan + "\n",
       orphan + "\r\n\r\n"},
      {"the parents too",
       {"child", "parent"},
       "Executed 2 entries: 2 done, 0 failed, 0 not run; 0 warnings\n"
       "The destination now matches the source.\n",
       ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestDatabase source("gui_orph_src");
    TestDatabase destination("gui_orph_dst");
    for (const TestDatabase* db : {&source, &destination}) {
      // Both sides get the same structure, so the comparison yields entries for data only.
      // `parent` comes first because the foreign key of `child` refers to it.
      db->ExecAll({"CREATE TABLE parent (id int NOT NULL PRIMARY KEY)",
                   "CREATE TABLE child (id int NOT NULL PRIMARY KEY, parent_id int,"
                   " CONSTRAINT child_parent FOREIGN KEY (parent_id) REFERENCES parent (id))"});
    }
    source.ExecAll({"INSERT INTO parent VALUES (1), (2)", "INSERT INTO child VALUES (10, 1), (11, 2), (12, NULL)"});
    auto window = ShowMainWindow();
    ASSERT_TRUE(ConnectThroughChooser(window->SourceConnectButton(), ConnectionString(source.name())));
    ASSERT_TRUE(ConnectThroughChooser(window->DestinationConnectButton(), ConnectionString(destination.name())));
    QTest::mouseClick(window->IncludeDataCheck(), Qt::LeftButton);
    for (const char* table : k.tables) {
      const int index = window->DataTableCombo()->findText(QString::fromLatin1(table));
      // findText gives -1 for a missing name, and setting that index would clear the choice
      // instead of picking a table.
      ASSERT_GE(index, 0) << table;
      window->DataTableCombo()->setCurrentIndex(index);
      // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is sent by
      // hand before the key columns are read.
      emit window->DataTableCombo()->activated(index);
      ASSERT_GE(window->KeyColumnList()->RowCount(), 1);
      window->KeyColumnList()->Row(0)->setCheckState(0, Qt::Checked);  // id
      QTest::mouseClick(window->AddDataTableButton(), Qt::LeftButton);
    }
    // Confirms that each click on the add button put its table into the selection, before the
    // comparison relies on it.
    ASSERT_EQ(window->State().Selection.size(), k.tables.size());

    QTest::mouseClick(window->CompareButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitForJobEnd(*window));
    ASSERT_EQ(window->State().Scripts.size(), k.tables.size());
    QTest::mouseClick(window->CompareButton(), Qt::LeftButton);  // Execute
    ASSERT_TRUE(WaitForJobEnd(*window));

    QMessageBox* box = window->ExecutionSummaryBox();
    ASSERT_NE(box, nullptr);
    // In the first case the destination "matches" although its `parent` is empty: only `child` was
    // selected for data, so the missing parents appear as orphans and not as a difference.
    EXPECT_EQ(ToStd(box->text()), k.summary);
    // Orphans fill the report even when no statement failed.
    EXPECT_EQ(window->State().Execution.ErrorReport, k.report);
    ReportWindow* report = window->OpenedReportWindow();
    if (k.report.empty()) {
      // Either no report window was made or it is hidden; both count as closed.
      EXPECT_TRUE(report == nullptr || !report->isVisible());
    } else {
      ASSERT_NE(report, nullptr);
      EXPECT_TRUE(report->isVisible());
      EXPECT_EQ(report->Report(), k.report);
    }
  }
}

}  // namespace
}  // namespace qm::test
