/*
 * Formats one progress snapshot as a single line of text and keeps nothing between calls, so the
 * rate and the time left are averages over the entry so far.
 */
#include "execute/progress_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "execute/run_summary.h"

namespace qm {

std::string DurationText(double seconds) {
  // The negated test also catches NaN, which a plain test for negative values would let through to
  // the integer cast.
  if (!(seconds > 0)) seconds = 0;
  // Adding a half rounds to the nearest second: 59.6 becomes 60 and prints as 1:00.
  auto total = static_cast<std::uint64_t>(seconds + 0.5);
  std::uint64_t hours = total / 3600, minutes = (total / 60) % 60, secs = total % 60;
  char buffer[32];
  if (hours > 0) {
    std::snprintf(buffer, sizeof buffer, "%llu:%02llu:%02llu", static_cast<unsigned long long>(hours),
                  static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(secs));
  } else {
    std::snprintf(buffer, sizeof buffer, "%llu:%02llu", static_cast<unsigned long long>(minutes),
                  static_cast<unsigned long long>(secs));
  }
  return buffer;
}

std::string ExecutionProgressText(const ExecutionProgress& p) {
  std::string text = "Executing " + CountText(p.entry) + "/" + CountText(p.entries) + " `" + std::string(p.object) + "`";
  if (p.statements_total > 1) {
    const char* unit = p.rows ? " rows" : " statements";
    constexpr int kBar = 20;
    // Without this limit a count above the total would make the dash count negative and wrap the
    // unsigned subtraction for the time left.
    const size_t done = std::min(p.statements_done, p.statements_total);
    // The cast truncates: 1,234 of 5,000 gives 4.9 and so 4 marks, and 4,999 still gives 19.
    const int filled = static_cast<int>(static_cast<double>(done) * kBar / static_cast<double>(p.statements_total));
    text += ": [" + std::string(filled, '#') + std::string(kBar - filled, '-') + "] ";
    text += CountText(done) + "/" + CountText(p.statements_total) + unit;
    const double rate = p.entry_seconds > 0 ? static_cast<double>(done) / p.entry_seconds : 0.0;
    text += ", " + CountText(static_cast<size_t>(rate)) + unit + "/s";
    if (rate > 0) text += ", " + DurationText(static_cast<double>(p.statements_total - done) / rate) + " left";
  }
  return text;
}

}  // namespace qm
