// What the user can do with the rows of ResultList: the popup menu, selecting
// all rows, copying the selected entries as one script, removing entries, and
// opening ReportWindow after an execution with failures.
//
// Threads: main thread only, never while a job runs (HandleMenuEvent and the
// right click ignore them while Busy).
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <vector>

#include "app/list_view.h"
#include "app/main_window.h"
#include "app/report_window.h"
#include "app/result_filter.h"
#include "script/clipboard_script.h"

namespace qm {

void MainWindow::ShowResultPopup(const QPoint& global_position) {
  if (result_list_->selectedItems().isEmpty()) return;
  raise();
  activateWindow();
  // The menu's top-left corner one pixel above and left of the pointer's tip.
  QAction* chosen = popup_->exec(global_position - QPoint(1, 1));
  if (chosen == nullptr) return;  // dismissed
  HandleMenuEvent(chosen->data().toInt());
}

void MainWindow::SelectAllResults() {
  const int rows = result_list_->RowCount();
  if (rows == 0) return;
  result_list_->selectAll();
  result_filter_->DeselectHidden();  // only the rows in sight
  result_list_->selectionModel()->setCurrentIndex(result_list_->model()->index(rows - 1, 0),
                                                  QItemSelectionModel::NoUpdate);
}

void MainWindow::CopySelectedResults() {
  std::vector<bool> selected(static_cast<size_t>(result_list_->RowCount()), false);
  for (int row = 0; row < result_list_->RowCount(); ++row) selected[static_cast<size_t>(row)] = ResultRowSelected(row);
  const std::string script = ClipboardScript(state_.Scripts, selected);
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return;  // no clipboard: it keeps what it had
  clipboard->setText(QString::fromUtf8(script.data(), static_cast<qsizetype>(script.size())));
}

void MainWindow::RemoveSelectedResults() {
  if (state_.CompareMode) return;
  QMessageBox question(QMessageBox::NoIcon, windowTitle() + QStringLiteral(" - Delete"),
                       QStringLiteral("Are you sure that you  want to remove the selected items?"),
                       QMessageBox::Yes | QMessageBox::No, this);
  question.setTextFormat(Qt::PlainText);
  if (question.exec() != QMessageBox::Yes) return;
  // From the last row to the first, so the rows still to be visited keep their
  // indices; row i and ScriptItem i go together.
  for (int row = result_list_->RowCount() - 1; row >= 0; --row) {
    if (!ResultRowSelected(row)) continue;
    if (row < static_cast<int>(state_.Scripts.size())) state_.Scripts.erase(state_.Scripts.begin() + row);
    delete result_list_->takeTopLevelItem(row);
  }
  if (result_list_->RowCount() == 0) SetCompareMode(true);
}

void MainWindow::OpenReportWindow(Qt::WindowModality modality) {
  if (report_window_) {
    report_window_->close();  // deletes itself with its controls
    delete report_window_.data();
  }
  report_window_ = new ReportWindow(this);
  report_window_->setWindowModality(modality);
  report_window_->show();
  report_window_->raise();
  report_window_->activateWindow();
}

}  // namespace qm
