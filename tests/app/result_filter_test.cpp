// The filter over the result list: where it lies (moving no control), which
// rows it hides and counts, that hidden rows keep their place and icon, and
// that neither Execute nor "Execute selected item" runs a hidden row.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/list_view.h"
#include "app/result_filter.h"
#include "gui_test_support.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

ScriptList Creates(const std::vector<std::string>& tables) {
  ScriptList items;
  for (const std::string& t : tables) items.push_back({t, "CREATE TABLE `" + t + "` (`id` int)", EntryKind::Table});
  return items;
}

const std::vector<std::string> kTables = {"customers", "orders", "customer_mail", "Order_Items", "products"};

std::vector<std::string> ShownObjects(const MainWindow& window) {
  std::vector<std::string> names;
  for (int row = 0; row < window.ResultList()->RowCount(); ++row) {
    QTreeWidgetItem* item = window.ResultList()->Row(row);
    if (!item->isHidden()) names.push_back(ToStd(item->text(0)));
  }
  return names;
}

std::string IconName(const MainWindow& window, int row) {
  const qint64 key = window.ResultList()->Row(row)->icon(0).cacheKey();
  if (key == window.Icons().Pending.cacheKey()) return "pending";
  if (key == window.Icons().Done.cacheKey()) return "done";
  if (key == window.Icons().Failed.cacheKey()) return "failed";
  return "?";
}

std::vector<std::string> Tables(db::DbConnection* connection) {
  std::vector<std::string> names;
  for (const auto& row : QueryRows(connection, "SHOW TABLES")) names.push_back(row[0].value_or("NULL"));
  std::sort(names.begin(), names.end());
  return names;
}

bool WaitForJobEnd(MainWindow& window) {
  const bool ended = WaitFor([&] { return !window.State().Busy && !window.JobRunning(); }, 60000);
  window.WaitForJob();
  return ended;
}

void SetFilter(MainWindow& window, const char* text) {
  window.ResultListFilter()->Field()->setText(QString::fromUtf8(text));
}

// What the field shows at its right end, and what it says in full (its
// accessible name), as "shown | in full".
std::string CountShown(const MainWindow& window) {
  const QLabel* count = window.ResultListFilter()->CountLabel();
  if (count->text().isEmpty() && count->accessibleName().isEmpty()) return "";
  return ToStd(count->text()) + " | " + ToStd(count->accessibleName());
}

TEST(ResultFilterTest, LiesWhereItMovesNoControl) {
  auto window = ShowMainWindow();
  QLineEdit* field = window->ResultListFilter()->Field();
  QLabel* count = window->ResultListFilter()->CountLabel();
  EXPECT_EQ(ToStd(field->placeholderText()), "Filter");
  EXPECT_EQ(field->parentWidget(), window.get());
  EXPECT_EQ(count->parentWidget(), field);
  EXPECT_TRUE(field->isVisible());
  EXPECT_FALSE(field->property("controlNumber").isValid());  // not one of the window's sixteen
  EXPECT_EQ(field->focusPolicy() & Qt::TabFocus, 0);         // the Tab order stays as it is
  const QRect client(0, 0, PanelHiddenClientWidth, ClientHeight);
  EXPECT_TRUE(client.contains(field->geometry())) << field->geometry().x() << "," << field->geometry().y();
  for (QWidget* control : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (control == field) continue;
    const bool complete_box = control == static_cast<QWidget*>(window->CompleteComparisonCheck());
    if (!control->property("controlNumber").isValid() && !complete_box) continue;
    if (control == window->IncludeDataLabel()) continue;  // below
    EXPECT_FALSE(control->geometry().intersects(field->geometry())) << ToStd(control->objectName());
  }
  // The label's box reaches under the field, its text ends well before it.
  QLabel* label = window->IncludeDataLabel();
  EXPECT_LT(label->x() + label->fontMetrics().horizontalAdvance(label->text()), field->x());
  // Ctrl+F reaches it from the list.
  window->ResultList()->setFocus();
  QTest::keyClick(window->ResultList(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), field);

  // A long count is shown whole inside the field, left of its clear button,
  // and the typed text stops before it.
  FillResult(*window, ScriptList(12345, ScriptItem{"t", "DROP TABLE `t`"}));
  field->setText(QStringLiteral("other"));
  EXPECT_EQ(CountShown(*window), "12345 hidden | 12345 entries hidden by the filter");
  EXPECT_GE(count->width(), count->fontMetrics().horizontalAdvance(count->text()));
  EXPECT_TRUE(QRect(QPoint(0, 0), field->size()).contains(count->geometry()));
  for (QWidget* button : field->findChildren<QToolButton*>()) {
    if (!button->isVisible()) continue;
    EXPECT_LE(count->geometry().right(), button->geometry().left());
  }
  EXPECT_GE(field->textMargins().right(), count->width());
}

