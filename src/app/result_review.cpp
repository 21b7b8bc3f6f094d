// MainWindow's review of a result: the marks of the rows that destroy data,
// the message over an empty list, and the Differences window of a row.
#include <QLabel>

#include "app/command_tooltip.h"
#include "app/differences_window.h"
#include "app/list_view.h"
#include "app/main_window.h"
#include "script/entry_summary.h"

namespace qm {

void MainWindow::ShowResultReview() {
  // Row i shows entry i (the pipeline rebuilt the list from ScriptList).
  const QBrush warning(QColor(0x8b, 0x00, 0x00));
  for (int row = 0; row < result_list_->RowCount() && row < static_cast<int>(state_.Scripts.size()); ++row) {
    if (!EntryDestroysData(state_.Scripts[static_cast<size_t>(row)])) continue;
    QTreeWidgetItem* item = result_list_->Row(row);
    for (int column = 0; column < result_list_->columnCount(); ++column) item->setForeground(column, warning);
  }

  if (no_differences_label_ == nullptr) {
    // Inside the list's viewport, over the rows' area: nothing else moves.
    no_differences_label_ = new QLabel(result_list_->viewport());
    no_differences_label_->setObjectName(QStringLiteral("NoDifferencesLabel"));
    no_differences_label_->setTextFormat(Qt::PlainText);
    no_differences_label_->setText(
        QString::fromUtf8(NoDifferencesText.data(), static_cast<qsizetype>(NoDifferencesText.size())));
    no_differences_label_->setAlignment(Qt::AlignCenter);
    no_differences_label_->setWordWrap(true);
    no_differences_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    no_differences_label_->hide();
    // Any row that arrives, and any emptying of the list (a new comparison,
    // another database chosen), takes the message away.
    connect(result_list_->model(), &QAbstractItemModel::rowsInserted, no_differences_label_, &QWidget::hide);
    connect(result_list_->model(), &QAbstractItemModel::modelReset, no_differences_label_, &QWidget::hide);
  }
  no_differences_label_->setGeometry(result_list_->viewport()->rect().adjusted(8, 8, -8, -8));
  // A comparison that failed or never ran says nothing about the destination.
  no_differences_label_->setVisible(compared_to_end_ && state_.Scripts.empty() && result_list_->RowCount() == 0);
}

void MainWindow::OpenDifferencesWindow(int row) {
  if (state_.Busy || row < 0 || row >= static_cast<int>(state_.Scripts.size())) return;
  if (differences_window_ == nullptr) {
    differences_window_ = new DifferencesWindow(this);
    differences_window_->setAttribute(Qt::WA_DeleteOnClose);
  }
  differences_window_->ShowEntry(state_.Scripts[static_cast<size_t>(row)], EntrySummaryText(state_.Scripts));
  differences_window_->show();
  differences_window_->raise();
  differences_window_->activateWindow();
}

}  // namespace qm
