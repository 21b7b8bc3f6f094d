// CompareJob: one comparison of the two chosen databases, run on a worker
// thread. Posts CompareStarted first and CompareFinished last; empties the
// result; asks for both sides to be connected; runs the engine's comparison
// pipeline (which rebuilds the list row for row); turns the button into
// "Execute" when there is a result.
//
// Threads: the job's thread (it owns both connections, the ScriptList and the
// data selection meanwhile); `view` and `host` carry its calls to the window.
// Failure: a side that is not connected gives "Please select a database"; a
// failed read shows the engine's message (side, statement, server message) in
// a message box, and the list ends empty with the button reading "Compare".
#pragma once

#include <string>

#include "compare/comparison_options.h"
#include "data/data_table_selection.h"
#include "data/row_comparison.h"
#include "db/connection.h"
#include "script/job_host.h"
#include "script/result_view.h"
#include "script/script_item.h"

namespace qm {

inline constexpr std::string_view SelectDatabaseMessage = "Please select a database";

// `source_database` / `destination_database`: the texts of the two database
// combos when the job was started ("" when nothing is chosen). `compared`,
// when given, is set to whether the comparison ran to its end (an empty result
// then means the destination matches), before CompareFinished is posted.
void CompareJob(db::DbConnection* source, db::DbConnection* destination, const std::string& source_database,
                const std::string& destination_database, const DataTableSelection& selection,
                ScriptList& scripts, ResultView& view, JobHost& host, const ComparisonOptions& options = {},
                bool* compared = nullptr);

}  // namespace qm
