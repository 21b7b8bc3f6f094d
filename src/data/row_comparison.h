// The data comparison: for each table of the data selection, the source rows
// whose key the destination lacks become INSERT statements, one ScriptItem per
// table; in the Sync row mode destination rows with other values become
// UPDATEs and those whose key the source lacks DELETEs.
//
// A source row is missing exactly when no destination row has the same
// combination of key values, equality being the source server's (its types and
// collations). The destination's keys are read in key order, a chunk at a
// time; for each chunk the source is asked for the rows in that chunk's key
// range that are not among its keys, so every statement stays bounded and
// memory holds one chunk plus the script being built. Keys holding NULL match
// NULL for NULL (as <=> does); NULL values are written as NULL. In Sync mode
// each chunk's key range is cut into ranges of consecutive destination keys
// whose row counts and hash sums both servers compute (range_checksum.h);
// only where they differ are the ranges cut finer, and the rows of the
// differing ranges (their keys and row hashes) are matched by the program
// (row_match.h), so that mostly the differing rows travel. Key columns of a
// system-versioned table's period (row_end) are left out: the current rows
// are compared. A key without a usable index on a side is compared by
// merging both sides' sorted reads instead (sorted_merge.h), with the same
// statements.
//
// A destination key the source's character set cannot hold (converted there
// it would read as another key: 'a?') equals no source key, on every path;
// in Sync mode its row is DELETEd.
//
// Threads: the comparison job's thread. While it runs it also reads the
// destination (and in Sync mode the source) on helper threads of its own
// (joined before it returns), so nothing else may use either connection
// meanwhile.
// Failure: a query that fails stops the comparison with a Status naming the
// side, the table, the statement and the server's message (except the
// destination lacking the table, where every source row is missing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/data_table_selection.h"
#include "data/row_match.h"
#include "db/connection.h"
#include "db/status.h"
#include "script/entry_statements.h"
#include "script/result_view.h"
#include "script/script_item.h"

namespace qm {

// Progress of the data comparison (result_view.h). Called from the
// comparison's thread.
using DataProgress = std::function<void(const DataProgressReport& report)>;

// One row of a query result, a value per column in the result's order; SQL
// NULL is nullopt.
using FetchedRow = std::vector<std::optional<std::string>>;

// Appends every row of the connection's open result to `rows`, then finishes
// the query. Call only after a Query on that connection succeeded. False (the
// fetch error then the thread's last error) when the rows ended in an error
// rather than at their end.
bool FetchRows(db::DbConnection* connection, std::vector<FetchedRow>& rows);

// Which server a session goes to.
enum class DataSide { Source, Destination };

// Opens one more session to `side` as the comparison's own was opened (the
// same connection string, timeouts and session settings); null when it
// cannot. Called on threads of the comparison's own, several at once.
using SessionOpener = std::function<std::unique_ptr<db::DbConnection>(DataSide side)>;

// How the comparison cuts its work; the defaults were chosen by measurement
// (bench/data).
struct DataComparisonOptions {
  // Destination keys per source query, and at most this many bytes of their
  // literals (further capped by a quarter of the source's max_allowed_packet).
  std::size_t chunk_keys = 10000;
  std::size_t chunk_bytes = 1 << 20;
  // Source rows per query; a key range holding more missing rows is read in
  // pages of this size. 0: no limit.
  std::size_t page_rows = 10000;
  // Missing: only INSERTs. Sync: also UPDATE and DELETE; within a table's
  // entry the DELETEs come first, then the UPDATEs, then the INSERTs, so a
  // unique value that a DELETE frees can be taken by a later row, and UPDATEs
  // that move unique values between rows are ordered so that each value is
  // free when it is taken (unique_move_reads.h).
  RowMode rows = RowMode::Missing;
  // A key without a usable index on a side is compared by merging both
  // sides' sorted reads, a key range at a time: about this many bytes of
  // rows held at once (sorted_merge.h).
  std::size_t sorted_piece_bytes = 32u << 20;
  // Sync: the sizes (in destination keys) of the key ranges whose checksums
  // are compared at each level of the descent into a chunk, largest first,
  // the rows of the differing ranges of the last level then fetched; empty:
  // every row's hash is fetched. Unset: chosen per chunk from the share of
  // rows found differing so far (range_checksum.h, PlanDescent).
  std::optional<std::vector<std::size_t>> descent = std::nullopt;
  // Sync: how many sessions to each server compare key ranges at once, the
  // comparison's own included: the servers hash the rows of several chunks
  // at a time, and the statements still come in key order. The others are
  // opened through `open_session` (statement_lane.h: those that do not open
  // are done without); without it each side has its own session only.
  std::size_t sessions = 1;
  SessionOpener open_session = nullptr;
  // When set, each table's statements go to it as they are made (a block at
  // a time, in the order they run; see table_statements.h) instead of into
  // the entry's CommandText: the entry then holds the first statement and
  // where the sink keeps the rest (ScriptItem::Statements). Memory then
  // holds a few blocks of statements whatever the table's size.
  RowStatementSink* sink = nullptr;
};

Status CompareData(db::DbConnection* source, db::DbConnection* destination,
                   const DataTableSelection& selection, ScriptList& scripts, ResultView& view,
                   const DataProgress& progress = nullptr);

Status CompareData(db::DbConnection* source, db::DbConnection* destination,
                   const DataTableSelection& selection, ScriptList& scripts, ResultView& view,
                   const DataProgress& progress, const DataComparisonOptions& options);

}  // namespace qm
