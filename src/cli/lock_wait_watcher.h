// What a statement of --execute waits for, on the progress line: while the
// statement waits for a lock (a metadata lock an open transaction holds, a
// table lock), the line says so, how long it has waited and after how long it
// gives up, instead of standing still without a word. A thread of its own
// reads the executing session's State from information_schema.PROCESSLIST
// through a second connection every half second.
//
// Threads: constructed and destroyed on the main thread; the watching thread
// owns the second connection while it lives. The status line is shared with
// the main thread (StatusLine serialises its writes).
// Failure: a read that fails ends the watching, silently; the execution is
// not affected.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "cli/progress.h"
#include "db/connection.h"

namespace qm::cli {

// The progress line for a statement whose session State is `state`, waiting
// `seconds` so far; "" when the state is no wait for a lock. `statement` is
// the statement's text as the server shows it (its first line is shown).
std::string LockWaitLine(std::string_view state, double seconds, int lock_wait_timeout, std::string_view statement,
                         size_t width);

class LockWaitWatcher {
 public:
  // `connection`: a session on the destination other than the executing one
  // (whose CONNECTION_ID() is `session_id`).
  LockWaitWatcher(db::DbConnection* connection, std::uint64_t session_id, int lock_wait_timeout, StatusLine& line);
  ~LockWaitWatcher();
  LockWaitWatcher(const LockWaitWatcher&) = delete;
  LockWaitWatcher& operator=(const LockWaitWatcher&) = delete;

 private:
  void Watch();

  db::DbConnection* connection_;
  std::uint64_t session_id_;
  int lock_wait_timeout_;
  StatusLine& line_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace qm::cli
