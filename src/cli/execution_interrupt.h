// SIGINT and SIGTERM while quillmere-cli executes the script: they no longer
// end the program at once (the ALTER in flight would go on running on the
// server, and nothing would say what ran). While an ExecutionInterrupt lives,
// the two signals are blocked in every thread and taken by a thread of its own,
// which records the signal (the executor sends no further statement) and
// cancels the statement in flight with KILL QUERY through a second connection
// to the destination. The caller then writes the summary and exits 128 + the
// signal number (130, 143).
//
// Threads: constructed and destroyed on the main thread, before any other
// thread exists; the signal thread owns the second connection.
// Failure: without a second connection (it could not be opened) a signal
// still ends the run after the statement in flight; the statement is then
// finished, not cancelled.
#pragma once

#include <signal.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "db/connection.h"

namespace qm::cli {

class ExecutionInterrupt {
 public:
  // `killer`: a second connection to the destination (may be null);
  // `connection_id`: CONNECTION_ID() of the executing session.
  ExecutionInterrupt(std::unique_ptr<db::DbConnection> killer, std::string connection_id);
  ~ExecutionInterrupt();
  ExecutionInterrupt(const ExecutionInterrupt&) = delete;
  ExecutionInterrupt& operator=(const ExecutionInterrupt&) = delete;

  // 0, or the number of the first signal taken.
  const std::atomic<int>& signal() const { return signal_; }

 private:
  void Watch();

  std::unique_ptr<db::DbConnection> killer_;
  std::string connection_id_;
  std::atomic<int> signal_{0};
  std::atomic<bool> done_{false};
  sigset_t previous_mask_{};
  std::thread thread_;
};

// The exit code of a run ended by `signal`: 128 + its number.
inline int SignalExitCode(int signal) { return 128 + signal; }

}  // namespace qm::cli
