// MainWindow as built: sizes, the sixteen controls, the three list views, the
// popup menu, the tab order and the narrow and wide forms of the window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

#include "app/job_bridge.h"
#include "app/list_view.h"
#include "gui_test_support.h"

namespace qm::test {
namespace {

// What one control is expected to be, with its place in the window's own coordinates. `kind` is
// tested with inherits(), so a subclass passes: the lists are ListView objects and count as
// QTreeWidget.
struct ControlCase {
  const char* name;
  int number;
  const char* kind;
  int x, y, width, height;
  const char* caption;  // button text, label text; "" otherwise
};

// The first 372 pixels across are the narrow window; entries with x from 381 on belong to the part
// that shows when it widens to 724. The check boxes have no caption because a label beside each
// carries the text. CompleteComparisonBoxLiesWhereNoControlIs uses the same rectangles to look for
// overlaps, so a changed place here affects both tests.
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

// Check boxes and push buttons are both QAbstractButton. Combo boxes and lists fall through to an
// empty string, which matches the "" they have in kControls.
QString CaptionOf(QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  return QString();
}

class MainWindowLayoutTest : public ::testing::Test {
 protected:
  // A new window for every test, so a widened window, added rows or a moved focus do not carry
  // over to the next one.
  void SetUp() override { window = ShowMainWindow(); }
  std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowLayoutTest, TheSixteenControlsLieWhereTheyBelong) {
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(c.name);
    auto* widget = window->findChild<QWidget*>(QString::fromLatin1(c.name));
    // Fatal, since the checks that follow dereference the widget.
    ASSERT_NE(widget, nullptr);
    // geometry() is relative to the parent, so the places in the table mean something only for
    // direct children of the window.
    EXPECT_EQ(widget->parentWidget(), window.get());
    // A missing property reads as 0, a number that no entry has, so it fails here as well.
    EXPECT_EQ(widget->property("controlNumber").toInt(), c.number);
    EXPECT_TRUE(widget->inherits(c.kind)) << widget->metaObject()->className();
    EXPECT_EQ(widget->geometry(), QRect(c.x, c.y, c.width, c.height));
    EXPECT_EQ(ToStd(CaptionOf(widget)), c.caption);
  }
  // This button has an empty caption in the table and shows a picture instead.
  EXPECT_FALSE(window->AddDataTableButton()->icon().isNull());
  EXPECT_FALSE(window->IncludeDataCheck()->isChecked());
  EXPECT_FALSE(window->AllPrimaryColumnsCheck()->isChecked());
  for (QComboBox* combo : {window->SourceDatabaseCombo(), window->DestinationDatabaseCombo(), window->DataTableCombo()}) {
    SCOPED_TRACE(ToStd(combo->objectName()));
    EXPECT_FALSE(combo->isEditable());
    EXPECT_EQ(combo->count(), 0);
  }
}

// "Complete comparison": off, inside the narrow window, on no specified
// control, and outside the Tab order the controls have always had.
TEST_F(MainWindowLayoutTest, CompleteComparisonBoxLiesWhereNoControlIs) {
  QCheckBox* box = window->CompleteComparisonCheck();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->parentWidget(), window.get());
  EXPECT_FALSE(box->isChecked());
  EXPECT_TRUE(QRect(0, 0, 372, 459).contains(box->geometry())) << box->geometry().x() << "," << box->geometry().y();
  for (const ControlCase& c : kControls) {
    EXPECT_FALSE(box->geometry().intersects(QRect(c.x, c.y, c.width, c.height))) << c.name;
  }
  // ClickFocus leaves the box out of the Tab chain, which is why
  // TabMovesThroughTheControlsInCreationOrder does not list it.
  EXPECT_EQ(box->focusPolicy(), Qt::ClickFocus);
  // The hint depends on the font, so this also catches a caption that outgrows a fixed width.
  EXPECT_GE(box->width(), box->sizeHint().width()) << "the caption is cut";
}

