// The data panel over a real source: the tables and columns it offers, adding
// and removing tables, the duplicate message, every table's primary key at
// once, and the button turned back to "Compare" by each change.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "app/list_view.h"
#include "gui_test_support.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

class DataPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = std::make_unique<TestDatabase>("gui_panel");
    database->ExecAll({
        "CREATE TABLE `customers` (`id` int NOT NULL, `region` char(2) NOT NULL, `name` varchar(40),"
        " PRIMARY KEY (`region`, `id`))",
        "CREATE TABLE `notes` (`text` varchar(40))",
        "CREATE TABLE `Orders` (`no` int PRIMARY KEY, `customer` int)",
        "CREATE VIEW `customer_names` AS SELECT `name` FROM `customers`",
    });
    window = ShowMainWindow();
    window->State().SourceConnection = database->Connect();
    ASSERT_TRUE(db::IsOpen(window->State().SourceConnection.get()));
    window->SourceDatabaseCombo()->addItem(QString::fromStdString(database->name()));
    window->SourceDatabaseCombo()->setCurrentIndex(0);
    QTest::mouseClick(window->IncludeDataCheck(), Qt::LeftButton);
  }

  void ChooseTable(const char* name) {
    const int index = window->DataTableCombo()->findText(QString::fromLatin1(name));
    ASSERT_GE(index, 0) << name;
    window->DataTableCombo()->setCurrentIndex(index);
    emit window->DataTableCombo()->activated(index);  // as the user's pick
  }
  void Tick(std::initializer_list<int> rows) {
    for (int row : rows) window->KeyColumnList()->Row(row)->setCheckState(0, Qt::Checked);
  }
  std::vector<std::string> Selection() const {
    std::vector<std::string> entries;
    for (const DataTableEntry& e : window->State().Selection) entries.push_back(DataTableRowText(e));
    return entries;
  }
  std::vector<std::string> Items(const QComboBox* combo) const {
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
    return items;
  }

  std::unique_ptr<TestDatabase> database;
  std::unique_ptr<MainWindow> window;
};

TEST_F(DataPanelTest, OffersTheBaseTablesAndTheirColumnsUnticked) {
  EXPECT_EQ(Items(window->DataTableCombo()), (std::vector<std::string>{"Orders", "customers", "notes"}));
  EXPECT_EQ(window->DataTableCombo()->currentIndex(), -1);
  window->SetCompareMode(false);
  ChooseTable("customers");
  EXPECT_EQ(RowTexts(window->KeyColumnList()), (std::vector<std::string>{"id", "region", "name"}));
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(window->KeyColumnList()->Row(row)->checkState(0), Qt::Unchecked) << row;
    EXPECT_TRUE(window->KeyColumnList()->Row(row)->flags().testFlag(Qt::ItemIsUserCheckable)) << row;
  }
  EXPECT_TRUE(window->State().CompareMode);
}

TEST_F(DataPanelTest, AddingTablesByHand) {
  ChooseTable("customers");
  // No column ticked: nothing happens.
  QTest::mouseClick(window->AddDataTableButton(), Qt::LeftButton);
  EXPECT_EQ(Selection(), std::vector<std::string>{});

  Tick({0, 2});
  window->SetCompareMode(false);
  QTest::mouseClick(window->AddDataTableButton(), Qt::LeftButton);
  EXPECT_EQ(Selection(), std::vector<std::string>{"customers\nid,name"});
  EXPECT_EQ(RowTexts(window->DataTableList()), std::vector<std::string>{"customers|id,name"});
  EXPECT_TRUE(window->State().CompareMode);

  // The same table again: the message, and nothing changes.
  SeenMessageBox seen;
  auto answer = AnswerMessageBox(QMessageBox::Ok, &seen);
  QTest::mouseClick(window->AddDataTableButton(), Qt::LeftButton);
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.title.toStdString(), "Quillmere 1.5(x86)");
  EXPECT_EQ(seen.text.toStdString(), "customers is already added");
  EXPECT_EQ(seen.buttons, QMessageBox::Ok);
  EXPECT_EQ(Selection(), std::vector<std::string>{"customers\nid,name"});

  // Ticks changed afterwards do not change the entry; another table is added after it.
  ChooseTable("Orders");
  Tick({0});
  QTest::mouseClick(window->AddDataTableButton(), Qt::LeftButton);
  EXPECT_EQ(Selection(), (std::vector<std::string>{"customers\nid,name", "Orders\nno"}));
  EXPECT_EQ(RowTexts(window->DataTableList()), (std::vector<std::string>{"customers|id,name", "Orders|no"}));
}

