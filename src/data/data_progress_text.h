// The text of the data comparison's progress with one table, shared by the
// command line's status line and the window's tooltips: the rows done of the
// estimated total with a bar, the rate and the time left at that rate, the key
// ranges that differed when the table is read by ranges, and the remark on how
// the table is read. The rate and the time left are the front end's: it times
// each table from its first report (DataProgressClock).
//
// Threads: any (DataProgressText is a pure function; a DataProgressClock
// belongs to the thread that reports). Failure: none.
#pragma once

#include <chrono>
#include <string>

#include "script/result_view.h"

namespace qm {

// "Data `orders` [#####---------------] 25,000/100,000 rows, 5,000 rows/s,
// 0:15 left, 12 of 40 ranges differ (the key has no index on the source: read
// once in key order)". rows_total 0 (or below rows_done): no bar and no time
// left; the ranges only once a range was compared; the remark only when there
// is one.
std::string DataProgressText(const DataProgressReport& report, double seconds);

// Seconds since the first report of the table a report is about: a report
// naming another table, or none done yet, starts the clock again.
class DataProgressClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // The seconds for `report` at `now`; `new_table` (when given) is set to
  // whether the report started the clock for another table.
  double Seconds(const DataProgressReport& report, TimePoint now, bool* new_table = nullptr);

 private:
  std::string table_;
  bool started_ = false;
  TimePoint start_;
};

}  // namespace qm
