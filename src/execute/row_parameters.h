// Bulk mode's fast form of a batch: its rows as one array of parameter sets
// for a single-row INSERT with '?' markers, which a MariaDB server runs as one
// statement without parsing a value. A multi-row INSERT of text costs the
// server about as much to parse as to store; the array costs it nothing to
// parse, and carries the same bytes: each value reaches the same conversion
// into its column as the literal it was written as (a quoted or _utf8mb4 X'..'
// text in the session's character set, an X'..' as raw bytes, NULL).
//
// Pure text; any thread. Nothing fails: a batch this cannot carry exactly is
// left to go as its multi-row statement.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace qm {

// The array of parameter sets of `rows` (statements SplitRowInsert accepts,
// all with one head): `statement` becomes `head(?,...,?)` (no final ';'),
// `columns` one ParameterColumn a value, `rows.size()` sets each; a column
// that is DEFAULT in every row (a generated one) stays DEFAULT in the
// statement. False for a value other than the forms the comparison writes
// (NULL, DEFAULT, a quoted text without a quote or backslash inside,
// _utf8mb4 X'..', X'..'), rows of different lengths, a column holding both
// text and X'..' values or DEFAULT in some rows only, rows that are DEFAULT
// throughout, or arrays whose fixed-width layout would take more than
// `max_bytes`.
bool BatchParameters(const std::vector<std::string_view>& rows, std::size_t max_bytes, std::string& statement,
                     std::vector<db::ParameterColumn>& columns);

}  // namespace qm
