// The window's side of the engine's front-end interfaces. A job on its worker
// thread calls these; each call is carried out on the main thread and the job
// waits until it is complete, so a row's running icon is on screen before its
// statements are sent. Called on the main thread itself, a call runs at once.
//
// Threads: any. The list, the icons and the MainWindow must outlive the job.
#pragma once

#include <QObject>
#include <functional>

#include "app/icons.h"
#include "script/job_host.h"
#include "script/result_view.h"

namespace qm {

class ListView;
class MainWindow;

// Runs `call` on the thread of `context` (the main thread for the window's
// widgets) and returns when it has run.
void RunOnMainThread(QObject* context, const std::function<void()>& call);

// ResultList as the job sees it: rows with their icons and the selection.
class WindowResultView : public ResultView {
 public:
  WindowResultView(ListView* list, const ProgramIcons& icons) : list_(list), icons_(icons) {}
  void RemoveAllRows() override;
  void AddRow(std::string_view text, RowIcon icon) override;
  void SetRowIcon(int row, RowIcon icon) override;
  int RowCount() override;
  bool IsRowSelected(int row) override;
  void SelectOnlyRow(int row) override;

 private:
  ListView* list_;
  const ProgramIcons& icons_;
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
