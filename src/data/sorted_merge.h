// The data comparison of a table whose chosen key has no usable index on a
// side. Range by range, every range's statement would scan that side's whole
// table (the cost grows with the square of the rows); instead both sides are
// read once in key order and merged by the program.
//
// Usable index: a BTREE index of that side's table (primary, unique or plain)
// whose first columns are the chosen key columns in the key's order, none of
// them a prefix, on a side that reads the key as its plain columns (not
// converted into the source's collation or string order). Only such an index
// serves the range conditions and ORDER BY of the chunked comparison; one with
// the columns in another order, a prefix, a HASH or FULLTEXT index does not.
//
// The order is the program's (key_order.h): each side sorts by expressions
// whose order the program's comparison agrees with, and two keys are equal
// exactly when the source server calls them equal. Both sides are read in key
// ranges ("pieces") cut from a sample of the source's keys, each as many
// rows as the budget holds by what the keys read so far weighed (for the first
// piece, the sample's keys): per piece each server sorts the keys only (with
// the row hashes under sync), and the program merges them; a piece's keys are
// let go before the next piece is read. The destination's own key values are
// read under sync only (for its UPDATEs and DELETEs). The source rows to be written are then read whole by IN lists
// gathered across pieces (as long as the source takes in one statement, and
// as many rows as half the budget holds, three quarters when the source has
// no index), unsorted: the program writes them
// in key order. So the servers never sort whole rows, which for rows holding
// TEXT means looking every row up again, a table without an index is scanned
// once per piece and once per IN list, and memory holds about one piece: the
// ODBC driver (MariaDB Connector/ODBC 3.1.15) keeps a whole result in memory
// before it hands over the first row, whatever its options say (result
// streaming came with 3.1.17). Rows whose key holds a NULL are left to the
// caller (the chunked comparison reads them on their own already), and so are
// the destination's keys the source's character set cannot hold.
//
// Matching and the statements are the chunked comparison's own: groups of
// equal keys go through MatchRows (row_match.h), and the writer turns its
// actions into the same INSERT, UPDATE and DELETE statements. Under sync rows
// are compared by the 64-bit hash of their values beyond the key (the range
// checksums' RowHashExpression over RowChecksumText); a DELETE of a row whose
// key repeats names it by its digest, which is read for those rows only (by
// their keys, gathered across pieces).
//
// Threads: the comparison job's thread; while a piece of the source is read
// (and, when the source has an index, its rows to be written), the
// destination's piece is read on a helper thread (joined before Run returns),
// so nothing else may use either connection meanwhile.
// Failure: a Status naming the side, the statement and the server's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/key_order.h"
#include "data/key_plan.h"
#include "data/row_comparison.h"
#include "data/row_match.h"
#include "data/table_columns.h"
#include "db/connection.h"
#include "db/status.h"

namespace qm {

// What the merge reads of one table's comparison plan.
struct MergeTable {
  db::DbConnection* source = nullptr;
  db::DbConnection* destination = nullptr;
  std::string table;  // as the data selection names it
  std::string source_db;
  std::string destination_db;
  std::string source_table;  // quoted "db.t"
  std::string destination_table;
  const std::vector<TableColumn>* source_columns = nullptr;
  const std::vector<TableColumn>* destination_columns = nullptr;  // empty: not listed there
  const std::vector<KeyColumn>* keys = nullptr;
  std::string source_select;  // the SELECT list of the source's whole rows
  // Sync only: each side's text of a row's values beyond the key
  // (RowChecksumText), which the merge hashes to compare rows by, and the
  // destination's row digest (RowDigestExpression) that a DELETE of a row
  // whose key repeats names it by.
  std::string source_values;
  std::string destination_values;
  std::string destination_digest;
  RowMode rows = RowMode::Missing;
  std::uint64_t rows_estimate = 0;  // the source's
  std::size_t piece_bytes = 32u << 20;
  // Source rows to be written are asked for by key lists of at most this
  // many keys and bytes (as the chunked comparison's).
  std::size_t chunk_keys = 10000;
  std::size_t chunk_bytes = 1u << 20;
};

// The table comparison's statement writers. Rows are as the merge read them:
// a source row starts with the values of the source's SELECT list, a
// destination row with its own key columns' values.
class MergeWriter {
 public:
  virtual ~MergeWriter() = default;
  // The source's result is open: how its values are written is read from it.
  virtual void SourceResultOpen() = 0;
  virtual void Insert(const FetchedRow& source_row) = 0;
  virtual void Update(const FetchedRow& source_row, const FetchedRow& destination_row) = 0;
  // `digest`: the key repeats there, so the statement names the row's digest
  // (RowDigestExpression's hex text).
  virtual void Delete(const FetchedRow& destination_row, const std::string* digest) = 0;
  virtual void Progress(std::uint64_t source_rows_read) = 0;
};

struct MergeChoice {
  bool source_indexed = true;
  bool destination_indexed = true;
  bool ordered = false;  // the program can order the key's values
  std::vector<KeyOrderColumn> order;
  // For the progress line: which side lacks an index and what is done about
  // it; empty when both sides have one.
  std::string note;
  bool Merge() const { return ordered && !(source_indexed && destination_indexed); }
};

// Reads both sides' indexes (information_schema.STATISTICS) and decides.
Status ChooseSortedMerge(const MergeTable& table, MergeChoice& choice);

// Runs the merge, writing through `writer`. `disagreed` comes back true when a
// server's order turned out not to be the program's (a sort key longer than
// the server's max_sort_length, say): the statements written are then
// incomplete, and the caller must discard them and compare range by range.
Status RunSortedMerge(const MergeTable& table, const MergeChoice& choice, MergeWriter& writer, bool& disagreed);

// The progress remark after a disagreement.
std::string OrderDisagreedNote(const MergeChoice& choice);

}  // namespace qm
