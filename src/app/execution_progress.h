// What the window shows of a running execution: the running entry's progress
// (rows or statements done of its total, the rate, the time left) in the
// tooltip of its row and in that of the Compare/Execute button, and once the
// run has ended its one-line summary in the button's tooltip, until the next
// job starts. The texts are the command line's (ExecutionProgressText,
// SummaryText).
//
// Tooltips rather than a label: the window has a fixed size and a data entry
// exists only while the data panel is shown, and then every gap left between
// the controls is 6 to 12 pixels high (the corner beside the button holds the
// complete comparison's and the row mode's boxes); a label anywhere else
// would cover a control or rows of the list. The button is what was pressed
// to start the run and stays where it is; Qt shows a disabled widget's
// tooltip, and one that is open is refreshed in place.
//
// Threads: ProgressThrottle and the callback of WindowExecutionProgress run
// on the job's thread; the callback carries each text to the main thread and
// waits until it is shown.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <vector>

#include "execute/executor.h"

namespace qm {

class MainWindow;

// Which progress reports reach the window: the first of each entry (its
// start), its last, and between them at most one per `interval`.
class ProgressThrottle {
 public:
  explicit ProgressThrottle(std::chrono::milliseconds interval = std::chrono::milliseconds(250))
      : interval_(interval) {}
  bool Due(const ExecutionProgress& progress, std::chrono::steady_clock::time_point now);

 private:
  std::chrono::milliseconds interval_;
  size_t entry_ = 0;
  std::chrono::steady_clock::time_point last_;
};

// A progress text as the tooltips show it: in a fixed-width font, so a bar's
// marks line up, the text taken literally; "" for "".
QString ProgressToolTipHtml(const QString& text);

// The execution's progress callback for `window`; `rows` are the list rows
// the run's entries stand in, in run order (entry k is rows[k - 1]).
std::function<void(const ExecutionProgress&)> WindowExecutionProgress(MainWindow* window, std::vector<int> rows);

}  // namespace qm
