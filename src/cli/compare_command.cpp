#include "cli/compare_command.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "cli/client_script.h"
#include "cli/connection_string.h"
#include "cli/data_option.h"
#include "cli/execution_interrupt.h"
#include "cli/lock_wait_watcher.h"
#include "cli/messages.h"
#include "cli/output_file.h"
#include "cli/self_compare.h"
#include "compare/comparison.h"
#include "compare/comparison_options.h"
#include "compare/object_selection.h"
#include "compare/data_loss.h"
#include "data/data_table_selection.h"
#include "data/key_identity.h"
#include "data/orphan_check.h"
#include "db/catalogue.h"
#include "db/connection.h"
#include "db/quoting.h"
#include "db/status.h"
#include "execute/executor.h"
#include "execute/result_check.h"
#include "execute/row_batches.h"
#include "script/entry_summary.h"
#include "script/statement_spool.h"

namespace qm::cli {
namespace {

// A message from the connection layer with any password of this run blanked,
// in case a driver ever repeats a part of the connection string.
std::string WithoutPasswords(std::string text, const CompareOptions& options) {
  for (const std::optional<std::string>& password : {options.source_password, options.destination_password}) {
    if (password) text = db::MaskSecret(text, *password);
  }
  return text;
}

// The sessions of the comparison: every wait bounded.
db::ConnectOptions ComparisonSession(const SessionTimeouts& timeouts) {
  db::ConnectOptions connect;
  connect.connect_timeout = timeouts.connect;
  connect.read_timeout = timeouts.read;
  connect.write_timeout = timeouts.read;
  return connect;
}

// The session --execute runs on: no read timeout (a statement may rightly
// run for hours), the lock waits bounded.
db::ConnectOptions ExecutingSession(const SessionTimeouts& timeouts) {
  db::ConnectOptions connect;
  connect.connect_timeout = timeouts.connect;
  connect.lock_wait_timeout = timeouts.lock_wait;
  return connect;
}

Status OpenSide(const std::string& side, const std::string& conn, const std::optional<std::string>& password,
                const CompareOptions& options, const db::ConnectOptions& connect,
                std::unique_ptr<db::DbConnection>& connection) {
  if (conn.empty()) {
    return Status::Error("The " + side + " is empty: give a DSN name or an ODBC connection string");
  }
  std::string connection_string = ConnectionStringForArgument(conn);
  if (password) connection_string = WithPassword(connection_string, *password);
  connection = db::OpenConnectionString(connection_string, connect);
  if (!connection) {
    return Status::Error(WithoutPasswords("Connecting to the " + side + " failed: " + db::LastFailure().message() +
                                              " (connection string " + db::MaskPassword(connection_string) + ")",
                                          options));
  }
  return Status::Ok();
}

// Makes the chosen database current (as the window's combo does) and returns
// the name of the database that is current afterwards.
Status ChooseDatabase(const std::string& side, db::DbConnection* connection,
                      const std::optional<std::string>& database, std::string& name) {
  if (database) {
    if (Status s = db::ChangeDatabase(connection, *database); !s.ok()) {
      return Status::Error(ReasonThenStatement("Choosing the " + side + " database failed", s.message(),
                                               s.statement()));
    }
  }
  name = db::CurrentDatabaseName(connection);
  if (name.empty()) {
    return Status::Error("The " + side + " has no current database: name one with --" + side +
                         "-database or a DATABASE key in its connection string");
  }
  return Status::Ok();
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

// --include, --exclude and --kinds into the comparison's options; a --kinds
// word that is no kind is an error naming it.
Status ApplyObjectSelection(const CompareOptions& options, ComparisonOptions& comparison) {
  comparison.include = options.include;
  comparison.exclude = options.exclude;
  for (const std::string& list : options.kinds) {
    if (Status s = ParseKinds(list, comparison.kinds); !s.ok()) {
      return Status::Error("--kinds " + list + ": " + s.message());
    }
  }
  return Status::Ok();
}

// The data selection the options describe: every primary key first (as the
// window's check box), then each --data entry as the panel's add button adds
// it, so a --data entry for a table the keys already brought is a duplicate.
// A --data table that --include, --exclude or --kinds leave out is an error:
// its rows were asked for and would not be compared. The tables of
// --all-primary-keys are left to the comparison, which skips those left out.
Status BuildSelection(db::DbConnection* source, const std::string& source_database, const CompareOptions& options,
                      const ComparisonOptions& comparison, DataTableSelection& selection) {
  if (options.all_primary_keys) {
    if (Status s = ReadAllPrimaryColumns(source, selection); !s.ok()) return ReadFailure("source", s);
  }
  if (options.data.empty()) return Status::Ok();
  std::vector<std::string> tables;
  if (Status s = db::ReadBaseTables(source, tables); !s.ok()) return ReadFailure("source", s);
  for (const std::string& value : options.data) {
    const std::string prefix = "--data " + value + ": ";
    DataOption option;
    if (Status s = ParseDataOption(value, option); !s.ok()) return Status::Error(prefix + s.message());
    if (!Contains(tables, option.table)) {
      return Status::Error(prefix + "the source database " + db::BackQuoted(source_database) +
                           " has no base table " + db::BackQuoted(option.table));
    }
    if (!IsSelected(comparison, option.table, EntryKind::Table)) {
      return Status::Error(prefix + "table " + db::BackQuoted(option.table) +
                           " is left out by --include, --exclude or --kinds");
    }
    std::vector<std::string> columns;
    if (Status s = db::ReadColumnNames(source, option.table, columns); !s.ok()) return ReadFailure("source", s);
    for (const std::string& column : option.columns) {
      if (!Contains(columns, column)) {
        return Status::Error(prefix + "table " + db::BackQuoted(option.table) + " of the source has no column " +
                             db::BackQuoted(column));
      }
    }
    switch (AddDataTable(selection, option.table, option.columns)) {
      case AddDataTableResult::Added:
        break;
      case AddDataTableResult::Duplicate:
        return Status::Error(prefix + DuplicateTableMessage(option.table));
      case AddDataTableResult::NothingToAdd:
        return Status::Error(prefix + "nothing to add: give a table and at least one key column");
    }
  }
  return Status::Ok();
}

// The destination session's sql_mode, the one the window's Execute runs
// with; "" when it cannot be read.
std::string SessionSqlMode(db::DbConnection* connection) {
  std::string mode;
  if (db::Query(connection, "SELECT @@SESSION.sql_mode") && db::NextRow(connection)) {
    mode = db::ColumnText(connection, 0);
  }
  db::FinishQuery(connection);
  return mode;
}

// --batch-rows for the written script: a quarter of the destination's
// max_allowed_packet and of the clients' own default limit (16 MiB), which
// the script's reader may well have.
RowBatchLimits ScriptRowBatches(db::DbConnection* destination, std::size_t rows) {
  constexpr std::size_t kClientPacket = 16 << 20;
  std::size_t packet = 0;
  if (db::Query(destination, "SELECT @@max_allowed_packet") && db::NextRow(destination)) {
    for (char c : db::ColumnText(destination, 0)) {
      if (c < '0' || c > '9') break;
      packet = packet * 10 + static_cast<std::size_t>(c - '0');
    }
  }
  db::FinishQuery(destination);
  return {rows, std::min(BatchBytesFor(packet), BatchBytesFor(kClientPacket))};
}

std::string LocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S %z", &local);
  return buffer;
}

// What the comparison was made of: the check after the run compares again
// with the same.
struct ComparisonInputs {
  db::DbConnection* source;
  const std::string& source_database;
  const std::string& destination_database;
  const DataTableSelection& selection;
  const ComparisonOptions& comparison;  // with --include, --exclude and --kinds applied
};

// Runs the script on the destination with a second connection standing by to
// cancel the statement in flight on SIGINT/SIGTERM, and on a terminal the
// comparison's destination session (`watching`) saying what a statement waits
// for; prints the report, then compares again (on the comparison's sessions)
// and prints the summary of the run and of that check, and gives the exit
// code.
int Execute(const CompareOptions& options, const ComparisonInputs& inputs, db::DbConnection* destination,
            db::DbConnection* watching,
            const ScriptList& scripts, ProgressResultView& view, StatusLine& line) {
  std::string connection_id;
  if (db::Query(destination, "SELECT CONNECTION_ID()") && db::NextRow(destination)) {
    connection_id = db::ColumnText(destination, 0);
  }
  db::FinishQuery(destination);
  // Without the second connection a signal still stops the run after the
  // statement in flight; it just cannot cancel that statement.
  std::unique_ptr<db::DbConnection> canceller;
  (void)OpenSide("destination", options.destination, options.destination_password, options,
                 ComparisonSession(options.timeouts), canceller);
  ExecutionInterrupt interrupt(std::move(canceller), connection_id);
  // Started after the interrupt, so its thread has the signals blocked too.
  std::unique_ptr<LockWaitWatcher> watcher;
  if (line.enabled()) {
    watcher = std::make_unique<LockWaitWatcher>(watching, destination->SessionId(), options.timeouts.lock_wait, line);
  }

  ExecutionOptions execution;
  execution.on_error = options.on_error;
  execution.interrupt = &interrupt.signal();
  execution.progress = ExecutionProgressOn(line);
  execution.batch_rows = options.batch_rows;
  ExecutionState state;
  StderrJobHost host(line);
  // No pause before the first statement: that is the window's, for its main
  // thread to disable the controls.
  ExecuteJob(false, destination, scripts, view, host, state, execution, std::chrono::milliseconds(0));
  watcher.reset();
  line.Clear();

  const RunSummary& summary = state.Summary;
  if (!state.ErrorReport.empty()) line.Message(WithoutPasswords(state.ErrorReport, options));
  switch (summary.halt) {
    case RunHalt::Refused:
      line.Message("quillmere-cli: " + SummaryText(summary));
      return kError;
    case RunHalt::Interrupted:
      line.Message("quillmere-cli: " + SummaryText(summary));
      return SignalExitCode(summary.signal);
    case RunHalt::ConnectionLost:
      // The destination cannot be asked again.
      line.Message("quillmere-cli: " + SummaryText(summary));
      return kExecutionFailed;
    case RunHalt::StoppedOnError:
    case RunHalt::None:
      break;
  }

  // The same comparison again says whether the destination now matches;
  // rows it still finds wait on disk as the first comparison's did.
  line.Show("Comparing again", true);
  StatementSpool remaining;
  ComparisonOptions again = inputs.comparison;
  again.data.sink = &remaining;
  ResultCheck check = CheckResult(inputs.source, watching, inputs.source_database, inputs.destination_database,
                                  inputs.selection, again, scripts, AllRows(scripts), summary);
  line.Clear();
  std::string text = ResultCheckText(summary, check);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  line.Message(WithoutPasswords("quillmere-cli: " + text, options));
  if (summary.halt != RunHalt::None || summary.statements_failed > 0 || summary.statements_unknown > 0) {
    return kExecutionFailed;
  }
  return check.matches() ? kNoDifferences : kDifferencesRemain;
}

}  // namespace

int RunCompare(const CompareOptions& options, StatusLine& line) {
  auto fail = [&line](const std::string& message) {
    line.Message("quillmere-cli: " + message);
    return kError;
  };
  ComparisonOptions comparison = options.comparison;
  if (Status s = ApplyObjectSelection(options, comparison); !s.ok()) return fail(s.message());
  if (!db::SelectOdbc()) return fail("The ODBC environment cannot be set up: " + db::LastFailure().message());

  std::unique_ptr<db::DbConnection> source, destination;
  const db::ConnectOptions comparing = ComparisonSession(options.timeouts);
  // The sync mode's further sessions to a side: as its first, on the
  // database the comparison reads; one that fails is done without.
  comparison.data.open_session = [&options, &comparing](DataSide side) {
    const bool from_source = side == DataSide::Source;
    std::unique_ptr<db::DbConnection> session;
    std::string current;
    if (!OpenSide(from_source ? "source" : "destination", from_source ? options.source : options.destination,
                  from_source ? options.source_password : options.destination_password, options, comparing, session)
             .ok() ||
        !ChooseDatabase(from_source ? "source" : "destination", session.get(),
                        from_source ? options.source_database : options.destination_database, current)
             .ok()) {
      return std::unique_ptr<db::DbConnection>();
    }
    return session;
  };
  if (Status s = OpenSide("source", options.source, options.source_password, options, comparing, source); !s.ok()) {
    return fail(s.message());
  }
  if (Status s = OpenSide("destination", options.destination, options.destination_password, options, comparing,
                          destination);
      !s.ok()) {
    return fail(s.message());
  }

  std::string source_database, destination_database;
  if (Status s = ChooseDatabase("source", source.get(), options.source_database, source_database); !s.ok()) {
    return fail(s.message());
  }
  if (Status s = ChooseDatabase("destination", destination.get(), options.destination_database,
                                destination_database);
      !s.ok()) {
    return fail(s.message());
  }
  if (SameDatabase(source.get(), source_database, destination.get(), destination_database)) {
    line.Message("quillmere-cli: warning: the source and the destination are the same database, " +
                 db::BackQuoted(source_database) + " on the same server; there is nothing to compare");
  }

  DataTableSelection selection;
  if (Status s = BuildSelection(source.get(), source_database, options, comparison, selection); !s.ok()) {
    return fail(ReasonFirst(s.message(), s.server_message()));
  }

  // Rows sharing a key cannot be told apart: say so before comparing.
  if (!options.allow_non_unique_key) {
    DataTableSelection loose;
    if (Status s = FindKeysThatDoNotIdentifyRows(source.get(), selection, loose); !s.ok()) return fail(s.message());
    if (!loose.empty()) {
      std::string names;
      for (const DataTableEntry& entry : loose) names += (names.empty() ? "" : ", ") + KeyDescription(entry);
      return fail("the key columns of " + names +
                  " are neither the primary key nor a unique key of NOT NULL columns of the source's table, so "
                  "rows sharing a key cannot be told apart; give --allow-non-unique-key to compare them anyway");
    }
  }

  // The data entries' statements wait on disk, not in the list: the script
  // is written (and run) from there, so memory stays flat whatever the rows.
  StatementSpool spool;
  comparison.data.sink = &spool;
  ScriptList scripts;
  ProgressResultView view(line);
  line.Show("Comparing " + source_database + " with " + destination_database, true);
  Status status = RunComparison(source.get(), destination.get(), source_database, destination_database, selection,
                                comparison, scripts, view, DataProgressOn(line));
  line.Clear();
  if (!status.ok()) return fail(ReasonFirst(status.message(), status.server_message()));

  ScriptSides sides;
  sides.source_server = source->ServerDescription();
  sides.source_database = source_database;
  sides.destination_server = destination->ServerDescription();
  sides.destination_database = destination_database;
  sides.written_at = LocalTime();
  sides.program_version = options.program_version;
  sides.session_sql_mode = SessionSqlMode(destination.get());
  {
    std::string version;
    if (db::Query(destination.get(), "SELECT VERSION()") && db::NextRow(destination.get())) {
      version = db::ColumnText(destination.get(), 0);
    }
    db::FinishQuery(destination.get());
    sides.prepare_stored_programs = PreparesStoredPrograms(version);
  }
  // What the result holds, then --safe's refusal, before anything is
  // written or run.
  if (line.enabled()) {
    line.Message("quillmere-cli: " + EntrySummaryText(scripts));
    // What an entry's statements do not say (the DEFINER a created object
    // gets); the script carries the same as comments.
    for (const ScriptItem& item : scripts) {
      if (!item.Note.empty()) line.Message("quillmere-cli: note: " + item.ObjectName + ": " + item.Note);
    }
  }
  if (options.safe && DestroysAtLeast(scripts, options.safe_below_rows)) {
    std::string refusal = SafetyRefusal(scripts, options.safe_below_rows);
    if (!refusal.empty() && refusal.back() == '\n') refusal.pop_back();
    return fail("refused (--safe): the script would destroy data on the destination; nothing was written or run:\n" +
                refusal);
  }

  if (options.batch_rows > 1) sides.row_batches = ScriptRowBatches(destination.get(), options.batch_rows);
  // Written piece by piece, the data entries' statements read back from
  // disk as they go: a large data script is never held in memory.
  Status unread;
  const TextProducer script = [&scripts, &sides, &options, &unread](const std::function<bool(std::string_view)>& sink) {
    switch (options.format) {
      case OutputFormat::Json: return WriteJsonReport(scripts, sides, sink, &unread);
      case OutputFormat::Diff: return sink(DefinitionDiff(scripts));
      case OutputFormat::Sql: break;
    }
    return WriteClientScript(scripts, sides, sink, &unread);
  };
  const bool to_stdout = options.output.empty() || options.output == "-";
  if (Status s = to_stdout ? WriteStandardOutput(script) : WriteFileAtomically(options.output, script); !s.ok()) {
    return fail(unread.ok() ? s.message() : "Writing the script failed: " + unread.message());
  }

  if (options.execute && !scripts.empty()) {
    // A session of its own, with the execution's timeouts, on the database
    // the comparison read.
    std::unique_ptr<db::DbConnection> executing;
    if (Status s = OpenSide("destination", options.destination, options.destination_password, options,
                            ExecutingSession(options.timeouts), executing);
        !s.ok()) {
      return fail(s.message());
    }
    std::string current;
    if (Status s = ChooseDatabase("destination", executing.get(), destination_database, current); !s.ok()) {
      return fail(s.message());
    }
    const int code = Execute(options, {source.get(), source_database, destination_database, selection, comparison},
                             executing.get(), destination.get(), scripts, view, line);
    // The entries ran with FOREIGN_KEY_CHECKS off: rows the data entries left
    // without their parent (or parents deleted under their children) are told.
    // Not after an interrupt, nor on a link the run found dead: the summary
    // has said what happened, and the check could only fail.
    if (!selection.empty() && code != kError && code != SignalExitCode(SIGINT) && code != SignalExitCode(SIGTERM) &&
        !executing->IsDead()) {
      std::vector<std::string> tables;
      for (const DataTableEntry& entry : selection) tables.push_back(entry.TableName);
      std::vector<OrphanRows> orphans;
      Status checked = FindOrphanRows(executing.get(), tables, orphans);
      if (!checked.ok()) {
        line.Message("quillmere-cli: the foreign-key check after the run failed: " + checked.message());
      }
      for (const OrphanRows& o : orphans) line.Message("quillmere-cli: after the run, " + OrphanMessage(o));
    }
    return code;
  }
  return scripts.empty() ? kNoDifferences : kDifferences;
}

}  // namespace qm::cli
