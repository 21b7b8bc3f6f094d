/*
 * Carries a job's calls from its worker thread to the window. Methods that touch a widget pass
 * that work to RunOnMainThread, which blocks the job until it has run, while PostWorkerEvent only
 * queues an event. The main thread must keep processing events while a job runs, or a blocked call
 * never returns.
 */
#include "app/job_bridge.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

#include "app/data_progress.h"
#include "app/list_view.h"
#include "app/main_window.h"
#include "app/worker_event.h"

namespace qm {

void RunOnMainThread(QObject* context, const std::function<void()>& call) {
  if (QThread::currentThread() == context->thread()) {
    call();  // already there: waiting for ourselves would never end
    return;
  }
  // Because the job waits here, the lambdas may write to its locals and read string views into its
  // memory.
  QMetaObject::invokeMethod(context, call, Qt::BlockingQueuedConnection);
}

void ExecutionStop::HoldIfRequested() {
  if (!requested_) return;
  // Set before the callback, so whatever that triggers on the main thread already finds Held()
  // true.
  held_ = true;
  if (held_callback_) held_callback_();
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is always false, so even a spurious wake-up goes back to waiting.
  never_.wait(lock, [] { return false; });
}

void WindowResultView::RemoveAllRows() {
  RunOnMainThread(list_, [this] { list_->clear(); });
}

void WindowResultView::AddRow(std::string_view text, RowIcon icon) {
  RunOnMainThread(list_, [this, text, icon] { list_->AddRow(text, icons_.ForRow(icon)); });
}

void WindowResultView::SetRowIcon(int row, RowIcon icon) {
  // Held before the icon changes, so an entry that will not run is not shown as running.
  if (icon == RowIcon::Running && stop_ != nullptr) stop_->HoldIfRequested();
  RunOnMainThread(list_, [this, row, icon] {
    if (QTreeWidgetItem* item = list_->Row(row)) item->setIcon(0, icons_.ForRow(icon));
  });
}

int WindowResultView::RowCount() {
  int count = 0;
  RunOnMainThread(list_, [this, &count] { count = list_->RowCount(); });
  return count;
}

bool WindowResultView::IsRowSelected(int row) {
  bool selected = false;
  RunOnMainThread(list_, [this, row, &selected] {
    QTreeWidgetItem* item = list_->Row(row);
    selected = item != nullptr && item->isSelected();
  });
  return selected;
}

void WindowResultView::SelectOnlyRow(int row) {
  if (stop_ != nullptr) stop_->HoldIfRequested();
  RunOnMainThread(list_, [this, row] {
    QTreeWidgetItem* item = list_->Row(row);
    if (item == nullptr) return;
    const QModelIndex index = list_->model()->index(row, 0);
    list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list_->scrollToItem(item);
  });
}

void WindowResultView::ShowDataProgress(const DataProgressReport& report) {
  if (data_progress_ != nullptr) data_progress_->Report(report);
}

void WindowJobHost::PostWorkerEvent(WorkerEventType type) {
  // The event must be on the heap: postEvent takes ownership and Qt deletes it after delivery.
  QCoreApplication::postEvent(window_, new WorkerEvent(type));
}

void WindowJobHost::SetCompareMode(bool compare) {
  RunOnMainThread(window_, [this, compare] { window_->SetCompareMode(compare); });
}

void WindowJobHost::ShowMessage(std::string_view text) {
  RunOnMainThread(window_, [this, text] {
    QMessageBox box(QMessageBox::NoIcon,
                    QString::fromUtf8(ProgramCaption.data(), static_cast<qsizetype>(ProgramCaption.size())),
                    QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QMessageBox::Ok, window_);
    // By default Qt guesses the format and could render text that looks like HTML as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
  });
}

}  // namespace qm
