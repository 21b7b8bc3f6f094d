// The commands of the result list: the popup, select all, the clipboard
// script, removal with its question, and each row's tooltip.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <set>

#include "app/command_tooltip.h"
#include "app/list_view.h"
#include "gui_test_support.h"

namespace qm::test {
namespace {

// Runs the result list's commands on a main window filled with four entries and compares the rows,
// the entries in State().Scripts, the clipboard and the button text. Each fixture test picks rows
// with Select, arms an answer or a menu watcher where one is needed, and then calls the window's
// command directly. Rows and entries are matched by position, so a command that removes from one
// must remove the same positions from the other. The tooltip test works on plain strings without a
// window.
const ScriptList kItems = {
    {"customers", "CREATE TABLE `customers` (\r\n  `id` int(11) NOT NULL\r\n)"},
    {"orders", "ALTER TABLE `orders` ADD `note` text\r\n\x1d" "ALTER TABLE `orders` ADD KEY `k` (`note`)"},
    {"v_sales", "DROP VIEW `v_sales`"},
    {"items", "INSERT INTO `items` VALUES (1)"},
};

class ResultCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = ShowMainWindow();
    FillResult(*window, kItems);
    // A known marker, so that text left by an earlier test cannot pass for a fresh copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  }
  // Leaves exactly these rows selected, none for an empty set. The set hands its rows over in
  // ascending order, so {3, 0} selects row 0 first.
  void Select(std::set<int> rows) {
    window->ResultList()->clearSelection();
    for (int row : rows) window->ResultList()->Row(row)->setSelected(true);
  }
  std::string Clipboard() const { return QGuiApplication::clipboard()->text().toStdString(); }
  // Reads the stored entries, not the list widget, so that tests can compare the two.
  std::vector<std::string> ObjectNames() const {
    std::vector<std::string> names;
    for (const ScriptItem& item : window->State().Scripts) names.push_back(item.ObjectName);
    return names;
  }
  std::unique_ptr<MainWindow> window;
};

TEST_F(ResultCommandsTest, ClipboardScriptOfTheSelectedRows) {
  struct Case {
    const char* name;
    std::set<int> rows;
    bool compare_mode;
    std::string script;
  };
  const std::string header = "SET FOREIGN_KEY_CHECKS = FALSE;\r\n\r\n";
  const std::string trailer = "SET FOREIGN_KEY_CHECKS = TRUE;";
  // Each statement ends in one CR LF. In row 1 the first statement brings its own, the \x1d
  // separator after it is dropped, and a CR LF is added after the second. With no row selected,
  // header and trailer are still copied.
  const Case cases[] = {
      {"no row selected", {}, false, header + trailer},
      {"one row of two statements", {1}, false,
       header + "ALTER TABLE `orders` ADD `note` text\r\nALTER TABLE `orders` ADD KEY `k` (`note`)\r\n" + trailer},
      {"rows in row order", {3, 0}, false,
       header + "CREATE TABLE `customers` (\r\n  `id` int(11) NOT NULL\r\n)\r\nINSERT INTO `items` VALUES (1)\r\n" +
           trailer},
      {"while the button reads Compare", {2}, true, header + "DROP VIEW `v_sales`\r\n" + trailer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window->SetCompareMode(c.compare_mode);
    Select(c.rows);
    // Reset for every case, or a copy that did nothing could pass on the previous case's text.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    window->CopySelectedResults();
    EXPECT_EQ(Clipboard(), c.script);
    EXPECT_FALSE(ContainsText(Clipboard(), "\x1d"));
  }
}

TEST_F(ResultCommandsTest, RemovalAnsweredNoChangesNothing) {
  Select({1, 2});
  SeenMessageBox seen;
  auto answer = AnswerMessageBox(QMessageBox::No, &seen);
  window->RemoveSelectedResults();
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(ToStd(seen.title), "Quillmere 1.5(x86) - Delete");
  EXPECT_EQ(ToStd(seen.text), "Are you sure that you  want to remove the selected items?");
  EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
  EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
  // After No, both the entries and the rows must still be complete.
  EXPECT_EQ(ObjectNames(), (std::vector<std::string>{"customers", "orders", "v_sales", "items"}));
  EXPECT_EQ(window->ResultList()->RowCount(), 4);
}

TEST_F(ResultCommandsTest, RemovalAnsweredYesKeepsRowsAndEntriesInStep) {
  // Neighbouring rows are the telling case: once row 1 is gone, the old row 2 sits at 1 and
  // "items" at 2, so removing 1 and then 2 by their old numbers would take "items" and leave
  // "v_sales".
  Select({1, 2});
  SeenMessageBox seen;
  auto answer = AnswerMessageBox(QMessageBox::Yes, &seen);
  window->RemoveSelectedResults();
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(ObjectNames(), (std::vector<std::string>{"customers", "items"}));
  EXPECT_EQ(RowTexts(window->ResultList()),
            (std::vector<std::string>{"customers|CREATE TABLE `customers` (", "items|INSERT INTO `items` VALUES (1)..."}));
  // Two rows are left to run, so the button keeps its text.
  EXPECT_EQ(ToStd(window->CompareButton()->text()), "Execute");

  // Row i still shows entry i: copying the second row gives the INSERT.
  Select({1});
  window->CopySelectedResults();
  EXPECT_EQ(Clipboard(), "SET FOREIGN_KEY_CHECKS = FALSE;\r\n\r\nINSERT INTO `items` VALUES (1)\r\nSET FOREIGN_KEY_CHECKS = TRUE;");
}

TEST_F(ResultCommandsTest, RemovingEveryRowTurnsTheButtonBackToCompare) {
  window->SelectAllResults();
  // The box's contents are checked in the other removal tests, so nothing is recorded here.
  auto answer = AnswerMessageBox(QMessageBox::Yes, nullptr);
  window->RemoveSelectedResults();
  EXPECT_EQ(window->ResultList()->RowCount(), 0);
  EXPECT_EQ(Entries(window->State().Scripts), std::vector<Entry>{});
  EXPECT_EQ(ToStd(window->CompareButton()->text()), "Compare");
  EXPECT_TRUE(window->State().CompareMode);
}

TEST_F(ResultCommandsTest, RemovalIsRefusedSilentlyWhileTheButtonReadsCompare) {
  window->SetCompareMode(true);
  Select({0});
  SeenMessageBox seen;
  // An answer is armed although no box is expected: if one did appear, it would be recorded in
  // seen.
  auto answer = AnswerMessageBox(QMessageBox::Yes, &seen);
  window->RemoveSelectedResults();
  // Gives a box that opens late the time to show up before its absence is checked.
  QTest::qWait(100);
  EXPECT_FALSE(seen.shown);
  EXPECT_EQ(window->ResultList()->RowCount(), 4);
}

TEST_F(ResultCommandsTest, SelectAllSelectsEveryRowAndFocusesTheLast) {
  Select({1});
  window->SetCompareMode(true);  // does not matter
  window->SelectAllResults();
  for (int row = 0; row < 4; ++row) EXPECT_TRUE(window->ResultList()->Row(row)->isSelected()) << row;
  // Rows count from 0, so the last of four is 3.
  EXPECT_EQ(window->ResultList()->currentIndex().row(), 3);
}

TEST_F(ResultCommandsTest, PopupIsOfferedOnlyWithASelectedRowAndItsEntriesAct) {
  Select({});
  ModalWatcher none("QMenu", [](QWidget* m) { static_cast<QMenu*>(m)->close(); }, 300);
  window->ShowResultPopup(window->mapToGlobal(QPoint(50, 150)));
  // Waits longer than the 300 given to the watcher, so that a popup opening late is still noticed.
  QTest::qWait(350);
  EXPECT_FALSE(none.Fired());

  // The entry "Copy selected item" copies, as Ctrl+C would.
  Select({2});
  window->ResultList()->setFocus();
  QPoint shown_at;
  // Set up before ShowResultPopup, because the check after that call expects the menu to have been
  // handled already.
  ModalWatcher menu("QMenu", [&shown_at](QWidget* m) {
    shown_at = m->pos();
    auto* popup = static_cast<QMenu*>(m);
    // Actions count from 0, so this is the second entry; Return then triggers whichever action is
    // active.
    popup->setActiveAction(popup->actions().at(1));
    QTest::keyClick(popup, Qt::Key_Return);
  });
  const QPoint pointer = window->mapToGlobal(QPoint(50, 150));
  window->ShowResultPopup(pointer);
  ASSERT_TRUE(menu.Fired());
  // The menu's corner lies one pixel up and left of the pointer, which puts the pointer inside the
  // menu: a pointer at (400, 300) gives (399, 299).
  EXPECT_EQ(shown_at, pointer - QPoint(1, 1));
  EXPECT_EQ(Clipboard(), "SET FOREIGN_KEY_CHECKS = FALSE;\r\n\r\nDROP VIEW `v_sales`\r\nSET FOREIGN_KEY_CHECKS = TRUE;");
}

TEST(CommandToolTipTest, ShowsTheWholeCommandWithStatementsOnTheirOwnLines) {
  struct Case {
    const char* name;
    std::string command;
    std::string tip;
  };
  // The last line has no line end, so the text has 35 lines and 34 line ends.
  std::string thirty_five_lines;
  for (int i = 0; i < 35; ++i) thirty_five_lines += "line" + std::to_string(i) + (i < 34 ? "\r\n" : "");
  // The part expected to stay, already joined with the bare \n that the tooltip uses.
  std::string thirty_lines;
  for (int i = 0; i < 30; ++i) thirty_lines += "line" + std::to_string(i) + (i < 29 ? "\n" : "");
  // The tip drops \x1d and turns CR LF into \n before counting, so each line end counts as one
  // character; with CR LF the last case would give 40, not 35. A line keeps 160 characters, so 200
  // leave 40. The literals are split after \x1d because the A of ALTER would otherwise be read as
  // another hex digit.
  const Case cases[] = {
      {"empty", "", ""},
      {"one statement", "DROP VIEW `v`", "DROP VIEW `v`"},
      {"two statements", "ALTER TABLE `t` ADD `a` int\r\n\x1d" "ALTER TABLE `t` ADD `b` int",
       "ALTER TABLE `t` ADD `a` int\nALTER TABLE `t` ADD `b` int"},
      {"line ends inside a statement", "CREATE TABLE `t` (\r\n  `a` int\r\n)", "CREATE TABLE `t` (\n  `a` int\n)"},
      {"a long line is cut", std::string(200, 'x'),
       std::string(160, 'x') + "\u2026\n(40 more characters not shown)"},
      // Lines 30 to 34: "line30".."line34" (6 characters each) and five line ends.
      {"too many lines", thirty_five_lines, thirty_lines + "\n(35 more characters not shown)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CommandToolTip(c.command).toStdString(), c.tip);
  }
}

}  // namespace
}  // namespace qm::test
