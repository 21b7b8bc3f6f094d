// The program-wide state of the window: the two connections, the result of the
// last comparison, the data selection, the failures of the last execution and
// the two flags that every control obeys.
//
// Threads: owned by the main thread. While a job runs (Busy) the job's thread
// is the only user of the connections, ScriptList, DataTableSelection and
// Execution; the main thread leaves them alone until the job's end event.
#pragma once

#include <memory>

#include "data/data_table_selection.h"
#include "data/row_comparison.h"
#include "db/connection.h"
#include "execute/executor.h"
#include "script/script_item.h"

namespace qm {

struct ProgramState {
  std::unique_ptr<db::DbConnection> SourceConnection;
  std::unique_ptr<db::DbConnection> DestinationConnection;
  ScriptList Scripts;
  DataTableSelection Selection;
  DataComparisonOptions DataOptions;  // the row mode the data panel's check box chooses
  ExecutionState Execution;  // ErrorReport and ItemErrorText
  bool CompareMode = true;   // true: CompareButton reads "Compare"
  bool Busy = false;         // true while a job runs, as the main thread sees it
};

}  // namespace qm
