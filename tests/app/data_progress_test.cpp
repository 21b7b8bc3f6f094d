// A data comparison's progress in the window: which reports reach it (at most
// ten a second, the latest always), and the compared table's rows, rate and
// time left in its row's tooltip and the Compare button's while it runs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/data_progress.h"
#include "app/list_view.h"
#include "gui_test_support.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Shown {
  std::string table;
  std::string text;
  Clock::time_point at;
};

// A job's worth of reports in a burst, from another thread: the window shows
// one at once, then at most one per interval, and last the latest report.
TEST(DataProgressRelayTest, ShowsABurstAtMostOncePerIntervalAndTheLatestLast) {
  std::vector<Shown> shown;
  DataProgressRelay relay(nullptr, [&shown](const std::string& table, const QString& text) {
    shown.push_back({table, ToStd(text), Clock::now()});
  });
  constexpr std::uint64_t kReports = 1500;
  std::atomic<bool> done{false};
  const Clock::time_point started = Clock::now();
  std::thread job([&] {
    for (std::uint64_t i = 0; i <= kReports; ++i) {
      relay.Report({"first", i, kReports, 0, 0, ""});
      std::this_thread::sleep_for(std::chrono::microseconds(400));
    }
    // The next table starts and then reports nothing for a while.
    relay.Report({"second", 0, 10, 0, 0, ""});
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return done.load(); }, 30000));
  job.join();
  const Clock::time_point ended = Clock::now();
  WaitFor([] { return false; }, 250);  // past one interval: the last report is shown

  ASSERT_GE(shown.size(), 2u);
  // The first at once (the latest when the main thread gets to it).
  EXPECT_EQ(shown.front().table, "first");
  EXPECT_LT(shown.front().at - started, milliseconds(100));
  EXPECT_EQ(shown.back().table, "second");
  EXPECT_EQ(shown.back().text, "Data `second` [--------------------] 0/10 rows, 0 rows/s");
  const double seconds = std::chrono::duration<double>(ended - started).count();
  EXPECT_LE(shown.size(), static_cast<size_t>(seconds * 10) + 2) << seconds << " s";
  for (size_t i = 1; i < shown.size(); ++i) {
    SCOPED_TRACE(shown[i].text);
    EXPECT_GE(shown[i].at - shown[i - 1].at, milliseconds(95));
  }
  // The rows of the first table only grow, and its rate is the window's own.
  const QRegularExpression rows(QStringLiteral("^Data `first` \\[[#-]{20}\\] ([0-9,]+)/1,500 rows, ([0-9,]+) rows/s"));
  int last = -1;
  int timed = 0;
  for (const Shown& s : shown) {
    if (s.table != "first") continue;
    const QRegularExpressionMatch match = rows.match(QString::fromStdString(s.text));
    ASSERT_TRUE(match.hasMatch()) << s.text;
    const int done_rows = match.captured(1).remove(QLatin1Char(',')).toInt();
    EXPECT_GE(done_rows, last) << s.text;
    last = done_rows;
    if (match.captured(2) != QStringLiteral("0")) ++timed;
  }
  EXPECT_GT(timed, 0);
}

// What is still waiting when the comparison ends is not shown afterwards.
TEST(DataProgressRelayTest, StopDropsWhatWasNotShownYet) {
  std::vector<Shown> shown;
  DataProgressRelay relay(nullptr, [&shown](const std::string& table, const QString& text) {
    shown.push_back({table, ToStd(text), Clock::now()});
  });
  relay.Report({"t", 0, 100, 0, 0, ""});
  ASSERT_TRUE(WaitFor([&] { return shown.size() == 1; }, 5000));
  relay.Report({"t", 50, 100, 0, 0, ""});  // within the interval: held back
  WaitFor([] { return false; }, 20);
  relay.Stop();
  WaitFor([] { return false; }, 250);
  EXPECT_EQ(shown.size(), 1u);
}

TEST(DataProgressTest, CompareShowsTheTablesRowsInTheButtonsAndTheTableRowsTooltip) {
  constexpr int kRows = 300000;
  TestDatabase source("gui_dprog_src");
  TestDatabase destination("gui_dprog_dst");
  const std::string table = "CREATE TABLE `big` (`id` int NOT NULL, `name` varchar(40), PRIMARY KEY (`id`))";
  source.ExecAll({table, "INSERT INTO `big` SELECT seq, CONCAT('row ', seq) FROM seq_1_to_" + std::to_string(kRows),
                  "ANALYZE TABLE `big`"});
  destination.ExecAll({table});
  auto window = ShowMainWindow();
  ASSERT_TRUE(ConnectThroughChooser(window->SourceConnectButton(), ConnectionString(source.name())));
  ASSERT_TRUE(ConnectThroughChooser(window->DestinationConnectButton(), ConnectionString(destination.name())));
  QTest::mouseClick(window->IncludeDataCheck(), Qt::LeftButton);
  QTest::mouseClick(window->AllPrimaryColumnsCheck(), Qt::LeftButton);
  ASSERT_EQ(RowTexts(window->DataTableList()), std::vector<std::string>{"big|id"});
  ProgressRecorder recorder(*window, window->DataTableList(), 0);

  QTest::mouseClick(window->CompareButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !window->State().Busy && !window->JobRunning(); }, 120000));
  window->WaitForJob();
  ASSERT_EQ(window->State().Scripts.size(), 1u);
  EXPECT_EQ(window->State().Scripts[0].Kind, EntryKind::Rows);

  // While it ran: the table, its rows of the estimate, the rate and the time
  // left, in the table's row tooltip and the (disabled) button's, at most ten
  // times a second.
  const QRegularExpression line(QStringLiteral(
      "^Data `big` (\\[[#-]{20}\\] )?([0-9,]+)(/[0-9,]+)? rows?, [0-9,]+ rows/s(, [0-9:]+ left)?$"));
  std::vector<int> rows_done;
  std::vector<Clock::time_point> at;
  for (const auto& s : recorder.seen) {
    if (!s.busy || s.button.empty()) continue;
    SCOPED_TRACE(s.button);
    const QRegularExpressionMatch match = line.match(QString::fromStdString(s.button));
    ASSERT_TRUE(match.hasMatch());
    EXPECT_FALSE(s.button_enabled);
    EXPECT_EQ(s.button_shown, s.button);
    EXPECT_EQ(s.row, s.button);
    rows_done.push_back(match.captured(2).remove(QLatin1Char(',')).toInt());
    at.push_back(s.at);
  }
  ASSERT_FALSE(rows_done.empty());
  EXPECT_TRUE(std::is_sorted(rows_done.begin(), rows_done.end()));
  EXPECT_GT(rows_done.back(), 0);  // shown again while the rows were read
  EXPECT_LE(rows_done.back(), kRows);
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], milliseconds(95)) << i;

  // Afterwards neither the button nor the table's row tells a progress.
  ASSERT_FALSE(recorder.seen.empty());
  EXPECT_FALSE(recorder.seen.back().busy);
  EXPECT_EQ(window->CompareButton()->toolTip(), QString());
  EXPECT_EQ(window->DataTableRowToolTip(0), QString());
  QTreeWidgetItem* item = window->DataTableList()->Row(0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(ToolTipAt(window->DataTableList()->viewport(), window->DataTableList()->visualItemRect(item)), "");
  EXPECT_EQ(ToStd(window->CompareButton()->text()), "Execute");
}

}  // namespace
}  // namespace qm::test