TEST_F(MainWindowLayoutTest, WindowIsNarrowAtStartAndWidensWithThePanel) {
  EXPECT_EQ(ToStd(window->windowTitle()), "Quillmere 1.5(x86)");
  EXPECT_EQ(window->size(), QSize(372, 459));
  // Equal minimum and maximum sizes fix the window's size; they have to move together whenever the
  // width changes, which is checked again after widening.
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
  // The top-left corner stays where it is, unless the panel would then reach
  // beyond the screen's right edge: the window moves left just that far.
  const QRect area = window->screen()->availableGeometry();
  const int frame_width = window->frameGeometry().width();
  // QRect::right() is the last pixel inside, so area.right() + 1 is the first one beyond. In an
  // area 800 wide with a frame 724 wide the limit is 799 + 1 - 724 = 76: a corner at 214 moves to
  // 76, one at 10 stays.
  EXPECT_EQ(window->pos(), QPoint(std::min(corner.x(), area.right() + 1 - frame_width), corner.y()));
  EXPECT_LE(window->frameGeometry().right(), area.right());
  for (QWidget* w : panel) EXPECT_TRUE(w->isVisible()) << ToStd(w->objectName());

  const QPoint wide_corner = window->pos();
  QTest::mouseClick(window->IncludeDataCheck(), Qt::LeftButton);
  EXPECT_EQ(window->size(), QSize(372, 459));
  // Narrowing does not undo the move: the corner stays where widening put it.
  EXPECT_EQ(window->pos(), wide_corner);
  for (QWidget* w : panel) EXPECT_FALSE(w->isVisible()) << ToStd(w->objectName());

  // With room to the right the corner stays exactly where it was.
  window->move(area.topLeft() + QPoint(10, 10));
  // Read back instead of computed, so the comparison does not depend on where the platform really
  // placed the window.
  const QPoint left_corner = window->pos();
  QTest::mouseClick(window->IncludeDataCheck(), Qt::LeftButton);
  EXPECT_EQ(window->size(), QSize(724, 459));
  EXPECT_EQ(window->pos(), left_corner);
}

// Expected settings of one list view; `columns` holds each header text with its width in pixels.
struct ListCase {
  const char* name;
  QAbstractItemView::SelectionMode selection;
  bool whole_row;
  bool shown_without_focus;
  bool grid;
  std::vector<std::pair<const char*, int>> columns;
};

TEST_F(MainWindowLayoutTest, ListViewsHaveTheirColumnsAndSelectionRules) {
  // The column widths add up to 4 pixels less than the list's width in kControls: 100 + 248 = 348
  // of 352, 100 + 229 = 329 of 333, and 236 of 240. Changing a list's width therefore calls for a
  // look at its columns too.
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
    // Fatal, because the loop uses the list's column count to index `columns`.
    ASSERT_EQ(list->columnCount(), static_cast<int>(c.columns.size()));
    for (int i = 0; i < list->columnCount(); ++i) {
      EXPECT_EQ(ToStd(list->headerItem()->text(i)), c.columns[i].first);
      EXPECT_EQ(list->columnWidth(i), c.columns[i].second);
    }
  }
  EXPECT_EQ(window->ResultList()->iconSize(), QSize(16, 16));
}

TEST_F(MainWindowLayoutTest, RowsAreOneTextSplitAtLineFeeds) {
  // The rows go in through the same view a job uses; on the main thread its calls run at once, so
  // the list can be read directly afterwards.
  WindowResultView view(window->ResultList(), window->Icons());
  // The first line goes to column 0 and the second to column 1; anything after the second line
  // feed is dropped. A missing or empty second line gives an empty cell.
  view.AddRow("orders\nALTER TABLE `orders`\nnot shown", RowIcon::Pending);
  view.AddRow("lonely", RowIcon::Done);
  view.AddRow("t\n\nthird", RowIcon::Failed);
  // The carriage return before the line feed must not show in the cell. The escape \x1d ends only
  // because "I" is not a hexadecimal digit; a statement starting with a letter from A to F would
  // be swallowed into it and needs a split literal.
  view.AddRow("items\nINSERT INTO `items` VALUES (1);\r\n\x1dINSERT INTO `items` VALUES (2);", RowIcon::Pending);
  // A cell's text is cut at 4096 characters, so 5000 of them lose the last 904.
  view.AddRow("long\n" + std::string(5000, 'x') + "\nrest", RowIcon::Pending);
  EXPECT_EQ(RowTexts(window->ResultList()),
            (std::vector<std::string>{"orders|ALTER TABLE `orders`", "lonely|", "t|",
                                      "items|INSERT INTO `items` VALUES (1);", "long|" + std::string(4096, 'x')}));
  ASSERT_EQ(window->ResultList()->RowCount(), 5);
  EXPECT_FALSE(window->ResultList()->Row(0)->icon(0).isNull());
  EXPECT_EQ(window->ResultList()->Row(0)->icon(0).cacheKey(), window->Icons().Pending.cacheKey());
  EXPECT_EQ(window->ResultList()->Row(1)->icon(0).cacheKey(), window->Icons().Done.cacheKey());
  EXPECT_EQ(window->ResultList()->Row(2)->icon(0).cacheKey(), window->Icons().Failed.cacheKey());
  // A row done with warnings has a picture of its own.
  view.SetRowIcon(1, RowIcon::DoneWithWarnings);
  EXPECT_FALSE(window->Icons().DoneWithWarnings.isNull());
  // The keys must differ, or the next check would also pass for a row that still had the plain
  // Done icon.
  EXPECT_NE(window->Icons().DoneWithWarnings.cacheKey(), window->Icons().Done.cacheKey());
  EXPECT_EQ(window->ResultList()->Row(1)->icon(0).cacheKey(), window->Icons().DoneWithWarnings.cacheKey());
}

