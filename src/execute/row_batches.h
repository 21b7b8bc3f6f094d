// Bulk mode: the single-row INSERTs of a data entry grouped into multi-row
// INSERTs, for the command line's written script and for its --execute. One
// statement per row costs one round trip per row; a batch costs one.
//
// A row entry's statements are `INSERT INTO `db`.`t` VALUES(...);` or, when
// the columns must be named, `INSERT INTO `db`.`t` (`a`,`b`) VALUES(...);`.
// Consecutive statements with the same head (everything before the row's
// parenthesis) join into `head(...),(...),...;`. Any other statement (an
// UPDATE, a DELETE, a text this does not recognise) ends the batch before it
// and stands alone, as written.
//
// Pure text; any thread. Nothing fails: a statement that is not a single-row
// INSERT is simply never batched.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_item.h"

namespace qm {

// What bulk mode is asked for; max_rows 0 leaves every statement alone.
struct RowBatchLimits {
  std::size_t max_rows = 0;
  // The batch statement's bytes at most (one row over it still goes alone).
  std::size_t max_bytes = 1 << 20;
};

// The most a batch may hold for a destination whose max_allowed_packet is
// `max_allowed_packet` (0 when unknown): a quarter of it, so that a batch
// written as hex for the client still fits.
std::size_t BatchBytesFor(std::size_t max_allowed_packet);

// A single-row INSERT cut in two: `head` up to the row's '(' (after VALUES),
// `row` the parenthesised values without the final ';'. nullopt for anything
// else.
struct RowInsert {
  std::string_view head;
  std::string_view row;
};
std::optional<RowInsert> SplitRowInsert(std::string_view statement);

// The database and table a head names (`db`.`t`, back-quotes undone).
bool HeadTable(std::string_view head, std::string& database, std::string& table);

// The multi-row INSERT of `rows` (statements SplitRowInsert accepts, all with
// one head); a single statement comes back as it is.
std::string BatchStatement(const std::vector<std::string_view>& rows);

// Calls `each(const std::vector<std::string_view>& statements)` with the
// statements of `command_text` in order: a run of batchable statements of at
// most `limits.max_rows` and `limits.max_bytes` (white space around them
// gone), or one other piece alone, exactly as ForEachStatement yields it
// (empty ones included). When `each` returns false the walk stops and the
// result is false.
template <class Each>
bool ForEachBatch(std::string_view command_text, const RowBatchLimits& limits, Each&& each);

// The same over the statements `walk(piece)` is called with by `pieces`
// (`pieces(walk)` calls walk with each piece in order and stops when it
// returns false), whose views last only until walk returns: the statements
// of a batch are copied until the batch is handed on. The entry's statements
// kept on disk (entry_statements.h) are batched so.
template <class Pieces, class Each>
bool ForEachBatchOfPieces(Pieces&& pieces, const RowBatchLimits& limits, Each&& each);

// ---------------------------------------------------------------------------

namespace row_batch_detail {
std::string_view Trimmed(std::string_view piece);

// The walk behind both: `copy` keeps a copy of each batched statement (the
// pieces' views do not outlast the call), else the views are kept.
template <class Pieces, class Each>
bool WalkBatches(Pieces&& pieces, bool copy, const RowBatchLimits& limits, Each&& each) {
  std::vector<std::string_view> batch;
  std::deque<std::string> copies;  // a deque: a copy never moves while the batch points at it
  std::string_view head;
  std::size_t bytes = 0;
  bool stopped = false;
  auto flush = [&]() {
    if (batch.empty() || stopped) return !stopped;
    stopped = !each(static_cast<const std::vector<std::string_view>&>(batch));
    batch.clear();
    copies.clear();
    bytes = 0;
    return !stopped;
  };
  pieces([&](std::string_view piece) {
    std::string_view statement = Trimmed(piece);
    const std::optional<RowInsert> row = limits.max_rows > 1 ? SplitRowInsert(statement) : std::nullopt;
    if (!row) {
      if (!flush()) return false;
      batch.push_back(piece);
      return flush();
    }
    // head + each row + a ',' between them + the final ';'.
    const std::size_t grown = (batch.empty() ? row->head.size() + 1 : bytes + 1) + row->row.size();
    if (!batch.empty() && (row->head != head || batch.size() >= limits.max_rows || grown > limits.max_bytes)) {
      if (!flush()) return false;
    }
    if (copy) statement = copies.emplace_back(statement);
    if (batch.empty()) {
      head = statement.substr(0, row->head.size());
      bytes = row->head.size() + 1 + row->row.size();
    } else {
      bytes += 1 + row->row.size();
    }
    batch.push_back(statement);
    return true;
  });
  flush();
  return !stopped;
}

}  // namespace row_batch_detail

template <class Each>
bool ForEachBatch(std::string_view command_text, const RowBatchLimits& limits, Each&& each) {
  return row_batch_detail::WalkBatches([command_text](auto&& walk) { return ForEachStatement(command_text, walk); },
                                       false, limits, each);
}

template <class Pieces, class Each>
bool ForEachBatchOfPieces(Pieces&& pieces, const RowBatchLimits& limits, Each&& each) {
  return row_batch_detail::WalkBatches(pieces, true, limits, each);
}

}  // namespace qm
