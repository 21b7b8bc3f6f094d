// What the comparison steps and the execution do to the result list. The
// window's implementation carries out each call on the main thread and waits
// for it; the command line's reports progress on stderr; tests record calls.
//
// Threads: called from the job's thread; implementations must be safe for that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// How far the data comparison is with one table: rows (or key ranges) done of
// the estimated total (0 when unknown), and a remark on how the table is read
// ("its key has no index on the source: read once in key order"), empty when
// there is none. The front ends add the rate and the time left.
struct DataProgressReport {
  std::string table;
  std::uint64_t rows_done = 0;
  std::uint64_t rows_total = 0;
  // Key ranges whose checksums were compared, and those that differed
  // (the sync mode's descent; 0 when the table is not read by ranges).
  std::uint64_t ranges_done = 0;
  std::uint64_t ranges_differing = 0;
  std::string note;
};

// DoneWithWarnings: every statement succeeded, and the server gave warnings
// for some (they are in the report).
enum class RowIcon { Pending, Done, Failed, Running, DoneWithWarnings };

class ResultView {
 public:
  virtual ~ResultView() = default;
  virtual void RemoveAllRows() = 0;
  // `text` holds the column texts separated by line feeds (see RowText).
  virtual void AddRow(std::string_view text, RowIcon icon) = 0;
  virtual void SetRowIcon(int row, RowIcon icon) = 0;
  virtual int RowCount() = 0;
  virtual bool IsRowSelected(int row) = 0;
  // A row the window's filter hides: an execution passes it over, whether it
  // runs every row or the selected ones. No row is hidden unless a view says so.
  virtual bool IsRowHidden(int row) {
    (void)row;
    return false;
  }
  // Makes `row` the only selected row, gives it the focus mark and scrolls it
  // into view.
  virtual void SelectOnlyRow(int row) = 0;
  // The data comparison's progress with a table (see DataProgressReport);
  // called often, from the job's thread. A view that shows none ignores it.
  virtual void ShowDataProgress(const DataProgressReport& report) { (void)report; }
};

// A ResultView that ignores everything (for callers that show no list).
class NullResultView : public ResultView {
 public:
  void RemoveAllRows() override {}
  void AddRow(std::string_view, RowIcon) override { ++rows_; }
  void SetRowIcon(int, RowIcon) override {}
  int RowCount() override { return rows_; }
  bool IsRowSelected(int) override { return false; }
  void SelectOnlyRow(int) override {}

 private:
  int rows_ = 0;
};

}  // namespace qm
