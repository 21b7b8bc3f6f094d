/*
 * Turns progress reports into a single terminal line that is redrawn over itself. The callbacks
 * and the result view format a text and pass it to StatusLine::Show, which drops updates that come
 * too soon and cuts the rest to the terminal's width. `shown_` records whether a text is on the
 * screen, so that clearing writes nothing when there is none. Callbacks and view hold the
 * StatusLine by reference, so it must outlive them.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "cli/messages.h"
#include "data/data_progress_text.h"
#include "execute/progress_text.h"

namespace qm::cli {

std::string GroupedNumber(std::uint64_t value) {
  std::string digits = std::to_string(value);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of 3: 1234567 gets one at i = 1 (6
    // left) and at i = 4 (3 left).
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string FitToWidth(std::string_view text, size_t width) {
  size_t pos = 0, characters = 0;
  while (pos < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A sequence broken off at the end of the text counts as one character of the bytes that
    // remain.
    if (pos + length > text.size()) length = text.size() - pos;
    if (characters + 1 > width) break;
    pos += length;
    ++characters;
  }
  return std::string(text.substr(0, pos));
}


std::string DataProgressLine(const DataProgressReport& report, double seconds, size_t width) {
  return FitToWidth(DataProgressText(report, seconds), width);
}

std::string ExecutionProgressLine(const ExecutionProgress& progress, size_t width) {
  return FitToWidth(ExecutionProgressText(progress), width);
}

std::function<void(const ExecutionProgress&)> ExecutionProgressOn(StatusLine& line) {
  // An empty function throws when called, so the caller has to test for it.
  if (!line.enabled()) return nullptr;
  return [&line](const ExecutionProgress& p) {
    // The report with all statements done is forced, or the time limit in Show could drop it.
    line.Show(ExecutionProgressLine(p, line.Width()),
              p.statements_done == p.statements_total);
  };
}

StatusLine::StatusLine(bool enabled, int fd) : enabled_(enabled), fd_(fd) {}

StatusLine::~StatusLine() { Clear(); }

size_t StatusLine::Width() const {
  winsize size{};
  // One column stays free, so a full line does not make the terminal wrap, after which "\r" would
  // return to the wrong row. A reported width of 0 or 1 falls back to 79.
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
  return 79;
}

// Continues after a partial write or an interrupted one. Show, ClearLocked and Message call it
// with `mutex_` held, which keeps their output from mixing.
void StatusLine::Write(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void StatusLine::Show(std::string_view text, bool force) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  // An update within 100 ms of the last drawn one is dropped, not queued. After a clear `shown_`
  // is false, so the next text appears at once.
  if (!force && shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  // "\r" returns to the first column, and "\x1b[K" erases what a longer previous text left behind
  // the new one.
  std::string out = "\r" + FitToWidth(text, Width()) + "\x1b[K";
  Write(out);
  shown_ = true;
}

void StatusLine::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearLocked();
}

// The caller holds `mutex_`, which is not recursive: Message would deadlock if it called Clear
// instead.
void StatusLine::ClearLocked() {
  if (!enabled_ || !shown_) return;
  Write("\r\x1b[K");
  shown_ = false;
}

void StatusLine::Message(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Clearing and writing share one lock, so no other thread can redraw the status line between
  // them.
  ClearLocked();
  std::string out(text);
  if (out.empty() || out.back() != '\n') out += '\n';
  Write(out);
}

DataProgress DataProgressOn(StatusLine& line) {
  if (!line.enabled()) return nullptr;
  // Copies of the callback share this one clock, so the timing carries on whichever copy is
  // called.
  auto clock = std::make_shared<DataProgressClock>();
  return [&line, clock](const DataProgressReport& report) {
    // A new table is always shown (a quick one would otherwise never be);
    // later updates at most ten times a second, and the last one.
    bool new_table = false;
    const double seconds = clock->Seconds(report, std::chrono::steady_clock::now(), &new_table);
    // The test for a total above 0 keeps reports of 0 out of 0 rows from being forced past the
    // time limit.
    line.Show(DataProgressLine(report, seconds, line.Width()),
              new_table || (report.rows_total > 0 && report.rows_done == report.rows_total));
  };
}

void ProgressResultView::RemoveAllRows() {
  objects_.clear();
  icons_.clear();
  selected_ = -1;
}

// Adds to `objects_` and `icons_` together: a row number indexes both, so they must stay equally
// long. Only the first line of the text is kept as the object's name.
void ProgressResultView::AddRow(std::string_view text, RowIcon icon) {
  std::string_view object = text.substr(0, text.find('\n'));
  objects_.emplace_back(object);
  icons_.push_back(icon);
  line_.Show("Comparing: " + Counted(objects_.size(), "difference") + " so far, the last in " +
             std::string(object));
}

void ProgressResultView::SetRowIcon(int row, RowIcon icon) {
  // A row outside the list is ignored, which also guards the `objects_` lookup below.
  if (row < 0 || row >= static_cast<int>(icons_.size())) return;
  icons_[row] = icon;
  if (icon == RowIcon::Running) {
    // Rows count from 0 but are shown from 1: row 2 of 10 reads "Executing 3/10".
    line_.Show("Executing " + std::to_string(row + 1) + "/" + std::to_string(icons_.size()) + ": " +
                   objects_[row],
               true);
  }
}

int ProgressResultView::RowCount() { return static_cast<int>(objects_.size()); }

bool ProgressResultView::IsRowSelected(int row) { return row == selected_; }

void ProgressResultView::SelectOnlyRow(int row) { selected_ = row; }

}  // namespace qm::cli
