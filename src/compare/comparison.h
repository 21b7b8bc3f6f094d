// The comparison pipeline that the window's CompareJob and the command line
// both run: make the chosen databases current, read each side once (both at
// the same time, see SideSnapshot), compare tables, then views, routines and
// triggers, then data, and rebuild the result list from ScriptList row for
// row with the short preview.
//
// Threads: the comparison job's thread (it owns both connections meanwhile).
// Failure: a read that fails on either side stops the comparison; ScriptList
// and the view end empty and the Status names the side, the statement and the
// server's message.
#pragma once

#include <string>

#include "compare/comparison_options.h"
#include "data/data_table_selection.h"
#include "data/row_comparison.h"
#include "db/connection.h"
#include "db/status.h"
#include "script/result_view.h"
#include "script/script_item.h"

namespace qm {

// `source_database` / `destination_database`: the chosen entries ("" when none
// is chosen; the connection's current database is then compared).
// `data_options` go to the data comparison as they are (its row mode).
Status RunComparison(db::DbConnection* source, db::DbConnection* destination,
                     const std::string& source_database, const std::string& destination_database,
                     const DataTableSelection& selection, ScriptList& scripts, ResultView& view,
                     const DataProgress& progress = nullptr);
// The same with the options of the comparison (the rules, ALGORITHM= /
// LOCK= for ALTER TABLE); the form above compares by the classic rules.
Status RunComparison(db::DbConnection* source, db::DbConnection* destination,
                     const std::string& source_database, const std::string& destination_database,
                     const DataTableSelection& selection, const ComparisonOptions& options, ScriptList& scripts,
                     ResultView& view, const DataProgress& progress = nullptr);

}  // namespace qm
