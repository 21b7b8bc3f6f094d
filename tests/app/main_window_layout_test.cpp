// MainWindow as built: sizes, the sixteen controls, the three list views, the
// popup menu, the tab order and the narrow and wide forms of the window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "app/job_bridge.h"
#include "app/list_view.h"
#include "gui_test_support.h"

namespace qm::test {
namespace {

struct ControlCase {
  const char* name;
  int number;
  const char* kind;
  int x, y, width, height;
  const char* caption;  // button text, label text; "" otherwise
};

const ControlCase kControls[] = {
    {"CompareButton", 2, "QPushButton", 192, 409, 172, 44, "Compare"},
    {"SourceLabel", 3, "QLabel", 12, 12, 100, 16, "Source Database"},
    {"DestinationLabel", 4, "QLabel", 12, 44, 128, 16, "Destination Database"},
    {"SourceConnectButton", 5, "QPushButton", 324, 4, 40, 28, "..."},
    {"DestinationConnectButton", 6, "QPushButton", 324, 36, 40, 28, "..."},
    {"SourceDatabaseCombo", 7, "QComboBox", 148, 4, 172, 28, ""},
    {"DestinationDatabaseCombo", 8, "QComboBox", 148, 36, 172, 28, ""},
    {"ResultList", 9, "QTreeWidget", 12, 100, 352, 305, ""},
    {"DataTableList", 10, "QTreeWidget", 381, 186, 333, 265, ""},
    {"KeyColumnList", 11, "QTreeWidget", 381, 72, 240, 111, ""},
    {"DataTableCombo", 12, "QComboBox", 381, 37, 332, 28, ""},
    {"AddDataTableButton", 13, "QPushButton", 624, 72, 88, 111, ""},
    {"IncludeDataCheck", 14, "QCheckBox", 12, 76, 12, 12, ""},
    {"IncludeDataLabel", 15, "QLabel", 32, 76, 332, 16, "Include data"},
    {"AllPrimaryColumnsCheck", 16, "QCheckBox", 381, 9, 12, 12, ""},
    {"AllPrimaryColumnsLabel", 17, "QLabel", 399, 9, 312, 18, "Include all primary columns"},
};

QString CaptionOf(QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  return QString();
}

class MainWindowLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { window = ShowMainWindow(); }
  std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowLayoutTest, TheSixteenControlsLieWhereTheyBelong) {
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(c.name);
    auto* widget = window->findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), window.get());
    EXPECT_EQ(widget->property("controlNumber").toInt(), c.number);
    EXPECT_TRUE(widget->inherits(c.kind)) << widget->metaObject()->className();
    EXPECT_EQ(widget->geometry(), QRect(c.x, c.y, c.width, c.height));
    EXPECT_EQ(ToStd(CaptionOf(widget)), c.caption);
  }
  EXPECT_FALSE(window->AddDataTableButton()->icon().isNull());
  EXPECT_FALSE(window->IncludeDataCheck()->isChecked());
  EXPECT_FALSE(window->AllPrimaryColumnsCheck()->isChecked());
  for (QComboBox* combo : {window->SourceDatabaseCombo(), window->DestinationDatabaseCombo(), window->DataTableCombo()}) {
    SCOPED_TRACE(ToStd(combo->objectName()));
    EXPECT_FALSE(combo->isEditable());
    EXPECT_EQ(combo->count(), 0);
  }
}

TEST_F(MainWindowLayoutTest, WindowIsNarrowAtStartAndWidensWithThePanel) {
  EXPECT_EQ(ToStd(window->windowTitle()), "Quillmere 1.5(x86)");
  EXPECT_EQ(window->size(), QSize(372, 459));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());  // not resizable
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(window->windowIcon().isNull());

  const QPoint corner = window->pos();
  QWidget* panel[] = {window->DataTableCombo(), window->KeyColumnList(), window->DataTableList(),
                      window->AddDataTableButton()};
  for (QWidget* w : panel) EXPECT_FALSE(w->isVisible()) << ToStd(w->objectName());
  // Not hidden, but beyond the right edge of the narrow window.
  EXPECT_TRUE(window->AllPrimaryColumnsCheck()->isVisible());
  EXPECT_GE(window->AllPrimaryColumnsCheck()->x(), window->width());
  EXPECT_GE(window->AllPrimaryColumnsLabel()->x(), window->width());

  QTest::mouseClick(window->IncludeDataCheck(), Qt::LeftButton);
  EXPECT_TRUE(window->IncludeDataCheck()->isChecked());
  EXPECT_EQ(window->size(), QSize(724, 459));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_EQ(window->pos(), corner);
  for (QWidget* w : panel) EXPECT_TRUE(w->isVisible()) << ToStd(w->objectName());

  QTest::mouseClick(window->IncludeDataCheck(), Qt::LeftButton);
  EXPECT_EQ(window->size(), QSize(372, 459));
  EXPECT_EQ(window->pos(), corner);
  for (QWidget* w : panel) EXPECT_FALSE(w->isVisible()) << ToStd(w->objectName());
}

struct ListCase {
  const char* name;
  QAbstractItemView::SelectionMode selection;
  bool whole_row;
  bool shown_without_focus;
  bool grid;
  std::vector<std::pair<const char*, int>> columns;
};

