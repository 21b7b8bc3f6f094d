#include "data/table_statements.h"

namespace qm {

TableStatements::TableStatements(RowStatementSink* sink, bool sync) : sink_(sink), sync_(sync) {}

bool TableStatements::Direct(Kind kind) const {
  if (provisional_) return false;
  return sync_ ? kind == kDeletes : kind == kInserts;
}

void TableStatements::Discard() {
  for (Pile& pile : piles_) {
    pile.buffer.clear();
    if (pile.file.IsOpen() && status_.ok()) status_ = pile.file.Truncate(0);
  }
}

Status TableStatements::ToSink(std::string_view bytes) {
  if (bytes.empty()) return Status::Ok();
  if (!begun_) {
    if (Status s = sink_->Begin(); !s.ok()) return s;
    begun_ = true;
  }
  if (first_end_ == 0) {
    first_.append(bytes);
    if (const std::size_t at = first_.find(StatementSeparator); at != std::string::npos) {
      first_end_ = at + StatementSeparator.size();
      first_.resize(at);
    }
  }
  sent_ += bytes.size();
  return sink_->Append(bytes);
}

void TableStatements::MoveOn(Kind kind) {
  Pile& pile = piles_[kind];
  if (status_.ok()) {
    if (Direct(kind)) {
      status_ = ToSink(pile.buffer);
    } else {
      if (!pile.file.IsOpen()) status_ = pile.file.Create();
      if (status_.ok()) status_ = pile.file.Append(pile.buffer);
    }
  }
  // After a failure nothing more is kept: memory stays bounded until the
  // comparison stops.
  pile.buffer.clear();
}

Status TableStatements::Finish(std::string& text, std::shared_ptr<const EntryStatements>& statements,
                               std::string& first) {
  statements.reset();
  first.clear();
  std::string& deletes = piles_[kDeletes].buffer;
  std::string& updates = piles_[kUpdates].buffer;
  std::string& inserts = piles_[kInserts].buffer;
  if (sink_ == nullptr) {
    if (deletes.empty() && updates.empty() && text.empty()) {
      text = std::move(inserts);  // a large script is not copied
    } else {
      text += deletes;
      text += updates;
      text += inserts;
    }
    return Status::Ok();
  }
  if (!status_.ok()) return status_;
  // Each kind in its order: what waited on disk, then what is still in memory.
  std::string block;
  for (Pile& pile : piles_) {
    constexpr std::size_t kBlock = 1 << 20;
    for (std::uint64_t at = 0; pile.file.IsOpen() && at < pile.file.Size(); at += kBlock) {
      if (Status s = pile.file.Read(at, kBlock, block); !s.ok()) return s;
      if (Status s = ToSink(block); !s.ok()) return s;
    }
    if (Status s = ToSink(pile.buffer); !s.ok()) return s;
    pile.buffer.clear();
    pile.file = TemporaryFile();
  }
  if (sent_ == 0) return Status::Ok();
  if (Status s = sink_->End(statements); !s.ok()) return s;
  // A lone statement keeps the line end of its separator, as its entry's text does.
  first = first_;
  if (first_end_ == sent_) first += StatementSeparator.substr(0, StatementSeparator.size() - 1);
  return Status::Ok();
}

}  // namespace qm
