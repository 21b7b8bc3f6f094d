// Whether the key columns chosen for a table identify its rows: they must
// hold the source table's primary key or one of its unique keys whose columns
// are all NOT NULL. Rows sharing a key value cannot be told apart, so the
// front ends say so before comparing (the window asks, the command line
// stops unless told to go on).
//
// Threads: whichever thread owns the source connection.
// Failure: a Status naming the source, the statement and the server's message
// when a catalogue read fails. A table the source lacks is left to the
// comparison, which reports it.
#pragma once

#include <string>
#include <vector>

#include "data/data_table_selection.h"
#include "db/connection.h"
#include "db/status.h"

namespace qm {

// The entries of `selection` whose key does not identify a row of the source's
// table (its current database).
Status FindKeysThatDoNotIdentifyRows(db::DbConnection* source, const DataTableSelection& selection,
                                     DataTableSelection& found);

// "t (a, b)": the table and its chosen key columns, for messages.
std::string KeyDescription(const DataTableEntry& entry);

}  // namespace qm
