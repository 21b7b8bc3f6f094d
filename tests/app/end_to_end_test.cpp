// The whole road through the window against the test server: both sides
// connected through the chooser, Compare, the rows and the button, Execute
// with the icons changing as the rows run, a statement that fails opening
// ReportWindow with exactly the report, then the selected rows run from the
// popup.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <map>

#include "app/connection_chooser.h"
#include "app/list_view.h"
#include "app/report_window.h"
#include "gui_test_support.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// Records, per row, each icon the row is given while a job runs.
class IconHistory : public QObject {
 public:
  IconHistory(MainWindow& window) : window_(window) {
    connect(window.ResultList()->model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& top, const QModelIndex& bottom, const QList<int>& roles) {
              if (!roles.isEmpty() && !roles.contains(Qt::DecorationRole)) return;
              for (int row = top.row(); row <= bottom.row(); ++row) history[row].push_back(Name(row));
            });
  }
  std::string Name(int row) const { return IconName(window_, row); }
  std::map<int, std::vector<std::string>> history;

 private:
  MainWindow& window_;
};

bool WaitForJobEnd(MainWindow& window) {
  const bool ended = WaitFor([&] { return !window.State().Busy && !window.JobRunning(); }, 60000);
  window.WaitForJob();
  return ended;
}

TEST(EndToEndTest, ConnectCompareExecuteAndReadTheReport) {
  TestDatabase source("gui_e2e_src");
  TestDatabase destination("gui_e2e_dst");
  source.ExecAll({
      "CREATE TABLE `customers` (`id` int NOT NULL, `email` varchar(80), PRIMARY KEY (`id`),"
      " UNIQUE KEY `email` (`email`))",
      "CREATE TABLE `products` (`sku` char(10) NOT NULL, PRIMARY KEY (`sku`))",
      "CREATE VIEW `customer_mail` AS SELECT `email` FROM `customers`",
  });
  destination.ExecAll({
      "CREATE TABLE `customers` (`id` int NOT NULL, `email` varchar(80), PRIMARY KEY (`id`))",
      "INSERT INTO `customers` VALUES (1, 'same@example.org'), (2, 'same@example.org')",
      "CREATE TABLE `old_coupons` (`code` char(8) NOT NULL)",
  });

  auto window = ShowMainWindow();
  ASSERT_TRUE(ConnectThroughChooser(window->SourceConnectButton(), ConnectionString(source.name())));
  ASSERT_TRUE(ConnectThroughChooser(window->DestinationConnectButton(), ConnectionString(destination.name())));
  EXPECT_EQ(window->SourceDatabaseCombo()->currentText().toStdString(), source.name());
  EXPECT_EQ(window->DestinationDatabaseCombo()->currentText().toStdString(), destination.name());

  // Compare: one row per ScriptItem, in step, with the short preview.
  QTest::mouseClick(window->CompareButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd(*window));
  const ScriptList& scripts = window->State().Scripts;
  ASSERT_FALSE(scripts.empty());
  std::vector<std::string> expected_rows, objects;
  for (const ScriptItem& item : scripts) {
    std::string preview = CommandPreview(item.CommandText);
    preview = preview.substr(0, preview.find('\n'));
    if (!preview.empty() && preview.back() == '\r') preview.pop_back();
    expected_rows.push_back(item.ObjectName + "|" + preview);
    objects.push_back(item.ObjectName);
  }
  EXPECT_EQ(RowTexts(window->ResultList()), expected_rows);
  std::sort(objects.begin(), objects.end());
  EXPECT_EQ(objects, (std::vector<std::string>{"customer_mail", "customers", "old_coupons", "products"}));
  EXPECT_EQ(window->CompareButton()->text().toStdString(), "Execute");
  IconHistory icons(*window);
  for (int row = 0; row < window->ResultList()->RowCount(); ++row) EXPECT_EQ(icons.Name(row), "pending") << row;

  // Execute every row: the customers entry cannot add its unique key.
  int failing_row = -1;
  for (size_t i = 0; i < scripts.size(); ++i) {
    if (scripts[i].ObjectName == "customers") failing_row = static_cast<int>(i);
  }
  ASSERT_GE(failing_row, 0);
  const std::string failing_command = scripts[static_cast<size_t>(failing_row)].CommandText;
  QTest::mouseClick(window->CompareButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd(*window));
  for (int row = 0; row < window->ResultList()->RowCount(); ++row) {
    SCOPED_TRACE(row);
    const std::string last = row == failing_row ? "failed" : "done";
    EXPECT_EQ(icons.history[row], (std::vector<std::string>{"running", last}));
  }
  EXPECT_EQ(window->CompareButton()->text().toStdString(), "Compare");

  ASSERT_TRUE(WaitFor([&] { return window->OpenedReportWindow() != nullptr; }));
  ReportWindow* report = window->OpenedReportWindow();
  const std::string& error_report = window->State().Execution.ErrorReport;
  EXPECT_EQ(report->Report(), error_report);
  QString shown = QString::fromStdString(error_report);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_EQ(report->Editor()->toPlainText(), shown);
  // One entry: the statement that adds the key, and the server's words.
  const std::string prefix = "Command: " + failing_command + "\r\nDetails: ";
  ASSERT_GE(error_report.size(), prefix.size());
  EXPECT_EQ(error_report.substr(0, prefix.size()), prefix);
  const std::string suffix = "Duplicate entry 'same@example.org' for key 'email'\r\n\r\n";
  ASSERT_GE(error_report.size(), suffix.size());
  EXPECT_EQ(error_report.substr(error_report.size() - suffix.size()), suffix);
  EXPECT_FALSE(ContainsText(error_report.substr(1), "Command: "));

  // The rest has arrived: a new comparison leaves the customers entry alone.
  QTest::mouseClick(window->CompareButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd(*window));
  ASSERT_EQ(RowTexts(window->ResultList()).size(), 1u);
  EXPECT_EQ(window->State().Scripts.at(0).ObjectName, "customers");

  // After the duplicate is gone, the popup's "Execute selected item" runs it.
  auto admin = destination.Connect();
  ExecOrFail(admin.get(), "DELETE FROM `customers` WHERE `id` = 2");
  QPointer<ReportWindow> old_report = report;
  window->ResultList()->Row(0)->setSelected(true);
  Activate(window.get());
  window->ResultList()->setFocus();
  IconHistory second_run(*window);
  ModalWatcher menu("QMenu", [](QWidget* m) {
    auto* popup = static_cast<QMenu*>(m);
    popup->setActiveAction(popup->actions().at(4));
    QTest::keyClick(popup, Qt::Key_Return);
  });
  window->ShowResultPopup(window->mapToGlobal(QPoint(60, 130)));
  ASSERT_TRUE(menu.Fired());
  ASSERT_TRUE(WaitForJobEnd(*window));
  EXPECT_EQ(second_run.history[0], (std::vector<std::string>{"running", "done"}));
  EXPECT_EQ(window->State().Execution.ErrorReport, "");
  EXPECT_FALSE(old_report.isNull());  // no failures: no new report replaces the old one
  auto keys = QueryRows(admin.get(), "SHOW INDEX FROM `customers` WHERE Key_name = 'email'");
  EXPECT_EQ(keys.size(), 1u);
}