TEST_F(DataPanelTest, DeleteInTheTableListRemovesTheSelectedEntry) {
  for (const char* table : {"customers", "notes"}) {
    ChooseTable(table);
    Tick({0});
    QTest::mouseClick(window->AddDataTableButton(), Qt::LeftButton);
  }
  ASSERT_EQ(window->DataTableList()->RowCount(), 2);
  Activate(window.get());
  window->DataTableList()->setFocus();
  window->DataTableList()->clearSelection();
  QTest::keyClick(window->DataTableList(), Qt::Key_Delete);  // nothing selected: nothing removed
  EXPECT_EQ(Selection().size(), 2u);

  window->SetCompareMode(false);
  window->DataTableList()->Row(0)->setSelected(true);
  QTest::keyClick(window->DataTableList(), Qt::Key_Delete);
  EXPECT_EQ(Selection(), std::vector<std::string>{"notes\ntext"});
  EXPECT_EQ(RowTexts(window->DataTableList()), std::vector<std::string>{"notes|text"});
  EXPECT_TRUE(window->State().CompareMode);
}

TEST_F(DataPanelTest, AllPrimaryColumnsReplacesTheHandPickedTables) {
  ChooseTable("notes");
  Tick({0});
  QTest::mouseClick(window->AddDataTableButton(), Qt::LeftButton);
  window->SetCompareMode(false);
  QTest::mouseClick(window->AllPrimaryColumnsCheck(), Qt::LeftButton);
  // Every table with a primary key, in the catalogue's order; the key in key order.
  EXPECT_EQ(Selection(), (std::vector<std::string>{"customers\nregion,id", "Orders\nno"}));
  EXPECT_EQ(RowTexts(window->DataTableList()), (std::vector<std::string>{"customers|region,id", "Orders|no"}));
  EXPECT_TRUE(window->State().CompareMode);

  // Unticking it empties the choice and adds nothing back.
  QTest::mouseClick(window->AllPrimaryColumnsCheck(), Qt::LeftButton);
  EXPECT_EQ(Selection(), std::vector<std::string>{});
  EXPECT_EQ(window->DataTableList()->RowCount(), 0);
}

// What DataTableList shows is what the next comparison reads.
void ExpectListShowsTheSelection(MainWindow& window) {
  std::vector<std::string> selection;
  for (const DataTableEntry& e : window.State().Selection) {
    std::string row = DataTableRowText(e);
    row.replace(row.find('\n'), 1, "|");
    selection.push_back(row);
  }
  EXPECT_EQ(RowTexts(window.DataTableList()), selection);
}

TEST_F(DataPanelTest, HidingThePanelEmptiesTheChoiceAndShowingItRefillsTheTickedPrimaryKeys) {
  QTest::mouseClick(window->AllPrimaryColumnsCheck(), Qt::LeftButton);
  ASSERT_EQ(Selection().size(), 2u);
  QTest::mouseClick(window->IncludeDataCheck(), Qt::LeftButton);
  EXPECT_EQ(Selection(), std::vector<std::string>{});
  EXPECT_EQ(window->DataTableCombo()->count(), 0);
  window->SetCompareMode(false);
  QTest::mouseClick(window->IncludeDataCheck(), Qt::LeftButton);
  // "Include all primary columns" is still ticked: every table's key again.
  EXPECT_TRUE(window->AllPrimaryColumnsCheck()->isChecked());
  EXPECT_EQ(Selection(), (std::vector<std::string>{"customers\nregion,id", "Orders\nno"}));
  ExpectListShowsTheSelection(*window);
  EXPECT_EQ(Items(window->DataTableCombo()).size(), 3u);
  EXPECT_TRUE(window->State().CompareMode);
}

