// Rows the destination cannot take: a data entry's statement at least as
// large as the destination's max_allowed_packet is refused by the server,
// which then drops the connection ("Server has gone away"), and the run's
// report would quote the whole row. The comparison looks for them once its
// entries are made and fails, naming the first one, before anything runs.
//
// Threads: the comparison job's thread (it owns both connections).
// Failure: the Status names the table, the row (its place among the entry's
// rows and its key values as the statement writes them), the statement's size
// and the limit. A limit that cannot be read leaves the check to the server.
#pragma once

#include <cstddef>
#include <string>

#include "data/data_table_selection.h"
#include "db/connection.h"
#include "db/status.h"
#include "script/script_item.h"

namespace qm {

// The largest statement a server with this max_allowed_packet accepts
// (measured: the packet carries one byte more than the statement, and a
// packet as long as the limit is refused).
inline std::size_t LargestStatementFor(std::size_t max_allowed_packet) {
  return max_allowed_packet >= 2 ? max_allowed_packet - 2 : 0;
}

// Every statement of the EntryKind::Rows entries against the destination's
// @@max_allowed_packet. The key columns come from `selection`; their values
// are read from the statement, the columns' order from the source's table
// (or the statement's own column list).
Status CheckRowSizes(db::DbConnection* source, db::DbConnection* destination, const DataTableSelection& selection,
                     const ScriptList& scripts);

// The values of a row's parenthesised list "(1,'a,b',NULL)" as written:
// "1", "'a,b'", "NULL". Empty when the text is no such list.
std::vector<std::string> RowValueTexts(std::string_view row);

}  // namespace qm
