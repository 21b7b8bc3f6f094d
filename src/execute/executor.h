// Running script entries on the destination: statements one at a time inside
// the foreign-key wrapper, with a status icon per row, the error report and a
// run summary.
//
// Threads: the execution job's thread (the window's worker, or the command
// line's own thread); it is the only user of the destination connection and
// the result view's rows while it runs. ExecutionOptions::interrupt may be set
// from any thread.
// Failure: every statement's outcome is a value. A statement the server
// refuses is recorded in ItemErrorText / ErrorReport ("Command: ..." /
// "Details: ...", the statement cut at 1,000 bytes) and, with OnError::Continue,
// the rest still runs. A lost connection ends the run: the statement that found
// the link dead is reported once (outcome unknown when it was in flight), the
// statements after it are counted in one line. When the opening wrapper, the
// strict session or the destination lock fails, no entry runs and the report
// holds that one entry. Warnings of statements that succeeded are reported
// beside them. A data entry whose statements are kept on disk
// (ScriptItem::Statements) is run as they are read back, a block at a time;
// when they cannot be read back, the entry fails there and the run stops.
// ExecutionState::Summary counts it all.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "execute/run_summary.h"
#include "script/job_host.h"
#include "script/result_view.h"
#include "script/script_item.h"

namespace qm {

inline constexpr std::string_view ForeignKeyChecksOff =
    "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;";
inline constexpr std::string_view ForeignKeyChecksRestore =
    "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;";

// What a failed statement does to the rest of the run.
enum class OnError {
  Continue,  // the remaining statements and entries still run (the window)
  Stop,      // nothing after it runs; a failed ALTER would make the rest cascade
};

// Where the run is, when an entry starts and after each of its statements,
// for a progress line.
struct ExecutionProgress {
  size_t entry = 0;    // 1-based among the entries of this run
  size_t entries = 0;
  std::string_view object;
  size_t statements_done = 0;  // of this entry
  size_t statements_total = 0;
  double entry_seconds = 0;    // since the entry started
  bool rows = false;           // a data entry: one INSERT per row
};

struct ExecutionOptions {
  OnError on_error = OnError::Continue;
  // Add STRICT_ALL_TABLES to the session's sql_mode for the run (the mode is
  // given back afterwards), so a statement that would truncate or change
  // values fails instead.
  bool strict_session = true;
  // Take the destination's named lock: one execution at a time per database.
  bool lock_destination = true;
  // Non-zero (a signal number) asks the run to end: no further statement is
  // sent. Whoever sets it also cancels the statement in flight (KILL QUERY
  // through a second connection); a statement that then fails counts as
  // cancelled.
  const std::atomic<int>* interrupt = nullptr;
  // Called when an entry starts (none done) and after each statement; null
  // for none.
  std::function<void(const ExecutionProgress&)> progress;
  // Bulk mode (the command line's --batch-rows): above 1, the rows of a data
  // entry go in batches of at most this many rows and a quarter of the
  // destination's max_allowed_packet, each batch in a transaction of its own:
  // on a MariaDB server as one array of parameter sets for the table's
  // single-row INSERT, prepared once (the server then parses no value), else
  // as a multi-row INSERT. A batch the server refuses is taken back and its
  // rows are sent one by one, so the failing row is the one reported; a batch
  // that is cancelled or loses the link is reported as its multi-row INSERT.
  // A table whose engine cannot take a statement back gets its rows one by
  // one. Counts stay per row. 0 or 1: one statement per row.
  std::size_t batch_rows = 0;
};

// ErrorReport and ItemErrorText of one execution, and its counts.
struct ExecutionState {
  std::string ErrorReport;
  std::string ItemErrorText;
  RunSummary Summary;
};

// Sends the statements of one CommandText (the window's options); returns how
// many failed and leaves their entries, and those of statements that gave
// warnings, in state.ItemErrorText (emptied first).
int RunStatements(db::DbConnection* connection, std::string_view command_text, ExecutionState& state);

// Runs one row's entry: icon Running, then Done, DoneWithWarnings or Failed;
// failures and warnings appended to state.ErrorReport.
void RunScriptItem(int row, const ScriptItem& item, db::DbConnection* connection, ResultView& view,
                   ExecutionState& state);

// The whole execution job: posts ExecuteStarted, pauses, empties ErrorReport,
// sends the opening wrapper, takes the destination lock and makes the session
// strict, runs every entry (selection false) or the selected rows in row order
// (selection true), either without the rows the view hides, gives back the session's mode, the lock and the wrapper,
// SetCompareMode(true), posts ExecuteFinished.
void ExecuteJob(bool selection, db::DbConnection* destination, const ScriptList& scripts, ResultView& view,
                JobHost& host, ExecutionState& state,
                std::chrono::milliseconds pause = std::chrono::milliseconds(100));
void ExecuteJob(bool selection, db::DbConnection* destination, const ScriptList& scripts, ResultView& view,
                JobHost& host, ExecutionState& state, const ExecutionOptions& options,
                std::chrono::milliseconds pause = std::chrono::milliseconds(100));

}  // namespace qm