TEST(ResultFilterTest, HidesCountsAndShowsAgainInOrderWithTheirIcons) {
  auto window = ShowMainWindow();
  FillResult(*window, Creates(kTables));
  window->ResultList()->Row(1)->setIcon(0, window->Icons().Done);
  window->ResultList()->Row(3)->setIcon(0, window->Icons().Failed);
  EXPECT_EQ(CountShown(*window), "");
  struct Case {
    const char* filter;
    std::vector<std::string> shown;
    const char* count;
  } cases[] = {
      {"cust", {"customers", "customer_mail"}, "3 hidden | 3 entries hidden by the filter"},
      {"ORDER", {"orders", "Order_Items"}, "3 hidden | 3 entries hidden by the filter"},
      {"order*", {"orders", "Order_Items"}, "3 hidden | 3 entries hidden by the filter"},
      {"*s", {"customers", "orders", "Order_Items", "products"}, "1 hidden | 1 entry hidden by the filter"},
      {"nothing like it", {}, "5 hidden | 5 entries hidden by the filter"},
      {"", kTables, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    SetFilter(*window, c.filter);
    EXPECT_EQ(ShownObjects(*window), c.shown);
    EXPECT_EQ(CountShown(*window), c.count);
    EXPECT_EQ(window->ResultListFilter()->HiddenCount(), static_cast<int>(kTables.size() - c.shown.size()));
  }
  // Cleared: every row back in ScriptList order, each with the icon it had.
  std::vector<std::string> rows;
  for (int row = 0; row < window->ResultList()->RowCount(); ++row) rows.push_back(ToStd(window->ResultList()->Row(row)->text(0)));
  EXPECT_EQ(rows, kTables);
  EXPECT_EQ(IconName(*window, 0), "pending");
  EXPECT_EQ(IconName(*window, 1), "done");
  EXPECT_EQ(IconName(*window, 3), "failed");
}

TEST(ResultFilterTest, RowsArrivingLaterAreFilteredAndRemovedRowsUncounted) {
  auto window = ShowMainWindow();
  SetFilter(*window, "cust");
  FillResult(*window, Creates(kTables));  // as a comparison fills the list
  EXPECT_EQ(ShownObjects(*window), (std::vector<std::string>{"customers", "customer_mail"}));
  EXPECT_EQ(CountShown(*window), "3 hidden | 3 entries hidden by the filter");
  delete window->ResultList()->takeTopLevelItem(1);  // "orders", hidden
  EXPECT_EQ(CountShown(*window), "2 hidden | 2 entries hidden by the filter");
  window->ClearResult();
  EXPECT_EQ(CountShown(*window), "");
  EXPECT_EQ(window->ResultListFilter()->HiddenCount(), 0);
}

// Select all, then filter: the rows out of sight are neither copied nor
// removed along with the rows in sight.
TEST(ResultFilterTest, HiddenRowsCountAsNotSelected) {
  auto window = ShowMainWindow();
  FillResult(*window, Creates(kTables));
  SetFilter(*window, "cust");
  window->ResultList()->setFocus();
  window->SelectAllResults();
  for (int row = 0; row < window->ResultList()->RowCount(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(window->ResultRowSelected(row), row == 0 || row == 2);
  }
  // Selected, then hidden by a filter typed afterwards.
  SetFilter(*window, "");
  window->SelectAllResults();
  SetFilter(*window, "products");
  SetFilter(*window, "");
  for (int row = 0; row < window->ResultList()->RowCount(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(window->ResultRowSelected(row), row == 4);
  }
}

TEST(ResultFilterTest, ExecuteRunsNoHiddenRow) {
  struct Case {
    const char* name;
    const char* filter;
    bool selected;  // "Execute selected item" after select all, else Execute
    std::vector<std::string> created;
  } cases[] = {
      {"Execute", "cust", false, {"customer_mail", "customers"}},
      {"Execute selected item", "order", true, {"Order_Items", "orders"}},
      {"Execute with nothing hidden", "", false, {"Order_Items", "customer_mail", "customers", "orders", "products"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDatabase destination("gui_filter");
    auto window = ShowMainWindow();
    window->State().DestinationConnection = destination.Connect();
    FillResult(*window, Creates(kTables));
    SetFilter(*window, c.filter);
    if (c.selected) {
      window->ResultList()->selectAll();  // hidden rows too, as a selection made before the filter would be
      window->StartExecuteJob(true);
    } else {
      window->StartJob();  // the button reads "Execute"
    }
    ASSERT_TRUE(WaitForJobEnd(*window));
    auto admin = destination.Connect();
    EXPECT_EQ(Tables(admin.get()), c.created);
    for (int row = 0; row < window->ResultList()->RowCount(); ++row) {
      SCOPED_TRACE(kTables[static_cast<size_t>(row)]);
      const bool hidden = window->ResultListFilter()->RowHidden(row);
      EXPECT_EQ(IconName(*window, row), hidden ? "pending" : "done");
    }
    EXPECT_EQ(window->State().Execution.Summary.entries, c.created.size());
    // The rows hidden during the run come back unrun when the filter is cleared.
    SetFilter(*window, "");
    EXPECT_EQ(static_cast<int>(ShownObjects(*window).size()), window->ResultList()->RowCount());
  }
}

}  // namespace
}  // namespace qm::test