TEST_F(MainWindowLayoutTest, ListViewsHaveTheirColumnsAndSelectionRules) {
  const ListCase cases[] = {
      {"ResultList", QAbstractItemView::ExtendedSelection, true, true, false, {{"Object", 100}, {"Command", 248}}},
      {"DataTableList", QAbstractItemView::SingleSelection, true, false, true, {{"Tables", 100}, {"Columns", 229}}},
      {"KeyColumnList", QAbstractItemView::SingleSelection, false, false, false, {{"Source Column", 236}}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* list = window->findChild<ListView*>(QString::fromLatin1(c.name));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->selectionMode(), c.selection);
    EXPECT_EQ(list->selectionBehavior() == QAbstractItemView::SelectRows, c.whole_row);
    EXPECT_EQ(list->SelectionShownWithoutFocus(), c.shown_without_focus);
    EXPECT_EQ(list->GridLines(), c.grid);
    EXPECT_FALSE(list->isHeaderHidden());
    EXPECT_FALSE(list->rootIsDecorated());
    EXPECT_EQ(list->frameShadow(), QFrame::Sunken);
    ASSERT_EQ(list->columnCount(), static_cast<int>(c.columns.size()));
    for (int i = 0; i < list->columnCount(); ++i) {
      EXPECT_EQ(ToStd(list->headerItem()->text(i)), c.columns[i].first);
      EXPECT_EQ(list->columnWidth(i), c.columns[i].second);
    }
  }
  EXPECT_EQ(window->ResultList()->iconSize(), QSize(16, 16));
}

TEST_F(MainWindowLayoutTest, RowsAreOneTextSplitAtLineFeeds) {
  WindowResultView view(window->ResultList(), window->Icons());
  view.AddRow("orders\nALTER TABLE `orders`\nnot shown", RowIcon::Pending);
  view.AddRow("lonely", RowIcon::Done);
  view.AddRow("t\n\nthird", RowIcon::Failed);
  view.AddRow("items\nINSERT INTO `items` VALUES (1);\r\n\x1dINSERT INTO `items` VALUES (2);", RowIcon::Pending);
  view.AddRow("long\n" + std::string(5000, 'x') + "\nrest", RowIcon::Pending);
  EXPECT_EQ(RowTexts(window->ResultList()),
            (std::vector<std::string>{"orders|ALTER TABLE `orders`", "lonely|", "t|",
                                      "items|INSERT INTO `items` VALUES (1);", "long|" + std::string(4096, 'x')}));
  ASSERT_EQ(window->ResultList()->RowCount(), 5);
  EXPECT_FALSE(window->ResultList()->Row(0)->icon(0).isNull());
  EXPECT_EQ(window->ResultList()->Row(0)->icon(0).cacheKey(), window->Icons().Pending.cacheKey());
  EXPECT_EQ(window->ResultList()->Row(1)->icon(0).cacheKey(), window->Icons().Done.cacheKey());
  EXPECT_EQ(window->ResultList()->Row(2)->icon(0).cacheKey(), window->Icons().Failed.cacheKey());
}

TEST_F(MainWindowLayoutTest, LabelsShowTheirWholeTextWithoutABackground) {
  for (QLabel* label : {window->SourceLabel(), window->DestinationLabel(), window->IncludeDataLabel(),
                        window->AllPrimaryColumnsLabel()}) {
    SCOPED_TRACE(ToStd(label->objectName()));
    EXPECT_FALSE(label->autoFillBackground());
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
  }
}

TEST_F(MainWindowLayoutTest, PopupMenuHasItsFiveEntries) {
  QMenu* menu = window->ResultPopupMenu();
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 5);
  const std::pair<const char*, int> expected[] = {{"Select all item\tCtrl+A", 3},
                                                  {"Copy selected item\tCtrl+C", 1},
                                                  {"Remove selected item\tDEL", 2},
                                                  {"", -1},
                                                  {"Execute selected item", 0}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    if (expected[i].second < 0) {
      EXPECT_TRUE(actions[i]->isSeparator());
      continue;
    }
    EXPECT_EQ(ToStd(actions[i]->text()), expected[i].first);
    EXPECT_EQ(actions[i]->data().toInt(), expected[i].second);
    EXPECT_TRUE(actions[i]->shortcut().isEmpty());  // hints only: the window's shortcuts do the work
  }
}

TEST_F(MainWindowLayoutTest, TabMovesThroughTheControlsInCreationOrder) {
  QTest::mouseClick(window->IncludeDataCheck(), Qt::LeftButton);  // the panel's controls take part too
  window->CompareButton()->setFocus(Qt::TabFocusReason);
  const char* order[] = {"CompareButton",      "SourceConnectButton", "DestinationConnectButton",
                         "SourceDatabaseCombo", "DestinationDatabaseCombo", "ResultList",
                         "DataTableList",      "KeyColumnList",       "DataTableCombo",
                         "AddDataTableButton", "IncludeDataCheck",    "AllPrimaryColumnsCheck",
                         "RowModeCheck",       "CompareButton"};
  for (const char* name : order) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(ToStd(QApplication::focusWidget()->objectName()), name);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
}

}  // namespace
}  // namespace qm::test
