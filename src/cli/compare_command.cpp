#include "cli/compare_command.h"

#include <ctime>
#include <memory>

#include "cli/client_script.h"
#include "cli/connection_string.h"
#include "cli/data_option.h"
#include "cli/output_file.h"
#include "compare/comparison.h"
#include "data/data_table_selection.h"
#include "data/key_identity.h"
#include "data/orphan_check.h"
#include "db/catalogue.h"
#include "db/connection.h"
#include "db/quoting.h"
#include "db/status.h"
#include "execute/executor.h"

namespace qm::cli {
namespace {

// A message from the connection layer with any password of this run blanked,
// in case a driver ever repeats a part of the connection string.
std::string WithoutPasswords(std::string text, const CompareOptions& options) {
  for (const std::optional<std::string>& password : {options.source_password, options.destination_password}) {
    if (!password || password->empty()) continue;
    for (size_t at = text.find(*password); at != std::string::npos; at = text.find(*password, at + 3)) {
      text.replace(at, password->size(), "***");
    }
  }
  return text;
}

std::unique_ptr<db::DbConnection> OpenSide(const std::string& side, const std::string& conn,
                                           const std::optional<std::string>& password,
                                           const CompareOptions& options, std::string& error) {
  if (conn.empty()) {
    error = "The " + side + " is empty: give a DSN name or an ODBC connection string";
    return nullptr;
  }
  std::string connection_string = ConnectionStringForArgument(conn);
  if (password) connection_string = WithPassword(connection_string, *password);
  std::unique_ptr<db::DbConnection> connection = db::OpenConnectionString(connection_string);
  if (!connection) {
    error = "Connecting to the " + side + " failed: " + db::LastErrorText() + " (connection string " +
            db::MaskPassword(connection_string) + ")";
    error = WithoutPasswords(error, options);
  }
  return connection;
}

// Makes the chosen database current (as the window's combo does) and returns
// the name of the database that is current afterwards.
bool ChooseDatabase(const std::string& side, db::DbConnection* connection,
                    const std::optional<std::string>& database, std::string& name, std::string& error) {
  if (database) {
    if (!db::TryUseDatabase(connection, *database)) {
      error = "Choosing the " + side + " database failed: USE " + db::BackQuoted(*database) + " -- " +
              db::LastErrorText();
      return false;
    }
  }
  name = db::CurrentDatabaseName(connection);
  if (name.empty()) {
    error = "The " + side + " has no current database: name one with --" + side +
            "-database or a DATABASE key in its connection string";
    return false;
  }
  return true;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

// The data selection the options describe: every primary key first (as the
// window's check box), then each --data entry as the panel's add button adds
// it, so a --data entry for a table the keys already brought is a duplicate.
bool BuildSelection(db::DbConnection* source, const std::string& source_database, const CompareOptions& options,
                    DataTableSelection& selection, std::string& error) {
  if (options.all_primary_keys && !ApplyAllPrimaryColumns(source, selection)) {
    error = ReadFailure("source", db::LastFailedStatement(), db::LastErrorText()).message();
    return false;
  }
  if (options.data.empty()) return true;
  std::vector<std::string> tables;
  if (!db::ListBaseTables(source, tables)) {
    error = ReadFailure("source", db::LastFailedStatement(), db::LastErrorText()).message();
    return false;
  }
  for (const std::string& value : options.data) {
    const std::string prefix = "--data " + value + ": ";
    std::string parse_error;
    std::optional<DataOption> option = ParseDataOption(value, parse_error);
    if (!option) {
      error = prefix + parse_error;
      return false;
    }
    if (!Contains(tables, option->table)) {
      error = prefix + "the source database " + db::BackQuoted(source_database) + " has no base table " +
              db::BackQuoted(option->table);
      return false;
    }
    std::vector<std::string> columns;
    if (!db::ListColumnNames(source, option->table, columns)) {
      error = ReadFailure("source", db::LastFailedStatement(), db::LastErrorText()).message();
      return false;
    }
    for (const std::string& column : option->columns) {
      if (!Contains(columns, column)) {
        error = prefix + "table " + db::BackQuoted(option->table) + " of the source has no column " +
                db::BackQuoted(column);
        return false;
      }
    }
    switch (AddDataTable(selection, option->table, option->columns)) {
      case AddDataTableResult::Added:
        break;
      case AddDataTableResult::Duplicate:
        error = prefix + DuplicateTableMessage(option->table);
        return false;
      case AddDataTableResult::NothingToAdd:
        error = prefix + "nothing to add: give a table and at least one key column";
        return false;
    }
  }
  return true;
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

std::string LocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S %z", &local);
  return buffer;
}

}  // namespace

int RunCompare(const CompareOptions& options, StatusLine& line) {
  auto fail = [&line](const std::string& message) {
    line.Message("quillmere-cli: " + message);
    return kError;
  };
  if (!db::SelectOdbc()) return fail("The ODBC environment cannot be set up: " + db::LastErrorText());

  std::string error;
  std::unique_ptr<db::DbConnection> source =
      OpenSide("source", options.source, options.source_password, options, error);
  if (!source) return fail(error);
  std::unique_ptr<db::DbConnection> destination =
      OpenSide("destination", options.destination, options.destination_password, options, error);
  if (!destination) return fail(error);

  std::string source_database, destination_database;
  if (!ChooseDatabase("source", source.get(), options.source_database, source_database, error)) return fail(error);
  if (!ChooseDatabase("destination", destination.get(), options.destination_database, destination_database,
                      error)) {
    return fail(error);
  }

  DataTableSelection selection;
  if (!BuildSelection(source.get(), source_database, options, selection, error)) return fail(error);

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

  DataComparisonOptions data_options;
  data_options.rows = options.rows;
  ScriptList scripts;
  ProgressResultView view(line);
  line.Show("Comparing " + source_database + " with " + destination_database, true);
  Status status = RunComparison(source.get(), destination.get(), source_database, destination_database, selection,
                                scripts, view, DataProgressOn(line), data_options);
  line.Clear();
  if (!status.ok()) return fail(status.message());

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
  // Written piece by piece: a large data script is never held twice.
  const TextProducer script = [&scripts, &sides](const std::function<bool(std::string_view)>& sink) {
    return WriteClientScript(scripts, sides, sink);
  };
  const bool to_stdout = options.output.empty() || options.output == "-";
  if (!(to_stdout ? WriteStandardOutput(script, error) : WriteFileAtomically(options.output, script, error))) {
    return fail(error);
  }

  if (options.execute && !scripts.empty()) {
    ExecutionState state;
    StderrJobHost host(line);
    ExecuteJob(false, destination.get(), scripts, view, host, state);
    line.Clear();
    // The entries ran with FOREIGN_KEY_CHECKS off: rows the data entries left
    // without their parent (or parents deleted under their children) are told.
    if (!selection.empty()) {
      std::vector<std::string> tables;
      for (const DataTableEntry& entry : selection) tables.push_back(entry.TableName);
      std::vector<OrphanRows> orphans;
      Status checked = FindOrphanRows(destination.get(), tables, orphans);
      if (!checked.ok()) {
        line.Message("quillmere-cli: the foreign-key check after the run failed: " + checked.message());
      }
      for (const OrphanRows& o : orphans) line.Message("quillmere-cli: after the run, " + OrphanMessage(o));
    }
    if (!state.ErrorReport.empty()) {
      line.Message(state.ErrorReport);
      return kExecutionFailed;
    }
  }
  return scripts.empty() ? kNoDifferences : kDifferences;
}

}  // namespace qm::cli
