// What the script would destroy on the destination, counted there while the
// comparison still holds the connection: the rows of a dropped table, the
// non-NULL values of a dropped column, the values a narrowing MODIFY/CHANGE
// would change (by the server's own conversion rules: CAST to the new type,
// a length test, a conversion to the new character set, the new ENUM/SET
// members), a dropped view, routine, trigger or event, the rows a DELETE
// removes. A column renamed in place gets a note that its values stay.
//
// Reads the entries' statements, not how they were built, so any entry of the
// list (tables, objects, rows) is looked at the same way.
//
// Threads: the comparison job's thread (it owns the destination connection).
// Failure: a count the server refuses becomes a loss with Count -1 and the
// server's message in its text (never a silent "nothing lost"); a count that
// runs past the time limit becomes the server's estimate of the table's rows
// (information_schema.TABLES.TABLE_ROWS), marked Estimated.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/status.h"
#include "script/script_item.h"

namespace qm {

struct DataLossOptions {
  // How long one count may take before the estimate is taken instead.
  double time_limit_seconds = 5.0;
  // Take the estimate without counting (huge destinations).
  bool estimate_only = false;
  // How long all the counts of one comparison may take: past it, the rest
  // take the estimate, so many large tables cannot hold a comparison for
  // minutes.
  double total_time_limit_seconds = 30.0;
};

// One question to ask the destination about one statement.
struct LossCheck {
  enum class Measure {
    Rows,        // COUNT(*) of `count_query`: rows lost
    Values,      // values lost or changed
    Definition,  // an object's definition: 1, nothing to ask
    Note,        // no loss (a rename in place): nothing to ask
  };
  size_t statement = 0;
  Measure measure = Measure::Rows;
  std::string table;        // the table the count reads (real name), "" for Definition/Note
  std::string schema;       // its database when the statement names one; "" for the current one
  std::string count_query;  // SELECT COUNT(...) ... on the destination
  // The text with "{n}" where the count and `noun` go: "destroys {n} of `t`"
  // with "row" reads "destroys 3 rows of `t`".
  std::string text;
  std::string noun = "row";
  // The count when the statement's writer knows it, with no count_query: a
  // row entry's DELETE removes the one row the comparison read and named
  // (by its key, its bytes or its digest and LIMIT 1). -1 otherwise.
  long long known = -1;
};

// The checks the statements of `item` call for, in statement order. Pure.
std::vector<LossCheck> PlanLossChecks(const ScriptItem& item);
// The same into `checks`; an error when the entry's statements, kept outside
// the list, cannot be read back (the checks then stop there).
Status PlanLossChecks(const ScriptItem& item, std::vector<LossCheck>& checks);

// Fills every entry's Losses from the destination (its current database).
void CountDataLoss(db::DbConnection* destination, ScriptList& scripts, const DataLossOptions& options = {});

// True when some loss of `scripts` destroys `at_least` rows or values or more,
// could not be counted, or is an estimate.
bool DestroysAtLeast(const ScriptList& scripts, long long at_least);

}  // namespace qm
