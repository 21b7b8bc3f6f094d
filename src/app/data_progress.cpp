/*
 * Carries progress from the comparison's thread to the window's tooltips without making the job
 * wait for drawing. Report overwrites one stored text under the mutex and queues at most one
 * Deliver, which shows the text at once or starts the timer for the rest of the interval. The
 * MainWindow methods then tie the text to the table's row and clear it when the comparison ends.
 */
#include "app/data_progress.h"

#include <QPushButton>

#include "app/execution_progress.h"
#include "app/list_view.h"
#include "app/main_window.h"

namespace qm {

DataProgressRelay::DataProgressRelay(QObject* parent, Show show, std::chrono::milliseconds interval)
    : QObject(parent), show_(std::move(show)), interval_(interval) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);  // never sooner than the interval
  connect(&timer_, &QTimer::timeout, this, [this] { ShowLatest(); });
}

void DataProgressRelay::Report(const DataProgressReport& report) {
  std::lock_guard<std::mutex> lock(mutex_);
  const double seconds = clock_.Seconds(report, std::chrono::steady_clock::now());
  table_ = report.table;
  text_ = QString::fromStdString(DataProgressText(report, seconds));
  pending_ = true;
  if (posted_) return;  // the text shown next is this one
  posted_ = true;
  QMetaObject::invokeMethod(this, [this] { Deliver(); }, Qt::QueuedConnection);
}

void DataProgressRelay::Deliver() {
  const auto now = std::chrono::steady_clock::now();
  const auto since = now - last_shown_;
  if (!shown_before_ || since >= interval_) {
    ShowLatest();
  } else {
    // The cast drops fractions of a millisecond, so one is added to avoid firing early: 30 ms
    // after the last showing, a 100 ms interval gives about 71 ms.
    timer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(interval_ - since) +
                 std::chrono::milliseconds(1));
  }
}

void DataProgressRelay::ShowLatest() {
  std::string table;
  QString text;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared together with taking the text, so a later Report queues a new delivery. The lock
    // ends before show_ runs.
    posted_ = false;
    if (!pending_) return;
    pending_ = false;
    table = table_;
    text = text_;
  }
  last_shown_ = std::chrono::steady_clock::now();
  shown_before_ = true;
  show_(table, text);
}

void DataProgressRelay::Stop() {
  timer_.stop();
  std::lock_guard<std::mutex> lock(mutex_);
  // A Deliver still in the event queue then finds nothing pending and shows nothing.
  pending_ = false;
  posted_ = false;
  clock_ = DataProgressClock();
}

void MainWindow::ShowDataProgress(const std::string& table, const QString& text) {
  if (!state_.Busy) return;  // the comparison has ended meanwhile
  data_progress_row_ = -1;
  for (size_t i = 0; i < state_.Selection.size(); ++i) {
    if (state_.Selection[i].TableName == table) {
      data_progress_row_ = static_cast<int>(i);
      break;
    }
  }
  progress_text_ = text;
  compare_button_->setToolTip(ProgressToolTipHtml(text));
  RefreshOpenToolTip();
}

QString MainWindow::DataTableRowToolTip(int row) const {
  return state_.Busy && row >= 0 && row == data_progress_row_ ? ProgressToolTipHtml(progress_text_) : QString();
}

void MainWindow::ClearDataProgress() {
  data_progress_->Stop();
  data_progress_row_ = -1;
  ClearExecutionStatus();
  RefreshOpenToolTip();
}

}  // namespace qm
