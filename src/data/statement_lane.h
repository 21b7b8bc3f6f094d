// One connection's queue of work for the data comparison: what is put in runs
// on a thread of the lane's own, one piece after another in the order given,
// so the program can ask a server for the next answer while it works on the
// last one, and lanes to both servers (several to each, over sessions of
// LaneSessions) keep the servers busy at once. Without a thread (one
// connection serving both sides, or none to be had) each piece runs at once,
// on the caller's thread.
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
  // `urgent`: before every piece put in without it (in order among the urgent
  // ones), for an answer the program waits for now.
  std::future<LaneAnswer> Query(std::string statement, bool describe = false, bool urgent = false);

  // Runs `work` in turn with the lane's statements.
  template <class T>
  std::future<T> Submit(std::function<T()> work, bool urgent = false) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
    std::future<T> answer = task->get_future();
    Enqueue([task] { (*task)(); }, urgent);
    return answer;
  }

  bool threaded() const { return worker_.joinable(); }
  // Pieces put in and not yet done (the one running included).
  std::size_t pending() const;

 private:
  void Enqueue(std::function<void()> piece, bool urgent);
  void Work();

  db::DbConnection* connection_;
  const char* side_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> urgent_;
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  bool closing_ = false;
  std::thread worker_;
};

// The one among `lanes` (not empty) with the least work put in and not done;
// of those alike, the last.
StatementLane& LeastBusy(const std::vector<StatementLane*>& lanes);

// The sessions the sync mode's lanes run on: the comparison's own to each
// side, and up to `per_side - 1` more to each through `open`, all opened at
// once (a thread each) when first asked for and closed with the object. A
// session that does not open, or reaches another server than the
// comparison's own (its host name, port and server id as the server names
// them), is left out: the side then has fewer lanes, at least its own one. Each session
// opened is set as the comparison sets its side's own for the time it runs
// (session_guard.h): time zone UTC, and on the source long IN lists kept as
// lists.
//
// Threads: the comparison job's; the openings run on threads joined before
// Open returns.
// Failure: none; what did not open is not used (the thread's last error is
// cleared of it).
class LaneSessions {
 public:
  LaneSessions(db::DbConnection* source, db::DbConnection* destination, std::size_t per_side, SessionOpener open);
  ~LaneSessions();
  LaneSessions(const LaneSessions&) = delete;
  LaneSessions& operator=(const LaneSessions&) = delete;

  // The sessions of each side, the comparison's own first.
  const std::vector<db::DbConnection*>& Source() {
    Open();
    return source_;
  }
  const std::vector<db::DbConnection*>& Destination() {
    Open();
    return destination_;
  }

 private:
  void Open();

  std::size_t per_side_;
  SessionOpener open_;
  bool opened_ = false;
  std::vector<db::DbConnection*> source_;
  std::vector<db::DbConnection*> destination_;
  std::vector<std::unique_ptr<db::DbConnection>> owned_;
};

}  // namespace qm
