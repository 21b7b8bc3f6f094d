#include "data/statement_lane.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "data/statement_failure.h"

namespace qm {

StatementLane::StatementLane(db::DbConnection* connection, const char* side, bool threaded)
    : connection_(connection), side_(side) {
  if (!threaded) return;
  try {
    worker_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    // No thread to be had: every piece runs when it is put in.
  }
}

StatementLane::~StatementLane() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    queue_.clear();  // their futures report a broken promise to no one
  }
  wake_.notify_one();
  worker_.join();
}

void StatementLane::Enqueue(std::function<void()> piece, bool urgent) {
  if (!worker_.joinable()) {
    piece();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    (urgent ? urgent_ : queue_).push_back(std::move(piece));
  }
  wake_.notify_one();
}

void StatementLane::Work() {
  while (true) {
    std::function<void()> piece;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      running_ = 0;
      wake_.wait(lock, [this] { return closing_ || !urgent_.empty() || !queue_.empty(); });
      if (closing_) return;
      std::deque<std::function<void()>>& from = urgent_.empty() ? queue_ : urgent_;
      piece = std::move(from.front());
      from.pop_front();
      running_ = 1;
    }
    piece();
  }
}

std::size_t StatementLane::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return urgent_.size() + queue_.size() + running_;
}

StatementLane& LeastBusy(const std::vector<StatementLane*>& lanes) {
  StatementLane* least = lanes.back();
  std::size_t work = least->pending();
  for (std::size_t i = lanes.size() - 1; i-- > 0 && work > 0;) {
    const std::size_t w = lanes[i]->pending();
    if (w < work) {
      least = lanes[i];
      work = w;
    }
  }
  return *least;
}

std::future<LaneAnswer> StatementLane::Query(std::string statement, bool describe, bool urgent) {
  return Submit<LaneAnswer>([this, statement = std::move(statement), describe] {
    LaneAnswer answer;
    if (!db::Query(connection_, statement)) {
      answer.status = StatementFailure(side_, statement);
      return answer;
    }
    if (describe) answer.columns = connection_->DescribeColumns();
    if (!FetchRows(connection_, answer.rows)) answer.status = StatementFailure(side_, statement);
    return answer;
  }, urgent);
}

namespace {

// Which server a session reached, as the server names itself ("" when it
// cannot be read): through a proxy, sessions opened alike may land on
// different servers, and a lagging replica would give other rows.
std::string ServerIdentity(db::DbConnection* connection) {
  std::string identity;
  if (db::Query(connection, "SELECT @@hostname, @@port, @@server_id") && db::NextRow(connection)) {
    for (int i = 0; i < 3; ++i) identity += db::ColumnText(connection, i) + '\x1f';
  }
  db::FinishQuery(connection);
  db::ClearLastError();
  return identity;
}

}  // namespace

LaneSessions::LaneSessions(db::DbConnection* source, db::DbConnection* destination, std::size_t per_side,
                           SessionOpener open)
    : per_side_(std::max<std::size_t>(per_side, 1)), open_(std::move(open)), source_{source},
      destination_{destination} {
  // One connection serving both sides is used by one thread only.
  if (source == destination || !open_) per_side_ = 1;
}

LaneSessions::~LaneSessions() = default;

void LaneSessions::Open() {
  if (opened_) return;
  opened_ = true;
  if (per_side_ <= 1) return;
  struct Opened {
    std::unique_ptr<db::DbConnection> connection;
    DataSide side;
  };
  const std::string source_server = ServerIdentity(source_[0]);
  const std::string destination_server = ServerIdentity(destination_[0]);
  if (source_server.empty() || destination_server.empty()) return;
  auto open = [this, &source_server, &destination_server](DataSide side) {
    Opened opened{open_(side), side};
    db::DbConnection* c = opened.connection.get();
    const std::string& own = side == DataSide::Source ? source_server : destination_server;
    if (c != nullptr && (!c->IsOpen() || ServerIdentity(c) != own)) {
      opened.connection.reset();
    } else if (c != nullptr) {
      // As the comparison's own sessions are while it runs (session_guard.h);
      // a server without a setting is left as it is.
      c->Execute("SET SESSION time_zone = '+00:00'");
      if (side == DataSide::Source) c->Execute("SET SESSION in_predicate_conversion_threshold = 0");
    }
    db::ClearLastError();
    return opened;
  };
  std::vector<std::future<Opened>> opening;
  std::vector<Opened> done;
  for (std::size_t i = 1; i < per_side_; ++i) {
    for (DataSide side : {DataSide::Source, DataSide::Destination}) {
      try {
        opening.push_back(std::async(std::launch::async, open, side));
      } catch (const std::system_error&) {
        done.push_back(open(side));  // no thread to be had: here, one after another
      }
    }
  }
  for (std::future<Opened>& o : opening) done.push_back(o.get());
  for (Opened& o : done) {
    if (!o.connection) continue;
    (o.side == DataSide::Source ? source_ : destination_).push_back(o.connection.get());
    owned_.push_back(std::move(o.connection));
  }
}

}  // namespace qm