// Another source database with both boxes ticked: the list is filled for the
// new database, never left empty under the ticks; tables picked by hand are
// gone with the database they came from.
TEST_F(DataPanelTest, AnotherSourceDatabaseRefillsTheTickedPrimaryKeys) {
  TestDatabase other("gui_panel_other");
  other.ExecAll({
      "CREATE TABLE `line_items` (`order_id` int NOT NULL, `line_no` int NOT NULL, `sku` char(8),"
      " PRIMARY KEY (`order_id`, `line_no`))",
      "CREATE TABLE `tags` (`tag` varchar(20))",
  });
  QComboBox* combo = window->SourceDatabaseCombo();
  combo->addItem(QString::fromStdString(other.name()));
  auto pick = [&](int index) {
    combo->setCurrentIndex(index);
    emit combo->activated(index);  // as when the user picks it
  };

  QTest::mouseClick(window->AllPrimaryColumnsCheck(), Qt::LeftButton);
  ASSERT_EQ(Selection().size(), 2u);
  window->SetCompareMode(false);
  pick(1);
  EXPECT_TRUE(window->IncludeDataCheck()->isChecked());
  EXPECT_TRUE(window->AllPrimaryColumnsCheck()->isChecked());
  EXPECT_EQ(Selection(), std::vector<std::string>{"line_items\norder_id,line_no"});
  ExpectListShowsTheSelection(*window);
  EXPECT_EQ(Items(window->DataTableCombo()), (std::vector<std::string>{"line_items", "tags"}));
  EXPECT_TRUE(window->State().CompareMode);
  pick(0);
  EXPECT_EQ(Selection(), (std::vector<std::string>{"customers\nregion,id", "Orders\nno"}));
  ExpectListShowsTheSelection(*window);

  // Unticked: a table picked by hand goes with its database.
  QTest::mouseClick(window->AllPrimaryColumnsCheck(), Qt::LeftButton);
  ChooseTable("notes");
  Tick({0});
  QTest::mouseClick(window->AddDataTableButton(), Qt::LeftButton);
  ASSERT_EQ(Selection(), std::vector<std::string>{"notes\ntext"});
  pick(1);
  EXPECT_EQ(Selection(), std::vector<std::string>{});
  ExpectListShowsTheSelection(*window);
}

TEST_F(DataPanelTest, TheRowModeBoxChoosesSyncAndShowsWithThePanel) {
  EXPECT_TRUE(window->RowModeCheck()->isVisible());
  EXPECT_FALSE(window->RowModeCheck()->isChecked());
  EXPECT_EQ(window->RowModeLabel()->text().toStdString(), "Also update changed rows and delete surplus rows");
  EXPECT_EQ(window->State().DataOptions.rows, RowMode::Missing);
  window->SetCompareMode(false);
  QTest::mouseClick(window->RowModeCheck(), Qt::LeftButton);
  EXPECT_EQ(window->State().DataOptions.rows, RowMode::Sync);
  EXPECT_TRUE(window->State().CompareMode);
  // Hidden with the panel, and as it was when shown again.
  QTest::mouseClick(window->IncludeDataCheck(), Qt::LeftButton);
  EXPECT_FALSE(window->RowModeCheck()->isVisible());
  EXPECT_FALSE(window->RowModeLabel()->isVisible());
  QTest::mouseClick(window->IncludeDataCheck(), Qt::LeftButton);
  EXPECT_TRUE(window->RowModeCheck()->isChecked());
  EXPECT_EQ(window->State().DataOptions.rows, RowMode::Sync);
  QTest::mouseClick(window->RowModeCheck(), Qt::LeftButton);
  EXPECT_EQ(window->State().DataOptions.rows, RowMode::Missing);
}

// A key that does not identify a row: the window asks before comparing. No
// leaves everything as it was; Yes goes on (here to the job's message, as no
// destination is connected).
TEST_F(DataPanelTest, AKeyThatDoesNotIdentifyARowIsAskedAbout) {
  ChooseTable("notes");
  Tick({0});
  QTest::mouseClick(window->AddDataTableButton(), Qt::LeftButton);
  ChooseTable("Orders");
  Tick({0});
  QTest::mouseClick(window->AddDataTableButton(), Qt::LeftButton);
  ASSERT_EQ(Selection().size(), 2u);
  {
    std::vector<SeenMessageBox> seen;
    MessageBoxSequence answers({QMessageBox::No}, &seen);
    QTest::mouseClick(window->CompareButton(), Qt::LeftButton);
    ASSERT_EQ(answers.Answered(), 1);
    EXPECT_EQ(seen[0].title.toStdString(), "Quillmere 1.5(x86)");
    EXPECT_EQ(seen[0].text.toStdString(),
              "The key columns of notes (text) are neither the primary key nor a unique key of NOT NULL columns of "
              "the source's table, so rows sharing a key cannot be told apart. Compare them anyway?");
    EXPECT_EQ(seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_FALSE(window->State().Busy);
  }
  {
    std::vector<SeenMessageBox> seen;
    MessageBoxSequence answers({QMessageBox::Yes, QMessageBox::Ok}, &seen);
    QTest::mouseClick(window->CompareButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return answers.Answered() == 2; }));
    window->WaitForJob();
    EXPECT_EQ(seen[1].text.toStdString(), "Please select a database");
  }
}

}  // namespace
}  // namespace qm::test
