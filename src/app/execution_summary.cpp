// The check after Execute: once the entries have run, the job compares the two
// databases again, with the inputs the rows were compared with, and the window
// shows the run's summary with "The destination now matches the source." or
// what still differs and why (ResultCheckText). The box does not take the
// focus from the result list and does not block the window; ReportWindow still
// opens over it when statements failed.
//
// Threads: ExecuteAndCheck on the job's thread, ShowExecutionSummary on the
// main thread after ExecuteFinished.
#include <QMessageBox>

#include "app/job_bridge.h"
#include "app/list_view.h"
#include "app/main_window.h"
#include "execute/result_check.h"

namespace qm {
namespace {

// Passes everything on but the end event, which the job posts itself once the
// check is done: until then the job still uses both connections.
class EndHeldBack : public JobHost {
 public:
  explicit EndHeldBack(JobHost& host) : host_(host) {}
  void PostWorkerEvent(WorkerEventType type) override {
    if (type != WorkerEventType::ExecuteFinished) host_.PostWorkerEvent(type);
  }
  void SetCompareMode(bool compare) override { host_.SetCompareMode(compare); }
  void ShowMessage(std::string_view text) override { host_.ShowMessage(text); }

 private:
  JobHost& host_;
};

}  // namespace

void MainWindow::ExecuteAndCheck(bool selection, ExecutionStop* stop, std::vector<bool> hidden_rows,
                                 const ExecutionOptions& options) {
  WindowResultView view(result_list_, icons_, stop);
  // Rows the filter hides are not run, among all rows or the selected ones.
  view.SetHiddenRows(std::move(hidden_rows));
  WindowJobHost host(this);
  EndHeldBack held_back(host);
  ExecuteJob(selection, state_.DestinationConnection.get(), state_.Scripts, view, held_back, state_.Execution, options);
  const RunSummary& summary = state_.Execution.Summary;
  execution_summary_.clear();
  if (stop == nullptr || !stop->Requested()) {
    // Nothing was sent, or the destination is out of reach: there is nothing
    // to compare again, only the run to tell.
    if (summary.halt == RunHalt::Refused || summary.halt == RunHalt::ConnectionLost) {
      execution_summary_ = SummaryText(summary);
    } else {
      ResultCheck check = CheckResult(state_.SourceConnection.get(), state_.DestinationConnection.get(),
                                      compared_source_database_, compared_destination_database_,
                                      compared_selection_, compared_options_, state_.Scripts, execution_rows_,
                                      summary);
      execution_summary_ = ResultCheckText(summary, check);
    }
  }
  host.PostWorkerEvent(WorkerEventType::ExecuteFinished);
}

QMessageBox* MainWindow::ExecutionSummaryBox() const { return summary_box_.data(); }

void MainWindow::ShowExecutionSummary() {
  if (execution_summary_.empty()) return;
  if (!summary_box_) {
    summary_box_ = new QMessageBox(QMessageBox::Information, QString::fromUtf8(ProgramCaption.data(),
                                                                               ProgramCaption.size()),
                                   QString(), QMessageBox::Ok, this);
    summary_box_->setObjectName(QStringLiteral("ExecutionSummary"));
    summary_box_->setWindowModality(Qt::NonModal);
    summary_box_->setAttribute(Qt::WA_ShowWithoutActivating);
    summary_box_->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
  }
  summary_box_->setText(QString::fromStdString(execution_summary_));
  summary_box_->show();
  // The keys go on reaching the list, as after any job.
  activateWindow();
  result_list_->setFocus();
}

}  // namespace qm