std::vector<std::string> Columns(db::DbConnection* admin, const std::string& database, const std::string& table) {
  std::vector<std::string> names;
  for (const auto& row : QueryRows(admin, "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                                              database + "' AND TABLE_NAME = '" + table + "' ORDER BY ORDINAL_POSITION")) {
    names.push_back(row[0].value_or("NULL"));
  }
  return names;
}

// Compare, then another database on one side: "Execute selected item" must not
// run the rows made for the compared one on it.
TEST(EndToEndTest, AfterAnotherDatabaseIsPickedTheOldRowsCannotRun) {
  TestDatabase source("gui_e2e_src");
  TestDatabase compared("gui_e2e_dst");
  TestDatabase other("gui_e2e_other");
  source.Exec("CREATE TABLE `orders` (`id` int NOT NULL, `note` text, PRIMARY KEY (`id`))");
  for (const TestDatabase* d : {&compared, &other}) d->Exec("CREATE TABLE `orders` (`id` int NOT NULL, PRIMARY KEY (`id`))");
  auto admin = Connect();

  auto window = ShowMainWindow();
  ASSERT_TRUE(ConnectThroughChooser(window->SourceConnectButton(), ConnectionString(source.name())));
  ASSERT_TRUE(ConnectThroughChooser(window->DestinationConnectButton(), ConnectionString(compared.name())));
  for (QComboBox* combo : {window->DestinationDatabaseCombo(), window->SourceDatabaseCombo()}) {
    SCOPED_TRACE(combo->objectName().toStdString());
    QTest::mouseClick(window->CompareButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitForJobEnd(*window));
    ASSERT_EQ(RowTexts(window->ResultList()).size(), 1u);
    window->ResultList()->Row(0)->setSelected(true);  // the ALTER that adds `note`

    const int index = combo->findText(QString::fromStdString(other.name()));
    ASSERT_GE(index, 0);
    combo->setCurrentIndex(index);
    emit combo->activated(index);  // as when the user picks it
    EXPECT_EQ(window->ResultList()->RowCount(), 0);
    EXPECT_EQ(Entries(window->State().Scripts), std::vector<Entry>{});

    // What the popup's "Execute selected item" would start.
    Activate(window.get());
    window->ResultList()->setFocus();
    window->HandleMenuEvent(ExecuteSelectedMenuEvent);
    ASSERT_TRUE(WaitForJobEnd(*window));
    EXPECT_EQ(Columns(admin.get(), other.name(), "orders"), std::vector<std::string>{"id"});
    EXPECT_EQ(Columns(admin.get(), compared.name(), "orders"), std::vector<std::string>{"id"});
    // Back to the compared pair for the next round.
    const int back = combo->findText(QString::fromStdString(combo == window->SourceDatabaseCombo() ? source.name()
                                                                                                  : compared.name()));
    combo->setCurrentIndex(back);
    emit combo->activated(back);
  }
}

// Through a comparison and an execution started from the keyboard the focus
// never passes to the source's "..." button, so the next key press cannot drop
// that connection; it ends on ResultList.
TEST(EndToEndTest, AJobLeavesTheFocusOnTheResultList) {
  TestDatabase source("gui_e2e_src");
  TestDatabase destination("gui_e2e_dst");
  source.Exec("CREATE TABLE `line_items` (`id` int NOT NULL, PRIMARY KEY (`id`))");
  auto window = ShowMainWindow();
  ASSERT_TRUE(ConnectThroughChooser(window->SourceConnectButton(), ConnectionString(source.name())));
  ASSERT_TRUE(ConnectThroughChooser(window->DestinationConnectButton(), ConnectionString(destination.name())));
  Activate(window.get());

  for (const char* job : {"Compare", "Execute"}) {
    SCOPED_TRACE(job);
    ASSERT_EQ(window->CompareButton()->text().toStdString(), job);
    window->CompareButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window->CompareButton(), Qt::Key_Space);
    EXPECT_NE(QApplication::focusWidget(), window->SourceConnectButton());
    ASSERT_TRUE(WaitForJobEnd(*window));
    EXPECT_EQ(QApplication::focusWidget(), window->ResultList());

    // The keys that press a focused button.
    ModalWatcher chooser("qm::ConnectionChooserDialog", [](QWidget* w) { static_cast<QDialog*>(w)->reject(); }, 500);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::qWait(600);
    EXPECT_FALSE(chooser.Fired());
    EXPECT_TRUE(db::IsOpen(window->State().SourceConnection.get()));
  }
}