TEST_F(MainWindowLayoutTest, LabelsShowTheirWholeTextWithoutABackground) {
  for (QLabel* label : {window->SourceLabel(), window->DestinationLabel(), window->IncludeDataLabel(),
                        window->AllPrimaryColumnsLabel()}) {
    SCOPED_TRACE(ToStd(label->objectName()));
    EXPECT_FALSE(label->autoFillBackground());
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // Measured with the label's actual font: a wider font or a longer text fails here before it
    // would be cut off on screen.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
  }
}

TEST_F(MainWindowLayoutTest, PopupMenuHasItsFiveEntries) {
  QMenu* menu = window->ResultPopupMenu();
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 5);
  // Each entry's text and the number kept in its data(), in menu order, which is not the order of
  // the numbers. The -1 marks the separator, for which neither text nor data is compared. What
  // follows the tab character is shown as the shortcut hint.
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
  // The order follows the control numbers in kControls with the labels left out, then comes
  // RowModeCheck, which has no entry there. CompareButton is repeated at the end to show that Tab
  // wraps around.
  const char* order[] = {"CompareButton",      "SourceConnectButton", "DestinationConnectButton",
                         "SourceDatabaseCombo", "DestinationDatabaseCombo", "ResultList",
                         "DataTableList",      "KeyColumnList",       "DataTableCombo",
                         "AddDataTableButton", "IncludeDataCheck",    "AllPrimaryColumnsCheck",
                         "RowModeCheck",       "CompareButton"};
  for (const char* name : order) {
    // Without a focused widget the next two lines would dereference null.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(ToStd(QApplication::focusWidget()->objectName()), name);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
}

// Where the window opens: centred in the screen's available area, and inside
// it. Returns what is wrong, "" when nothing is.
std::string PlacementFault(const MainWindow& window) {
  const QRect area = window.screen()->availableGeometry();
  const QRect frame = window.frameGeometry();
  std::string fault;
  // Faults are collected instead of stopping at the first, so one run tells everything that is
  // wrong with the place.
  auto add = [&fault](const std::string& what) { fault += what + "; "; };
  // Either size will do, since the frame may add borders and a title bar around the client area.
  if (frame.size() != QSize(372, 459) && window.size() != QSize(372, 459)) add("not 372 x 459");
  if (frame.left() < area.left() || frame.right() > area.right()) add("not inside the area across");
  if (frame.top() < area.top()) add("title bar above the area");
  // Centred as placed, before the frame was known: the frame's corner where
  // the centred client area's would be.
  const QRect placed(frame.topLeft(), window.size());
  // One pixel of difference is allowed for halves lost in integer division. In an area 800 wide
  // the centre is 799 / 2 = 399, and a window 372 wide at 214 spans 214 to 585, with its centre at
  // 399 too.
  if (std::abs(placed.center().x() - area.center().x()) > 1) add("not centred across");
  // Centring down is asked for only when the frame fits. A frame of at least 459 in an area 300
  // high cannot, and must then start at the area's top so that the title bar stays in reach; its
  // bottom is not checked.
  if (frame.height() <= area.height()) {
    if (frame.bottom() > area.bottom()) add("not inside the area down");
    if (std::abs(placed.center().y() - area.center().y()) > 1) add("not centred down");
  } else if (frame.top() != area.top()) {
    add("taller than the area but not at its top");
  }
  if (!fault.empty()) {
    // The numbers are added only to an existing fault, so that an empty string keeps meaning that
    // nothing is wrong.
    fault += "window " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " +
             std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + " in area " +
             std::to_string(area.x()) + "," + std::to_string(area.y()) + " " + std::to_string(area.width()) + "x" +
             std::to_string(area.height());
  }
  return fault;
}

