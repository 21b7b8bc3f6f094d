// One connection's queue of work for the data comparison: what is put in runs
// on a thread of the lane's own, one piece after another in the order given,
// so the program can ask a server for the next answer while it works on the
// last one, and two lanes (source and destination) keep both servers busy at
// once. Without a thread (one connection serving both sides, or none to be
// had) each piece runs at once, on the caller's thread.
//
// Threads: Submit and the futures it returns are the owner's (the comparison
// job's thread); while a lane lives, only its work touches its connection.
// The destructor drops what has not started and waits for what has.
// Failure: a piece reports its own (a statement's Status, taken on the thread
// that ran it, so the thread's last error is the right one).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/row_comparison.h"
#include "db/connection.h"
#include "db/status.h"

namespace qm {

// The rows of one statement, and its result's columns when asked for.
struct LaneAnswer {
  Status status;
  std::vector<FetchedRow> rows;
  std::vector<db::ResultColumn> columns;
};

class StatementLane {
 public:
  // `side` names the connection in failures ("source", "destination").
  StatementLane(db::DbConnection* connection, const char* side, bool threaded);
  ~StatementLane();
  StatementLane(const StatementLane&) = delete;
  StatementLane& operator=(const StatementLane&) = delete;

  // Runs `statement` and fetches all its rows; `describe`: also its columns.
  std::future<LaneAnswer> Query(std::string statement, bool describe = false);

  // Runs `work` in turn with the lane's statements.
  template <class T>
  std::future<T> Submit(std::function<T()> work) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
    std::future<T> answer = task->get_future();
    Enqueue([task] { (*task)(); });
    return answer;
  }

  bool threaded() const { return worker_.joinable(); }

 private:
  void Enqueue(std::function<void()> piece);
  void Work();

  db::DbConnection* connection_;
  const char* side_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace qm