// The window compares by the classic rules until "Complete comparison" is
// ticked: a table comment then is a difference with its ALTER TABLE.
TEST(EndToEndTest, CompleteComparisonBoxChoosesTheRules) {
  TestDatabase source("gui_e2e_src");
  TestDatabase destination("gui_e2e_dst");
  source.Exec("CREATE TABLE `t` (`id` int NOT NULL, PRIMARY KEY (`id`)) COMMENT='new'");
  destination.Exec("CREATE TABLE `t` (`id` int NOT NULL, PRIMARY KEY (`id`)) COMMENT='old'");
  auto window = ShowMainWindow();
  ASSERT_TRUE(ConnectThroughChooser(window->SourceConnectButton(), ConnectionString(source.name())));
  ASSERT_TRUE(ConnectThroughChooser(window->DestinationConnectButton(), ConnectionString(destination.name())));
  Activate(window.get());

  EXPECT_FALSE(window->CompleteComparisonCheck()->isChecked());
  QTest::mouseClick(window->CompareButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd(*window));
  EXPECT_EQ(window->State().Scripts.size(), 0u);

  QTest::mouseClick(window->CompleteComparisonCheck(), Qt::LeftButton);
  ASSERT_TRUE(window->CompleteComparisonCheck()->isChecked());
  QTest::mouseClick(window->CompareButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd(*window));
  ASSERT_EQ(window->State().Scripts.size(), 1u);
  EXPECT_EQ(window->State().Scripts[0].CommandText, "ALTER TABLE `t` \r\n   COMMENT='new';");
}

}  // namespace
}  // namespace qm::test
