/*
 * Polls the executing session's row of the process list from a second thread and draws a line
 * while that session waits for a lock. LockWaitLine decides whether a state is such a wait and
 * words it, and Watch feeds it and shows the result. mutex_ guards done_, by which the destructor
 * stops the thread.
 */
#include "cli/lock_wait_watcher.h"

#include <chrono>
#include <cstdlib>

namespace qm::cli {

std::string LockWaitLine(std::string_view state, double seconds, int lock_wait_timeout, std::string_view statement,
                         size_t width) {
  // "Waiting for table metadata lock", "Waiting for table level lock",
  // "Waiting for global read lock", ...: the server's words for a lock wait.
  constexpr std::string_view kWaiting = "Waiting for ";
  if (state.substr(0, kWaiting.size()) != kWaiting || state.find("lock") == std::string_view::npos) return {};
  std::string line(state);
  // Whole seconds, cut and not rounded: a TIME_MS of 2750 shows as 2 s.
  line += " for " + std::to_string(static_cast<long long>(seconds < 0 ? 0 : seconds)) + " s";
  if (lock_wait_timeout > 0) line += " (the lock wait timeout is " + std::to_string(lock_wait_timeout) + " s)";
  std::string_view first = statement.substr(0, statement.find('\n'));
  if (!first.empty()) {
    line += ": ";
    line += first;
  }
  return FitToWidth(line, width);
}

LockWaitWatcher::LockWaitWatcher(db::DbConnection* connection, std::uint64_t session_id, int lock_wait_timeout,
                                 StatusLine& line)
    : connection_(connection), session_id_(session_id), lock_wait_timeout_(lock_wait_timeout), line_(line) {
  // Without an open connection or a session id no thread starts, and the destructor's joinable
  // test then skips the join.
  if (db::IsOpen(connection_) && session_id_ != 0) thread_ = std::thread([this] { Watch(); });
}

LockWaitWatcher::~LockWaitWatcher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LockWaitWatcher::Watch() {
  const std::string query = "SELECT STATE, TIME_MS, INFO FROM information_schema.PROCESSLIST WHERE ID = " +
                            std::to_string(session_id_);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return done_; })) {
    // Released during the query so that the destructor can set done_ at once, though its join
    // still waits for this round to end.
    lock.unlock();
    if (!db::Query(connection_, query)) return;
    std::string text;
    if (db::NextRow(connection_)) {
      const std::string state = db::ColumnText(connection_, 0);
      const double seconds = std::strtod(db::ColumnText(connection_, 1).c_str(), nullptr) / 1000.0;
      text = LockWaitLine(state, seconds, lock_wait_timeout_, db::ColumnText(connection_, 2), line_.Width());
    }
    const bool failed = db::RowsFailed(connection_);
    db::FinishQuery(connection_);
    if (failed) return;
    lock.lock();
    // done_ may have been set during the query. Showing under the mutex means no line can appear
    // after the destructor has set it.
    if (!text.empty() && !done_) line_.Show(text, true);
  }
}

}  // namespace qm::cli
