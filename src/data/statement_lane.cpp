#include "data/statement_lane.h"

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

void StatementLane::Enqueue(std::function<void()> piece) {
  if (!worker_.joinable()) {
    piece();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(piece));
  }
  wake_.notify_one();
}

void StatementLane::Work() {
  while (true) {
    std::function<void()> piece;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (closing_) return;
      piece = std::move(queue_.front());
      queue_.pop_front();
    }
    piece();
  }
}

std::future<LaneAnswer> StatementLane::Query(std::string statement, bool describe) {
  return Submit<LaneAnswer>([this, statement = std::move(statement), describe] {
    LaneAnswer answer;
    if (!db::Query(connection_, statement)) {
      answer.status = StatementFailure(side_, statement);
      return answer;
    }
    if (describe) answer.columns = connection_->DescribeColumns();
    if (!FetchRows(connection_, answer.rows)) answer.status = StatementFailure(side_, statement);
    return answer;
  });
}

}  // namespace qm
