// Closing MainWindow: the program ends, except while an execution runs. Then
// the execution is asked to stop before its next entry (ExecutionStop, answered
// by the job's WindowResultView: the entry being run is finished, no other is
// started), ReportWindow lists what ran and what did not, with the failures so
// far, and the program ends once the user has closed it. A comparison changes
// nothing on either server, so closing during one ends the program at once.
//
// Threads: main thread only.
#include <QCloseEvent>
#include <string>

#include "app/job_bridge.h"
#include "app/list_view.h"
#include "app/main_window.h"
#include "app/report_window.h"

namespace qm {

void MainWindow::closeEvent(QCloseEvent* event) {
  if (state_.Busy && execution_stop_ != nullptr && closing_ != Closing::ReportShown) {
    // An execution is under way: it stops before its next entry, and the
    // program ends once the user has seen what ran (ShowStoppedExecution).
    event->ignore();
    if (closing_ == Closing::No) {
      closing_ = Closing::Stopping;
      execution_stop_->Request();
    }
    return;
  }
  event->accept();
  emit CloseRequested();
}

void MainWindow::ShowStoppedExecution() {
  if (closing_ != Closing::Stopping) return;
  closing_ = Closing::ReportShown;
  unsetCursor();  // nothing runs any more
  auto ran_as = [this](int row) {  // Done, Failed, or Pending for an entry never sent
    QTreeWidgetItem* item = result_list_->Row(row);
    const qint64 key = item != nullptr ? item->icon(0).cacheKey() : 0;
    if (key == icons_.Done.cacheKey()) return RowIcon::Done;
    if (key == icons_.Failed.cacheKey()) return RowIcon::Failed;
    return RowIcon::Pending;
  };
  std::string ran, not_run;
  int ran_count = 0;
  for (int row : execution_rows_) {
    const std::string& name = state_.Scripts[static_cast<size_t>(row)].ObjectName;
    switch (ran_as(row)) {
      case RowIcon::Done: ran += "  " + name + "\r\n"; ++ran_count; break;
      case RowIcon::Failed: ran += "  " + name + " (failed, see below)\r\n"; ++ran_count; break;
      default: not_run += "  " + name + "\r\n"; break;
    }
  }
  const std::string total = std::to_string(execution_rows_.size());
  std::string report = "The window was closed while the script ran: it stopped before its next entry.\r\n\r\n";
  report += "Ran (" + std::to_string(ran_count) + " of " + total + "):\r\n" + (ran.empty() ? "  none\r\n" : ran);
  report += "\r\nNot run (" + std::to_string(static_cast<int>(execution_rows_.size()) - ran_count) + " of " + total +
            "):\r\n" + (not_run.empty() ? "  none\r\n" : not_run);
  if (!state_.Execution.ErrorReport.empty()) report += "\r\n" + state_.Execution.ErrorReport;
  // Nothing else can be done in the window now; closing the report ends the
  // program (closing MainWindow again does too).
  OpenReportWindow(Qt::ApplicationModal);
  report_window_->SetReport(report);
  connect(report_window_, &QObject::destroyed, this, [this] { emit CloseRequested(); });
}

}  // namespace qm
