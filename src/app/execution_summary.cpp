// The check after Execute: once the entries have run, the job compares the two
// databases again, with the inputs the rows were compared with, and the window
// shows the run's summary with "The destination now matches the source." or
// what still differs and why (ResultCheckText). The box does not take the
// focus from the result list and does not block the window; ReportWindow still
// opens over it when statements failed.
//
// The entries ran with FOREIGN_KEY_CHECKS off, so a data entry may have left
// child rows without their parent (a row copied whose parent the destination
// lacks, a parent deleted under its children). After a run that wrote rows the
// job then reads each foreign key from or to the tables written
// (FindOrphanRows) and the orphans it finds end both the summary and the
// error report, in the command line's words; ReportWindow then opens too.
//
// Threads: ExecuteAndCheck on the job's thread, ShowExecutionSummary on the
// main thread after ExecuteFinished.
#include <QMessageBox>
#include <algorithm>

#include "app/job_bridge.h"
#include "app/list_view.h"
#include "app/main_window.h"
#include "data/orphan_check.h"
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

// The tables the data entries among `rows` write, each once, in run order.
std::vector<std::string> WrittenTables(const ScriptList& scripts, const std::vector<int>& rows) {
  std::vector<std::string> tables;
  for (int row : rows) {
    if (row < 0 || static_cast<size_t>(row) >= scripts.size()) continue;
    const ScriptItem& item = scripts[static_cast<size_t>(row)];
    if (item.Kind != EntryKind::Rows) continue;
    if (std::find(tables.begin(), tables.end(), item.ObjectName) == tables.end()) tables.push_back(item.ObjectName);
  }
  return tables;
}

// What the foreign-key check found, one line each ending in `line_end`: the
// orphan rows of each key, or the check's own failure. "" when all is well.
std::string OrphanCheckText(const Status& checked, const std::vector<OrphanRows>& orphans,
                            std::string_view line_end) {
  std::string text;
  if (!checked.ok()) {
    text += "The foreign-key check after the run failed: " + checked.message();
    text += line_end;
  }
  for (const OrphanRows& o : orphans) {
    text += "After the run, " + OrphanMessage(o);
    text += line_end;
  }
  return text;
}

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
      // Rows written: the foreign keys they take part in, unless the link
      // died meanwhile (the check could only fail).
      const std::vector<std::string> tables = WrittenTables(state_.Scripts, execution_rows_);
      db::DbConnection* destination = state_.DestinationConnection.get();
      if (!tables.empty() && db::IsOpen(destination) && !destination->IsDead()) {
        std::vector<OrphanRows> orphans;
        const Status checked = FindOrphanRows(destination, tables, orphans);
        execution_summary_ += OrphanCheckText(checked, orphans, "\n");
        if (const std::string found = OrphanCheckText(checked, orphans, "\r\n"); !found.empty()) {
          state_.Execution.ErrorReport += found + "\r\n";
        }
      }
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