TEST_F(MainWindowLayoutTest, OpensCentredInsideTheScreensAvailableArea) {
  EXPECT_EQ(PlacementFault(*window), "");
  EXPECT_EQ(window->size(), QSize(372, 459));
}

// At twice the scale the offscreen screen's 800 x 600 pixels are 400 x 300: the
// window is wider than half of it and taller than all of it. The scale is read
// when the application starts, so a process of its own checks it.
TEST(MainWindowPlacementDeathTest, OpensInsideTheScreenAtTwiceTheScale) {
  // The "threadsafe" style runs the test program anew for the child, which then creates its
  // application with the scale set below. A plain fork would inherit the application already
  // running at the old scale.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const QByteArray before = qgetenv("QT_SCALE_FACTOR");
  qputenv("QT_SCALE_FACTOR", "2");
  EXPECT_EXIT(
      {
        if (qgetenv("QT_SCALE_FACTOR") != "2" || QGuiApplication::primaryScreen()->devicePixelRatio() != 2.0) {
          // Exit code 2 stands for a scale that did not take effect and 1 for a wrong place, so
          // the two can be told apart. The test passes only with code 0 and "placement: ok" on
          // stderr.
          std::fprintf(stderr, "not at scale 2\n");
          std::exit(2);
        }
        auto window = ShowMainWindow();
        const std::string fault = PlacementFault(*window);
        std::fprintf(stderr, "placement: %s\n", fault.empty() ? "ok" : fault.c_str());
        std::exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "placement: ok");
  // The parent's environment is put back for later tests. A variable that was not set is removed,
  // as setting it to an empty value would not be the same.
  if (before.isNull()) {
    qunsetenv("QT_SCALE_FACTOR");
  } else {
    qputenv("QT_SCALE_FACTOR", before);
  }
}

// The grid line under a row of DataTableList is drawn on the row's last pixel
// line; the row leaves room for its text's underscores above it.
TEST_F(MainWindowLayoutTest, GridLinesLeaveUnderscoresInSight) {
  // DataTableList is hidden while the window is narrow, so the panel is opened first.
  QTest::mouseClick(window->IncludeDataCheck(), Qt::LeftButton);
  ListView* list = window->DataTableList();
  list->AddRow("____\n____");  // nothing but underscores: every dark pixel is one of them
  list->AddRow("order_items\norder_id,line_no");
  QApplication::processEvents();
  // The loops below use widget coordinates as image pixels, which holds at a device pixel ratio of
  // 1.
  const QImage image = list->viewport()->grab().toImage();
  // The grid colour is the measure for "dark": a pixel counts when it has less than half its
  // lightness. Were that 160, pixels below 80 would count, and the grid lines themselves would
  // not.
  const QColor grid = list->palette().color(QPalette::Mid);
  const QRect row = list->visualItemRect(list->Row(0));
  const int column_ends[] = {list->columnWidth(0), list->columnWidth(0) + list->columnWidth(1)};
  int left = 0;
  for (int column = 0; column < 2; ++column) {
    SCOPED_TRACE(column);
    int dark = 0;
    // Inside the column, off its grid lines (the right edge and the bottom).
    for (int y = row.top(); y < row.bottom(); ++y) {
      // With columns of 100 and 229 pixels this covers x from 1 to 97 and then from 101 to 326,
      // clear of the vertical lines at the columns' edges.
      for (int x = left + 1; x < column_ends[column] - 2; ++x) {
        if (image.pixelColor(x, y).lightness() < grid.lightness() / 2) ++dark;
      }
    }
    EXPECT_GT(dark, 0) << "the underscores are under the grid line; row height " << row.height()
                       << ", font height " << list->fontMetrics().height();
    // The next column begins where this one ends.
    left = column_ends[column];
  }
}

}  // namespace
}  // namespace qm::test
