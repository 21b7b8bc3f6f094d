// The order in which the program itself puts key values, for the merge of two
// sorted reads (sorted_merge.h): per key column, the expression each side
// reads and sorts by, and a comparison of two values read that way that
// agrees with the servers' ORDER BY of that expression and calls two values
// equal exactly when the source server does.
//
//   integers, DECIMAL, YEAR (of any widths, mixed)
//                        the value, compared as a decimal number of any
//                        length ('1.50' = '1.5', -12 < 3)
//   BIT                  the value's big-endian bytes, compared as an unsigned number
//   DATE/DATETIME/TIMESTAMP the value, compared as a moment ('2024-01-01' =
//                        '2024-01-01 00:00:00.000000')
//   TIME                 the value, compared as signed microseconds
//   binary strings       the bytes, compared byte by byte, a prefix first
//   text, ENUM, SET      the source collation's weights (WEIGHT_STRING): for a
//                        PAD SPACE collation with its trailing space weights
//                        cut off and one appended, so that 'a' = 'a ' and a
//                        tab (weighing less than a space) sorts before the end
//                        of the value; level after level where the collation
//                        weighs in levels (key_plan.h); compared byte by byte
//
// FLOAT/DOUBLE keys (their text is not their value), spatial and other types,
// and text in character sets whose weights are of mixed widths (sjis, gbk,
// ...: cutting off the space weight could cut a character's weight in two)
// or in the single-byte Czech collations (levels in a format of their own)
// have no such order: PlanKeyOrder says why, and the caller keeps comparing
// them range by range.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/key_plan.h"
#include "data/table_columns.h"

namespace qm {

enum class KeyOrderKind { Number, Bit, Moment, Time, Bytes };

struct KeyOrderColumn {
  KeyOrderKind kind = KeyOrderKind::Bytes;
  // What each side reads and sorts by.
  std::string source;
  std::string destination;
};

// Plans the order of one key column from its plan and its two columns
// (`destination` null when the destination does not list the table). False,
// with `why` saying which type stands in the way ("its FLOAT column `x`"),
// when the program cannot order its values.
bool PlanKeyOrder(const KeyColumn& key, const TableColumn& source, const TableColumn* destination,
                  KeyOrderColumn& order, std::string& why);

// <0, 0 or >0 as `a` sorts before, with or after `b`, both read through the
// column's expressions (never NULL).
int CompareKeyValues(KeyOrderKind kind, std::string_view a, std::string_view b);

}  // namespace qm
