// The job bridge: a job on another thread reaches ResultList only through
// WindowResultView, each call done on the main thread before it returns; the
// same calls made on the main thread run at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/job_bridge.h"
#include "app/list_view.h"
#include "gui_test_support.h"

namespace qm::test {
namespace {

struct SeenByTheJob {
  int rows_after_adding = -1;
  bool second_selected = false;
  bool third_selected = true;
  bool beyond_the_end_selected = true;
  int rows_after_removing = -1;
};

// Adds three rows, reads the selection the user made, marks and selects the
// third row, then empties the list, recording what each call returned.
void RunTheJob(WindowResultView& view, SeenByTheJob& seen, const std::function<void()>& between) {
  view.AddRow("customers\nCREATE TABLE `customers` (`id` int)", RowIcon::Pending);
  view.AddRow("orders\nALTER TABLE `orders`", RowIcon::Pending);
  view.AddRow("v_sales\nDROP VIEW `v_sales`", RowIcon::Pending);
  seen.rows_after_adding = view.RowCount();
  between();
  seen.second_selected = view.IsRowSelected(1);
  seen.third_selected = view.IsRowSelected(2);
  seen.beyond_the_end_selected = view.IsRowSelected(7);
  view.SetRowIcon(2, RowIcon::Running);
  view.SetRowIcon(9, RowIcon::Failed);  // beyond the end: nothing happens
  view.SelectOnlyRow(2);
  view.SelectOnlyRow(9);
}

TEST(JobBridgeTest, WorkerCallsAreDoneOnTheMainThreadBeforeTheyReturn) {
  auto window = ShowMainWindow();
  ListView* list = window->ResultList();
  WindowResultView view(list, window->Icons());
  SeenByTheJob seen;
  std::atomic<int> stage{0};
  std::thread job([&] {
    RunTheJob(view, seen, [&] {
      stage = 1;
      while (stage != 2) std::this_thread::yield();  // the user selects the second row meanwhile
    });
    stage = 3;
  });
  ASSERT_TRUE(WaitFor([&] { return stage == 1; })) << "stage " << stage.load();
  // The rows are on screen by the time the job has gone on.
  EXPECT_EQ(RowTexts(list), (std::vector<std::string>{"customers|CREATE TABLE `customers` (`id` int)",
                                                      "orders|ALTER TABLE `orders`", "v_sales|DROP VIEW `v_sales`"}));
  list->Row(1)->setSelected(true);
  stage = 2;
  ASSERT_TRUE(WaitFor([&] { return stage == 3; })) << "stage " << stage.load();
  job.join();

  EXPECT_EQ(seen.rows_after_adding, 3);
  EXPECT_TRUE(seen.second_selected);
  EXPECT_FALSE(seen.third_selected);
  EXPECT_FALSE(seen.beyond_the_end_selected);
  ASSERT_EQ(list->RowCount(), 3);
  EXPECT_EQ(list->Row(0)->icon(0).cacheKey(), window->Icons().Pending.cacheKey());
  EXPECT_EQ(list->Row(2)->icon(0).cacheKey(), window->Icons().Running.cacheKey());
  EXPECT_FALSE(list->Row(1)->isSelected());
  EXPECT_TRUE(list->Row(2)->isSelected());
  EXPECT_EQ(list->currentItem(), list->Row(2));

  std::atomic<bool> emptied{false};
  std::thread emptying([&] {
    view.RemoveAllRows();
    seen.rows_after_removing = view.RowCount();
    emptied = true;
  });
  ASSERT_TRUE(WaitFor([&] { return emptied.load(); }));
  emptying.join();
  EXPECT_EQ(seen.rows_after_removing, 0);
  EXPECT_EQ(list->RowCount(), 0);
}

TEST(JobBridgeTest, CallsOnTheMainThreadRunAtOnce) {
  auto window = ShowMainWindow();
  WindowResultView view(window->ResultList(), window->Icons());
  SeenByTheJob seen;
  RunTheJob(view, seen, [&] { window->ResultList()->Row(1)->setSelected(true); });
  EXPECT_EQ(seen.rows_after_adding, 3);
  EXPECT_TRUE(seen.second_selected);
  EXPECT_FALSE(seen.third_selected);
  EXPECT_EQ(window->ResultList()->Row(2)->icon(0).cacheKey(), window->Icons().Running.cacheKey());
  EXPECT_TRUE(window->ResultList()->Row(2)->isSelected());
  EXPECT_FALSE(window->ResultList()->Row(1)->isSelected());
}

}  // namespace
}  // namespace qm::test
