// The check after an execution: the same comparison run again (the same
// databases, data selection and options) says whether the destination now
// matches the source, and for each difference that remains, why: its entry
// failed or did not run, it was not among the entries run, or its entry ran
// and the difference is still there (the chosen rules do not script it, or
// need another pass). The window and the command line show the same text.
//
// Threads: the job's thread, which owns both connections meanwhile.
// Failure: a checking comparison that fails leaves its Status in the result;
// the text then says the destination could not be compared again, and why.
#pragma once

#include <string>
#include <vector>

#include "compare/comparison_options.h"
#include "data/data_table_selection.h"
#include "db/connection.h"
#include "db/status.h"
#include "execute/run_summary.h"
#include "script/script_item.h"

namespace qm {

struct ResultCheck {
  Status status;          // the checking comparison's own failure
  ScriptList remaining;   // the entries it still finds
  std::vector<std::string> reasons;  // why, by index of `remaining`
  std::vector<std::string> notes;    // "object: note" of the entries that ran done

  bool matches() const { return status.ok() && remaining.empty(); }
};

// `script` is what was executed, `rows_run` its rows the run was asked to
// run (all of them for a whole run), `summary` what the run did.
ResultCheck CheckResult(db::DbConnection* source, db::DbConnection* destination, const std::string& source_database,
                        const std::string& destination_database, const DataTableSelection& selection,
                        const ComparisonOptions& options, const ScriptList& script, const std::vector<int>& rows_run,
                        const RunSummary& summary);

// The rows every entry of `script` occupies: 0 .. size - 1.
std::vector<int> AllRows(const ScriptList& script);

// The summary: SummaryText of the run, then "The destination now matches the
// source." or "The destination does not match the source: N differences
// remain:" with one line per remaining difference ("  table `orders`: its entry
// failed (see the error report)"), then the notes. Lines end with `line_end`.
std::string ResultCheckText(const RunSummary& summary, const ResultCheck& check, std::string_view line_end = "\n");

}  // namespace qm
