// An execution's progress in the window: which reports reach it, the running
// entry's rows done, rate and time left in its row's tooltip and the Execute
// button's while the run goes on, and the run's summary afterwards.
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolTip>
#include <chrono>

#include "app/execution_progress.h"
#include "app/list_view.h"
#include "gui_test_support.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(ProgressThrottleTest, PassesEachEntrysStartAndEndAndAFewReportsBetween) {
  struct Report {
    size_t entry, done, total;
    int at_ms;
    bool due;
  };
  // One throttle through two runs' worth of reports, in order.
  const Report reports[] = {
      {1, 0, 1, 0, true},        // an entry's start
      {1, 1, 1, 1, false},       // the end of a one-statement entry: its icon says it
      {2, 0, 1000, 2, true},     // the next entry's start, however soon
      {2, 1, 1000, 3, false},
      {2, 50, 1000, 200, false},
      {2, 70, 1000, 252, true},  // a quarter of a second since the last one shown
      {2, 71, 1000, 260, false},
      {2, 999, 1000, 400, false},
      {2, 1000, 1000, 401, true},  // its last row
      {3, 1, 5, 402, true},        // a new entry whose start was not seen
      {3, 2, 5, 420, false},
  };
  ProgressThrottle throttle(milliseconds(250));
  const Clock::time_point start = Clock::now();
  for (const Report& r : reports) {
    SCOPED_TRACE("entry " + std::to_string(r.entry) + ", " + std::to_string(r.done) + " done at " +
                 std::to_string(r.at_ms) + " ms");
    ExecutionProgress progress{r.entry, 3, "t", r.done, r.total, 0, true};
    EXPECT_EQ(throttle.Due(progress, start + milliseconds(r.at_ms)), r.due);
  }
}

TEST(ExecutionProgressTest, ExecuteShowsTheRunningEntrysRowsRateAndTimeLeftThenTheSummary) {
  TestDatabase destination("gui_progress");
  constexpr int kRows = 400;
  std::string inserts;
  for (int i = 1; i <= kRows; ++i) {
    if (i > 1) inserts += StatementSeparator;
    inserts += "INSERT INTO `items` VALUES (" + std::to_string(i) + ", 'item " + std::to_string(i) + "')";
  }
  auto window = ShowMainWindow();
  window->State().DestinationConnection = destination.Connect();
  FillResult(*window, {{"items", "CREATE TABLE `items` (`id` int NOT NULL, `name` varchar(20), PRIMARY KEY (`id`))"},
                       {"items", inserts, EntryKind::Rows, EntryAction::Insert},
                       {"bad", "INSERT INTO `no_such_table` VALUES (1)"}});
  ASSERT_EQ(ToStd(window->CompareButton()->text()), "Execute");
  ProgressRecorder recorder(*window, window->ResultList(), 1);

  const Clock::time_point started = Clock::now();
  window->StartJob();
  ASSERT_TRUE(WaitFor([&] { return !window->State().Busy && !window->JobRunning(); }, 60000));
  window->WaitForJob();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  ASSERT_EQ(QueryRows(destination.Connect().get(), "SELECT COUNT(*) FROM `items`").at(0).at(0).value_or(""),
            std::to_string(kRows));

  // While it ran: every entry named at its start; the data entry's rows with
  // the rate and the time left, in its row's tooltip and the button's, the
  // button disabled but its tooltip shown.
  const QRegularExpression rows_line(
      QStringLiteral("^Executing 2/3 `items`: \\[#*-*\\] ([0-9,]+)/400 rows, [0-9,]+ rows/s(, [0-9:]+ left)?$"));
  std::vector<std::string> starts;
  std::vector<int> rows_done;
  for (const auto& s : recorder.seen) {
    if (!s.busy || s.button.empty()) continue;  // "" : the last run's summary taken away at the start
    SCOPED_TRACE(s.button);
    EXPECT_FALSE(s.button_enabled);
    EXPECT_EQ(s.button_shown, s.button);
    if (s.button.starts_with("Executing 2/3")) {
      const QRegularExpressionMatch match = rows_line.match(QString::fromStdString(s.button));
      ASSERT_TRUE(match.hasMatch());
      rows_done.push_back(match.captured(1).remove(QLatin1Char(',')).toInt());
      EXPECT_EQ(s.row, s.button);
    } else {
      EXPECT_EQ(s.row, "");  // another row runs: the data row has no tooltip while busy
    }
    if (s.button.find(": ") == std::string::npos || s.button.find(" 0/") != std::string::npos) {
      starts.push_back(s.button);
    }
  }
  EXPECT_EQ(starts, (std::vector<std::string>{"Executing 1/3 `items`",
                                              "Executing 2/3 `items`: [--------------------] 0/400 rows, 0 rows/s",
                                              "Executing 3/3 `bad`"}));
  ASSERT_GE(rows_done.size(), 2u);
  EXPECT_EQ(rows_done.front(), 0);
  EXPECT_EQ(rows_done.back(), kRows);
  EXPECT_TRUE(std::is_sorted(rows_done.begin(), rows_done.end()));
  // A few times a second at most, besides the entry's start and end.
  EXPECT_LE(rows_done.size(), 2u + static_cast<size_t>(seconds * 4) + 1) << seconds << " s";

  // Afterwards: the run's summary in the button's tooltip, no progress on the rows.
  const std::string summary = "Executed 3 entries: 2 done, 1 failed, 0 not run; 1 statement failed; 0 warnings";
  ASSERT_FALSE(recorder.seen.empty());
  EXPECT_EQ(recorder.seen.back().button, summary);
  EXPECT_FALSE(recorder.seen.back().busy);
  EXPECT_EQ(Unwrapped(window->CompareButton()->toolTip()), summary);
  EXPECT_EQ(ToStd(window->CompareButton()->text()), "Compare");
  EXPECT_EQ(window->RunningRowToolTip(1), QString());
}

}  // namespace
}  // namespace qm::test
