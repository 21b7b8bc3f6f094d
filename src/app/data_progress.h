// What the window shows of a running data comparison: the table being
// compared, its rows done of the estimate, the rate, the time left, the key
// ranges that differed and how the table is read (DataProgressText, the
// command line's words), in the tooltips of CompareButton and of the table's
// row of DataTableList, as execution_progress.h shows an execution; an open
// tooltip is refreshed in place, and the texts go when the comparison ends.
//
// The comparison reports after every chunk of keys, in bursts. The relay
// keeps the latest report, and the main thread shows it at most once per
// interval (ten times a second), the latest always within one interval: a
// table whose first report is followed by one long query (a table read whole
// in key order) is still named while that query runs. The job does not wait
// for the window to draw its progress.
//
// Threads: Report on the job's thread; the rest on the main thread, where the
// relay lives.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "data/data_progress_text.h"
#include "script/result_view.h"

namespace qm {

class DataProgressRelay : public QObject {
 public:
  // `show` gets the table and the text, on the main thread.
  using Show = std::function<void(const std::string& table, const QString& text)>;
  DataProgressRelay(QObject* parent, Show show,
                    std::chrono::milliseconds interval = std::chrono::milliseconds(100));

  // Job thread: times the report (the rate and the time left are the
  // window's), keeps its text and asks the main thread to show it.
  void Report(const DataProgressReport& report);
  // Main thread, once the comparison has ended: what was not shown yet is
  // dropped, and the next comparison's tables are timed afresh.
  void Stop();

 private:
  void Deliver();
  void ShowLatest();

  Show show_;
  std::chrono::milliseconds interval_;
  QTimer timer_;
  std::chrono::steady_clock::time_point last_shown_;
  bool shown_before_ = false;

  std::mutex mutex_;  // guards what follows
  DataProgressClock clock_;
  bool pending_ = false;  // a text not yet shown
  bool posted_ = false;   // a Deliver is queued or the timer runs for it
  std::string table_;
  QString text_;
};

}  // namespace qm
