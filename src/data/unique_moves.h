// The order of a sync entry's UPDATEs when unique values move between rows.
//
// InnoDB checks a unique index row by row, so an UPDATE that takes a value
// another row still holds fails, even when that row gives it up in a later
// UPDATE of the same script. So a row that gives up a value is updated
// before the row that takes it; where the moves form a cycle (a swap, a
// rotation) no order works, and one row of the cycle is written instead as a
// DELETE (after the entry's other DELETEs, so it frees its values before any
// UPDATE) and an INSERT of the source's row (after the UPDATEs, when the
// values it takes are free).
//
// Pure functions; any thread. Nothing fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// One updated row as the ordering sees it: per unique index of the table,
// the index's values the destination row holds before its UPDATE and those
// it holds after it, each tuple normalised as the index compares it (equal
// text exactly when the index calls the tuples equal); nullopt where a
// column of the tuple is NULL, which conflicts with nothing.
struct UniqueMove {
  std::vector<std::optional<std::string>> before;
  std::vector<std::optional<std::string>> after;
};

struct UniqueMoveOrder {
  // The rows to be updated, in the order their UPDATEs are written: each row
  // giving up a value before the rows taking it, ties in the rows' given
  // order (so without moves it is 0, 1, 2, ...).
  std::vector<std::size_t> updates;
  // The rows that break a cycle, in the given order: written as a DELETE and
  // an INSERT instead of an UPDATE.
  std::vector<std::size_t> replaced;
  bool Unchanged() const;
};

UniqueMoveOrder OrderUniqueMoves(const std::vector<UniqueMove>& moves);

// The DELETE that takes a row out of a cycle names its table by this alias,
// "DELETE `replaced` FROM `db`.`t` AS `replaced` WHERE ...", which says in
// the script what a comment could not (the mariadb client drops comments):
// its row is inserted again further down the same entry, so it destroys
// nothing (data_loss.h reads it as such).
inline constexpr std::string_view kReplacedRowAlias = "`replaced`";

}  // namespace qm
