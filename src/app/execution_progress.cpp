#include "app/execution_progress.h"

#include <QCursor>
#include <QHelpEvent>
#include <QPushButton>
#include <QToolTip>
#include <memory>

#include "app/job_bridge.h"
#include "app/list_view.h"
#include "app/main_window.h"
#include "execute/progress_text.h"
#include "execute/run_summary.h"

namespace qm {

QString ProgressToolTipHtml(const QString& text) {
  return text.isEmpty() ? QString() : QStringLiteral("<pre>") + text.toHtmlEscaped() + QStringLiteral("</pre>");
}

bool ProgressThrottle::Due(const ExecutionProgress& progress, std::chrono::steady_clock::time_point now) {
  // A new entry is always shown, so the one that runs is named even while a
  // single long statement of it is on the server.
  const bool first = progress.entry != entry_ || progress.statements_done == 0;
  // The last report of an entry of several statements says it reached its
  // total; for one statement the row's icon says as much.
  const bool last = progress.statements_total > 1 && progress.statements_done >= progress.statements_total;
  if (!first && !last && now - last_ < interval_) return false;
  entry_ = progress.entry;
  last_ = now;
  return true;
}

std::function<void(const ExecutionProgress&)> WindowExecutionProgress(MainWindow* window, std::vector<int> rows) {
  auto throttle = std::make_shared<ProgressThrottle>();
  return [window, rows = std::move(rows), throttle](const ExecutionProgress& progress) {
    if (!throttle->Due(progress, std::chrono::steady_clock::now())) return;
    const int row = progress.entry >= 1 && progress.entry <= rows.size() ? rows[progress.entry - 1] : -1;
    const QString text = QString::fromStdString(ExecutionProgressText(progress));
    RunOnMainThread(window, [window, row, &text] { window->ShowExecutionProgress(row, text); });
  };
}

void MainWindow::ShowExecutionProgress(int row, const QString& text) {
  progress_row_ = row;
  progress_text_ = text;
  compare_button_->setToolTip(ProgressToolTipHtml(text));
  RefreshOpenToolTip();
}

void MainWindow::ShowExecutionSummaryToolTip() {
  progress_row_ = -1;
  progress_text_.clear();
  compare_button_->setToolTip(ProgressToolTipHtml(QString::fromStdString(SummaryText(state_.Execution.Summary))));
  RefreshOpenToolTip();
}

void MainWindow::ClearExecutionStatus() {
  progress_row_ = -1;
  data_progress_row_ = -1;
  progress_text_.clear();
  compare_button_->setToolTip(QString());
}

QString MainWindow::RunningRowToolTip(int row) const {
  return state_.Busy && row >= 0 && row == progress_row_ ? ProgressToolTipHtml(progress_text_) : QString();
}

void MainWindow::RefreshOpenToolTip() {
  // A tooltip that is open under the pointer shows the new text at once; the
  // pointer need not move for it.
  if (!QToolTip::isVisible()) return;
  const QPoint pointer = QCursor::pos();
  if (compare_button_->rect().contains(compare_button_->mapFromGlobal(pointer))) {
    if (compare_button_->toolTip().isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(pointer, compare_button_->toolTip(), compare_button_);
    }
    return;
  }
  QTreeWidgetItem* item = result_list_->Row(progress_row_);
  const QString tip = RunningRowToolTip(progress_row_);
  if (item != nullptr && !tip.isEmpty()) {
    const QRect rect = result_list_->visualItemRect(item);
    if (rect.contains(result_list_->viewport()->mapFromGlobal(pointer))) {
      QToolTip::showText(pointer, tip, result_list_->viewport(), rect);
      return;
    }
  }
  // The row of the table whose rows are being compared; once the comparison
  // has moved on or ended, its row's tooltip goes.
  QWidget* tables = data_table_list_->viewport();
  const QPoint at = tables->mapFromGlobal(pointer);
  if (!data_table_list_->isVisible() || !tables->rect().contains(at)) return;
  QTreeWidgetItem* table = data_table_list_->itemAt(at);
  const QString table_tip = table != nullptr ? DataTableRowToolTip(data_table_list_->indexOfTopLevelItem(table))
                                             : QString();
  if (table_tip.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(pointer, table_tip, tables, data_table_list_->visualItemRect(table));
  }
}

}  // namespace qm
