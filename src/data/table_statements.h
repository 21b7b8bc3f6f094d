// A table's statements on their way out of the data comparison: its
// DELETEs, then its UPDATEs, then its INSERTs, whatever order the ranges find
// them in (so a unique value a DELETE frees can be taken by a later row).
//
// Without a sink they are kept in memory and come out as one text (the
// entry's CommandText). With a sink (entry_statements.h) memory holds a block
// of each kind at most: the kind that runs first goes on to the sink as it is
// made (the INSERTs when rows are only added, the DELETEs in Sync mode), the
// others wait in temporary files (temporary_file.h) until the table is done.
//
// Threads: the comparison's thread.
// Failure: keeping statements can fail (the disk is full): the first failure
// is kept (status()), nothing more is kept after it, and Finish returns it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "db/status.h"
#include "script/entry_statements.h"
#include "script/temporary_file.h"

namespace qm {

class TableStatements {
 public:
  enum Kind { kDeletes, kUpdates, kInserts };

  // `sync`: DELETEs and UPDATEs may come (Sync mode); otherwise only INSERTs.
  TableStatements(RowStatementSink* sink, bool sync);

  // Where the statements of a kind are appended, each followed by
  // StatementSeparator.
  std::string& Text(Kind kind) { return piles_[kind].buffer; }
  bool Streaming() const { return sink_ != nullptr; }

  // While provisional (a sorted merge, which may have to start again)
  // nothing goes on to the sink before Finish.
  void SetProvisional(bool provisional) { provisional_ = provisional; }
  // Everything kept so far is void; only while provisional.
  void Discard();

  // The text of `kind` holds final statements only (none is taken back
  // after this): when it has grown past a block it goes on.
  void Spill(Kind kind) {
    if (sink_ != nullptr && piles_[kind].buffer.size() >= kSpillBytes) MoveOn(kind);
  }
  const Status& status() const { return status_; }

  // The table is done. Without a sink `text` receives every statement in
  // order (each followed by StatementSeparator); with one, the rest goes to
  // the sink and `statements` tells where they are read back from (null
  // when the table had none), `first` the entry's first statement as
  // ForEachStatement gives it.
  Status Finish(std::string& text, std::shared_ptr<const EntryStatements>& statements, std::string& first);

 private:
  static constexpr std::size_t kSpillBytes = 1 << 20;
  struct Pile {
    std::string buffer;
    TemporaryFile file;  // made when the first block waits
  };
  bool Direct(Kind kind) const;
  void MoveOn(Kind kind);
  Status ToSink(std::string_view bytes);

  RowStatementSink* sink_;
  bool sync_;
  bool provisional_ = false;
  Pile piles_[3];
  Status status_;
  bool begun_ = false;           // the sink's entry is open
  std::uint64_t sent_ = 0;       // bytes given to the sink
  std::string first_;            // the first statement, while it is being given
  std::uint64_t first_end_ = 0;  // where its separator ends; 0 while none was seen
};

}  // namespace qm
