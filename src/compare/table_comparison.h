// The table comparison: reads the table definitions of both sides and appends
// one ScriptItem per table that must change so the destination's tables look
// like the source's: the source's CREATE TABLE for a table only in the
// source, a DROP TABLE for a table only in the destination, and one ALTER
// TABLE with its clauses (columns, primary key, keys, ENGINE / CHARSET /
// COLLATE) for a table whose CREATE texts differ. Where the server refuses
// to drop a foreign key and change the engine in one statement, the ENGINE
// clause follows in a second ALTER TABLE of the same entry. A table's clauses
// are collected as records and written by the renderer of alter_clause.h.
//
// Tables, columns and keys are matched by exact, case-sensitive name, the
// first match winning; definitions are compared as the server's exact text.
// Where a column's text differs, the server is asked for its real collation.
//
// Threads: the comparison job's thread, which owns both connections meanwhile
// (the two sides are read at the same time, each on its own connection). Adds
// a progress row to `view` for every item it appends.
// Failure: a read that fails on either side (the account's grants, the
// listing, a SHOW CREATE TABLE, a collation look-up), or an account that may
// not see every table, stops the comparison with a Status naming the side, the
// statement and the server's message; `scripts` is then as it was given
// (progress rows already shown stay for the caller to clear).
#pragma once

#include <vector>

#include "compare/comparison_options.h"
#include "compare/create_table_parser.h"
#include "db/connection.h"
#include "db/status.h"
#include "script/result_view.h"
#include "script/script_item.h"

namespace qm {

// `options.rules`: Classic compares as described above; Complete compares
// everything the server's text shows (keys and constraints by their lines,
// FULLTEXT and SPATIAL keys, key order, every table option, partitioning,
// column order) and scripts it so that one run of the entry converges, in
// a few statements where the server needs them one after another.
// `options.alter_algorithm` / `alter_lock` add ALGORITHM= / LOCK= to every
// ALTER TABLE either way.
Status CompareTables(db::DbConnection* source, db::DbConnection* destination, ScriptList& scripts,
                     ResultView& view, const ComparisonOptions& options = {});

// The same on tables already read (a SideSnapshot's, say): only the collation
// look-ups still go to the servers.
Status CompareTables(db::DbConnection* source, db::DbConnection* destination,
                     const std::vector<TableDefinition>& source_tables,
                     const std::vector<TableDefinition>& destination_tables, ScriptList& scripts, ResultView& view,
                     const ComparisonOptions& options = {});

}  // namespace qm
