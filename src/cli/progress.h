// Progress of quillmere-cli on stderr: one status line, rewritten in place,
// naming the object the comparison is at or the row being executed, and for a
// data comparison a bar with the rows done, rows per second and the time left,
// the key ranges that differed and the remark on how the table is read.
// Shown only when stderr is a terminal and --quiet is not given; messages go
// to stderr whatever the setting, after the status line is cleared.
//
// Threads: the thread that runs the comparison or the execution (the command
// line runs both on its main thread); a StatusLine may also be written from a
// second thread (the lock-wait watcher): its writes are serialised. Writing to stderr cannot fail in a way
// the program could report; a failed write is ignored.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/row_comparison.h"
#include "execute/executor.h"
#include "script/job_host.h"
#include "script/result_view.h"

namespace qm::cli {

// The text of a data progress line (DataProgressText, the window's too), at
// most `width` characters (cut on a UTF-8 boundary, so a long remark loses
// its end first). `rows_total` 0 means unknown: no bar and no time left.
std::string DataProgressLine(const DataProgressReport& report, double seconds, size_t width);

// The text of an execution progress line (ExecutionProgressText, the
// window's too), at most `width` characters:
// "Executing 3/10 `orders`: [####------] 1,234/5,000 rows, 2,345 rows/s, 0:02 left".
std::string ExecutionProgressLine(const ExecutionProgress& progress, size_t width);


// "12,345".
std::string GroupedNumber(std::uint64_t value);

// `text` cut to at most `width` characters on a UTF-8 boundary.
std::string FitToWidth(std::string_view text, size_t width);

class StatusLine {
 public:
  // `enabled`: draw the status line at all. `fd`: where it goes (2).
  StatusLine(bool enabled, int fd);
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  bool enabled() const { return enabled_; }
  // Replaces the status line (at most ten times a second unless `force`).
  void Show(std::string_view text, bool force = false);
  void Clear();
  // Clears the status line and writes `text` and a line end.
  void Message(std::string_view text);
  size_t Width() const;

 private:
  void Write(std::string_view text);
  void ClearLocked();
  bool enabled_;
  int fd_;
  std::mutex mutex_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

// The data comparison's progress callback drawing on `line`.
DataProgress DataProgressOn(StatusLine& line);

// The execution's progress callback drawing on `line`; null when the line is
// not shown.
std::function<void(const ExecutionProgress&)> ExecutionProgressOn(StatusLine& line);


// The command line's ResultView: keeps the rows (the execution walks them)
// and shows on the status line what the comparison found and which entry runs.
class ProgressResultView : public ResultView {
 public:
  explicit ProgressResultView(StatusLine& line) : line_(line) {}
  void RemoveAllRows() override;
  void AddRow(std::string_view text, RowIcon icon) override;
  void SetRowIcon(int row, RowIcon icon) override;
  int RowCount() override;
  bool IsRowSelected(int row) override;
  void SelectOnlyRow(int row) override;

  // The icon of every row, for the caller's summary.
  const std::vector<RowIcon>& icons() const { return icons_; }

 private:
  StatusLine& line_;
  std::vector<std::string> objects_;
  std::vector<RowIcon> icons_;
  int selected_ = -1;
};

// The command line's JobHost: events and the compare mode mean nothing here;
// a message goes to stderr.
class StderrJobHost : public JobHost {
 public:
  explicit StderrJobHost(StatusLine& line) : line_(line) {}
  void PostWorkerEvent(WorkerEventType) override {}
  void SetCompareMode(bool) override {}
  void ShowMessage(std::string_view text) override { line_.Message(text); }

 private:
  StatusLine& line_;
};

}  // namespace qm::cli
