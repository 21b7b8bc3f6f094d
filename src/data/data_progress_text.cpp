/*
 * Builds the one-line progress text for a table from a report and the seconds elapsed, and keeps
 * the clock those seconds can come from, restarted as the reports move to another table.
 */
#include "data/data_progress_text.h"

#include "execute/progress_text.h"
#include "execute/run_summary.h"

namespace qm {

std::string DataProgressText(const DataProgressReport& report, double seconds) {
  const std::uint64_t done = report.rows_done, total = report.rows_total;
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  std::string text = "Data `" + report.table + "` ";
  // `done` can pass an estimated total; bar and time left are then dropped, which also keeps
  // `total - done` from wrapping around and `kBar - filled` from going negative.
  const bool known = total > 0 && done <= total;
  if (known) {
    constexpr int kBar = 20;
    // Rounded down: 25,000 of 100,000 rows gives 5 filled cells and 15 dashes.
    const int filled = static_cast<int>(static_cast<double>(done) * kBar / static_cast<double>(total));
    text += "[" + std::string(filled, '#') + std::string(kBar - filled, '-') + "] ";
    text += CountText(done) + "/" + CountText(total) + (total == 1 ? " row" : " rows");
  } else {
    text += CountText(done) + (done == 1 ? " row" : " rows");
  }
  text += ", " + CountText(static_cast<std::uint64_t>(rate)) + " rows/s";
  if (known && rate > 0) text += ", " + DurationText(static_cast<double>(total - done) / rate) + " left";
  if (report.ranges_done > 0) {
    text += ", " + CountText(report.ranges_differing) + " of " + CountText(report.ranges_done) +
            (report.ranges_done == 1 ? " range" : " ranges") + (report.ranges_differing == 1 ? " differs" : " differ");
  }
  if (!report.note.empty()) text += " (" + report.note + ")";
  return text;
}

double DataProgressClock::Seconds(const DataProgressReport& report, TimePoint now, bool* new_table) {
  const bool other = !started_ || report.table != table_;
  // A report without rows done restarts the clock even for the same table, but `new_table` is then
  // set to false.
  if (other || report.rows_done == 0) {
    table_ = report.table;
    start_ = now;
    started_ = true;
  }
  if (new_table != nullptr) *new_table = other;
  return std::chrono::duration<double>(now - start_).count();
}

}  // namespace qm
