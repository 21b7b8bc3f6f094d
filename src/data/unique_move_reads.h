// The UPDATEs of one table's sync entry whose unique values may move from
// row to row, and their order (unique_moves.h).
//
// Only a table with a unique index (the primary key included) on the source
// or the destination that holds a column beyond the compared key columns has
// its UPDATEs kept track of; for it the destination's current values of those
// columns and the values the UPDATEs set are read, both normalised on the
// destination by the destination column's collation, as its index compares
// them (a prefix index by its prefix), a bounded list of rows per statement.
//
// Threads: the comparison job's thread; the destination connection must be
// free when Plan and Order run.
// Failure: a read the destination refuses fails the comparison with a Status
// naming the statement and the server's message.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "data/key_plan.h"
#include "data/row_comparison.h"
#include "data/table_columns.h"
#include "db/connection.h"
#include "db/status.h"

namespace qm {

class UniqueMoveList {
 public:
  // Reads the destination's unique indexes and keeps those of either side
  // (`source_indexes` as ReadUniqueIndexes lists them) that an UPDATE can
  // change. Columns are named as the destination has them; the period
  // columns of a system-versioned table are passed over.
  Status Plan(db::DbConnection* destination, const std::string& destination_db, const std::string& table,
              const std::vector<std::vector<std::string>>& source_indexes,
              const std::vector<TableColumn>& source_columns, const std::vector<TableColumn>& destination_columns,
              const std::vector<std::string>& key_columns);
  // Some index can have its values moved: UPDATEs are to be recorded.
  bool Active() const { return !indexes_.empty(); }

  // An UPDATE that starts at `offset` of the entry's UPDATEs: the destination
  // row's key values as read (KeyColumn::destination_column) and the source
  // row (its values start with the source's columns, in order).
  void Record(std::size_t offset, const FetchedRow& destination_key, const FetchedRow& source_row);
  // What was recorded is gone with the statements.
  void Clear() { updates_.clear(); }

  // How the caller writes a row's statements.
  struct Writers {
    // "`k` <=> 1": the destination row by its key values.
    std::function<std::string(const FetchedRow& destination_key)> key_match;
    // Appends the INSERT of the source row's values.
    std::function<void(const FetchedRow& source_values, std::string& out)> insert;
  };
  // Puts the UPDATEs of `updates` (every one recorded, nothing else) in their
  // order; a row that breaks a cycle gets its DELETE appended to `deletes`
  // and its INSERT to `updates`, after the UPDATEs. Untouched when nothing
  // moves. `batch_rows` and `batch_bytes` bound each read's list of rows.
  Status Order(db::DbConnection* destination, const std::string& destination_table, const std::vector<KeyColumn>& keys,
               std::size_t batch_rows, std::size_t batch_bytes, const Writers& writers, std::string& deletes,
               std::string& updates) const;

 private:
  // One column of an index as it is read and compared.
  struct Part {
    const TableColumn* destination = nullptr;  // the destination's column
    std::size_t prefix = 0;                    // its prefix length in the index; 0: the whole value
    // Where the source row holds the value the UPDATE leaves in it; npos:
    // the UPDATE leaves the destination's value (a key column, or one the
    // source lacks).
    std::size_t source_at = static_cast<std::size_t>(-1);
    const TableColumn* source = nullptr;
    bool operator==(const Part& other) const {
      return destination == other.destination && prefix == other.prefix;
    }
  };
  struct Recorded {
    std::size_t offset;
    FetchedRow key;
    FetchedRow values;
  };
  std::vector<Part> parts_;                       // every distinct part of the indexes
  std::vector<std::vector<std::size_t>> indexes_;  // each index as positions in parts_
  std::vector<std::string> key_columns_;
  std::size_t source_width_ = 0;
  std::vector<Recorded> updates_;
};

}  // namespace qm
