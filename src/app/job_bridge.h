// The window's side of the engine's front-end interfaces. A job on its worker
// thread calls these; each call is carried out on the main thread and the job
// waits until it is complete, so a row's running icon is on screen before its
// statements are sent. Called on the main thread itself, a call runs at once.
//
// Threads: any. The list, the icons and the MainWindow must outlive the job.
#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "app/icons.h"
#include "script/job_host.h"
#include "script/result_view.h"

namespace qm {

class DataProgressRelay;
class ListView;
class MainWindow;

// Runs `call` on the thread of `context` (the main thread for the window's
// widgets) and returns when it has run.
void RunOnMainThread(QObject* context, const std::function<void()>& call);

// A request, made on the main thread, that an execution stop between two of
// its entries. The job's thread answers it in WindowResultView: when the job
// is about to start its next entry (selects its row or gives it the running
// icon, both of which come before the entry's statements are sent), it calls
// `held` and then waits there, with nothing sent, until the process ends. An
// entry already running is finished first.
//
// Threads: Request and the queries on any thread; HoldIfRequested on the job's.
class ExecutionStop {
 public:
  explicit ExecutionStop(std::function<void()> held) : held_callback_(std::move(held)) {}
  void Request() { requested_ = true; }
  bool Requested() const { return requested_.load(); }
  // Whether the job's thread has stopped for good before an entry.
  bool Held() const { return held_.load(); }
  // Returns at once unless a stop was requested; never returns otherwise.
  void HoldIfRequested();

 private:
  std::function<void()> held_callback_;
  std::atomic<bool> requested_{false};
  std::atomic<bool> held_{false};
  std::mutex mutex_;
  std::condition_variable never_;
};

// ResultList as the job sees it: rows with their icons and the selection.
// With a stop given, an execution's next entry is held back once it is
// requested.
class WindowResultView : public ResultView {
 public:
  WindowResultView(ListView* list, const ProgramIcons& icons, ExecutionStop* stop = nullptr)
      : list_(list), icons_(icons), stop_(stop) {}
  void RemoveAllRows() override;
  void AddRow(std::string_view text, RowIcon icon) override;
  void SetRowIcon(int row, RowIcon icon) override;
  int RowCount() override;
  bool IsRowSelected(int row) override;
  void SelectOnlyRow(int row) override;
  // The rows the filter hid when the job was started, one flag per row; the
  // job answers from them, so a change of the filter meanwhile does not
  // change what runs.
  void SetHiddenRows(std::vector<bool> hidden) { hidden_ = std::move(hidden); }
  bool IsRowHidden(int row) override {
    return row >= 0 && static_cast<size_t>(row) < hidden_.size() && hidden_[static_cast<size_t>(row)];
  }
  // The data comparison's progress goes to `relay` (without one it is not
  // shown); the job does not wait for it to be drawn.
  void SetDataProgress(DataProgressRelay* relay) { data_progress_ = relay; }
  void ShowDataProgress(const DataProgressReport& report) override;

 private:
  ListView* list_;
  const ProgramIcons& icons_;
  ExecutionStop* stop_;
  std::vector<bool> hidden_;
  DataProgressRelay* data_progress_ = nullptr;
};

class WindowJobHost : public JobHost {
 public:
  explicit WindowJobHost(MainWindow* window) : window_(window) {}
  // Posts a WorkerEvent to MainWindow and returns at once.
  void PostWorkerEvent(WorkerEventType type) override;
  void SetCompareMode(bool compare) override;
  // A message box with the program's caption and an OK button, owned by
  // MainWindow; returns when the user has closed it.
  void ShowMessage(std::string_view text) override;

 private:
  MainWindow* window_;
};

}  // namespace qm
