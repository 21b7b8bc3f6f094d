#include "execute/executor.h"

#include <cctype>
#include <optional>
#include <thread>
#include <vector>

#include "db/quoting.h"
#include "execute/destination_lock.h"
#include "execute/row_batches.h"
#include "execute/row_parameters.h"
#include "script/entry_statements.h"

namespace qm {
namespace {

constexpr std::string_view kOpeningFailure = "Command: Set FOREIGN_KEY_CHECKS = FALSE \r\nDetails: ";
constexpr std::string_view kEntryEnd = "\r\n\r\n";

std::string_view TrimSpaces(std::string_view piece) {
  while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
  while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
  return piece;
}

// A final line end goes: first every trailing line feed, then every trailing
// carriage return.
std::string_view WithoutFinalLineEnd(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

size_t StatementCount(std::string_view command_text) {
  size_t n = 0;
  ForEachStatement(WithoutFinalLineEnd(command_text), [&n](std::string_view) { ++n; });
  return n;
}

std::string FailureEntry(std::string_view statement, std::string_view details) {
  std::string entry = "Command: ";
  entry += QuotedStatement(statement);
  entry += "\r\nDetails: ";
  entry += details;
  entry += kEntryEnd;
  return entry;
}

// The failure the thread's last call reported, naming `statement`; a failure
// still when no call left one (a none side after ClearLastError), with an
// empty message.
Status FailureOf(std::string_view statement) {
  Status failure = db::LastFailure();
  if (failure.ok()) failure = Status::Error("");
  return failure.WithStatement(std::string(statement));
}

// Makes `failure` the thread's last error again, as the call reported it.
void PutBack(const Status& failure) {
  db::RestoreLastError(db::OdbcError{failure.call(), failure.sqlstate(), failure.native_error(),
                                     failure.server_message(), failure.connection_lost()},
                       failure.message());
}

// The first column of the first row; the failure of the query otherwise.
Status QueryOne(db::DbConnection* connection, std::string_view sql, std::string& value) {
  const bool ok = db::Query(connection, sql) && db::NextRow(connection);
  if (ok) value = db::ColumnText(connection, 0);
  db::FinishQuery(connection);
  return ok ? Status::Ok() : FailureOf(sql);
}

bool HasMode(std::string_view modes, std::string_view mode) {
  size_t start = 0;
  while (start <= modes.size()) {
    size_t comma = modes.find(',', start);
    std::string_view one = modes.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (one == mode) return true;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return false;
}

// CREATE [OR REPLACE] [DEFINER=...] [AGGREGATE] PROCEDURE|FUNCTION|TRIGGER|EVENT:
// the server stores the session's sql_mode with these objects.
bool StoresSessionMode(std::string_view statement) {
  std::vector<std::string> words;
  size_t at = 0;
  while (words.size() < 8 && at < statement.size()) {
    while (at < statement.size() && std::isspace(static_cast<unsigned char>(statement[at]))) ++at;
    size_t start = at;
    while (at < statement.size() && !std::isspace(static_cast<unsigned char>(statement[at])) && statement[at] != '(') {
      ++at;
    }
    if (at == start) break;
    std::string word(statement.substr(start, at - start));
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    words.push_back(std::move(word));
    if (at < statement.size() && statement[at] == '(') break;
  }
  if (words.empty() || words[0] != "CREATE") return false;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "PROCEDURE" || words[i] == "FUNCTION" || words[i] == "TRIGGER" || words[i] == "EVENT") {
      return true;
    }
    if (words[i] == "TABLE" || words[i] == "VIEW" || words[i] == "INDEX" || words[i] == "DATABASE") return false;
  }
  return false;
}

// A lost link whose statement never reached the server: the write failed
// (5014), or the server was already gone when it was to be sent (2006).
bool NeverSent(const Status& failure) { return failure.native_error() == 5014 || failure.native_error() == 2006; }

bool WasCancelled(const Status& failure) {
  return failure.native_error() == 1317 || failure.sqlstate() == "HY018" || failure.sqlstate() == "70100";
}

// MariaDB runs an array of parameter sets as one statement from 10.2.7 on;
// VERSION() reads "10.11.19-MariaDB-0+deb12u1".
bool RunsArraysAsOneStatement(std::string_view version) {
  if (version.find("MariaDB") == std::string_view::npos) return false;
  int parts[3] = {0, 0, 0};
  size_t at = 0;
  for (int& part : parts) {
    if (at >= version.size() || version[at] < '0' || version[at] > '9') return false;
    while (at < version.size() && version[at] >= '0' && version[at] <= '9') part = part * 10 + (version[at++] - '0');
    if (at < version.size() && version[at] == '.') ++at;
  }
  return parts[0] > 10 || (parts[0] == 10 && (parts[1] > 2 || (parts[1] == 2 && parts[2] >= 7)));
}

std::string SignalName(int signal) {
  return signal == 15 ? "SIGTERM" : signal == 2 ? "SIGINT" : "signal " + std::to_string(signal);
}

// One execution: its connection, options and counts, and what the session
// was before the run changed it.
class Run {
 public:
  Run(db::DbConnection* connection, ExecutionState& state, const ExecutionOptions& options)
      : connection_(connection), state_(state), options_(options) {}

  bool Halted() const { return state_.Summary.halt != RunHalt::None; }

  // The statements of one entry; failures and warnings go to ItemErrorText.
  // Returns the number of statements that did not succeed. `rows`: a data
  // entry, which bulk mode may send in batches.
  int Statements(std::string_view command_text, size_t entry, size_t entries, std::string_view object,
                 bool rows = false) {
    command_text = WithoutFinalLineEnd(command_text);
    return Statements(
        [command_text](const StatementVisitor& each) {
          ForEachStatement(command_text, each);
          return Status::Ok();
        },
        options_.progress ? StatementCount(command_text) : 0, command_text, entry, entries, object, rows);
  }

  // The same for an entry whose statements are kept outside the list: read
  // back a block at a time, a batch's statements copied until it is sent.
  int Statements(const EntryStatements& kept, std::string_view first, size_t entry, size_t entries,
                 std::string_view object, bool rows) {
    const size_t count = kept.Count();
    return Statements(
        [&kept, count](const StatementVisitor& each) {
          // The last statement without the line end its entry's text ends with.
          size_t index = 0;
          return kept.ForEach(
              [&](std::string_view piece) { return each(++index == count ? WithoutFinalLineEnd(piece) : piece); });
        },
        count, first, entry, entries, object, rows);
  }

  // `pieces(each)` calls `each` with every statement of the entry in order
  // (false stops it) and tells whether they could all be read; `total` is
  // their number and `first` the first of them.
  template <class Pieces>
  int Statements(const Pieces& pieces, size_t total, std::string_view first, size_t entry, size_t entries,
                 std::string_view object, bool rows) {
    state_.ItemErrorText.clear();
    item_warnings_ = 0;
    int failures = 0;
    RunSummary& summary = state_.Summary;
    ExecutionProgress progress{entry, entries, object, 0, 0, 0};
    if (options_.progress) {
      progress.statements_total = total;
      progress.rows = TrimSpaces(first).starts_with("INSERT INTO ");
    }
    size_t given = 0;  // statements the walk handed out
    const auto started = std::chrono::steady_clock::now();
    auto report = [&](size_t statements) {
      if (!options_.progress) return;
      progress.statements_done += statements;
      progress.entry_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      options_.progress(progress);
    };
    // The entry's start is a report too: a front end then names the entry
    // that runs while its first statement (a long ALTER, say) is on the server.
    if (!Halted()) report(0);

    // n separators give n + 1 statements, empty ones included; they are taken
    // in place rather than copied, since an entry may hold a whole table's rows.
    auto one = [&](std::string_view piece) {
      ++given;
      CheckInterrupt();
      if (Halted()) {
        ++summary.statements_not_run;
        return;
      }
      piece = TrimSpaces(piece);
      bool warnings_read = false;
      const Status sent = Send(piece, warnings_read);
      if (sent.ok()) {
        ++summary.statements_done;
        // In a strict session a row's INSERT turns every change of a value
        // into an error; reading its warnings would double a data entry's
        // time for notes only.
        if (!warnings_read && (!strict_ || !piece.starts_with("INSERT INTO "))) ReadWarnings(piece);
      } else {
        ++failures;
        Failed(piece, sent);
      }
      report(1);
    };
    // A statement that cannot be read back cannot run: the entry fails
    // there, and the run stops (what follows may need what it lacks).
    auto unread = [&](const Status& failure) {
      if (failure.ok()) return;
      ++failures;
      summary.statements_not_run += total > given ? total - given : 0;
      state_.ItemErrorText +=
          FailureEntry("", failure.message() + " -- the entry's statements from here on were not run");
      if (!Halted()) summary.halt = RunHalt::StoppedOnError;
      if (summary.failure.ok()) summary.failure = failure;
    };
    if (!rows || options_.batch_rows < 2) {
      unread(pieces([&](std::string_view piece) {
        one(piece);
        return true;
      }));
      return failures;
    }

    const RowBatchLimits limits{options_.batch_rows, batch_bytes_};
    std::optional<bool> batchable;  // the table's engine takes a failed statement back
    Status read;
    auto walk = [&](const auto& each) {
      read = pieces(StatementVisitor(each));
      return read.ok();
    };
    ForEachBatchOfPieces(walk, limits, [&](const std::vector<std::string_view>& batch) {
      if (batch.size() > 1 && !batchable) batchable = TakesStatementsBack(batch.front());
      if (batch.size() == 1 || !*batchable) {
        for (std::string_view piece : batch) one(piece);
        return true;
      }
      given += batch.size();
      CheckInterrupt();
      if (Halted()) {
        summary.statements_not_run += batch.size();
        return true;
      }
      switch (SendBatch(batch)) {
        case BatchOutcome::Done:
          summary.statements_done += batch.size();
          report(batch.size());
          break;
        case BatchOutcome::Halted:
          ++failures;
          report(batch.size());
          break;
        case BatchOutcome::Refused:
          // Taken back whole: the rows again, alone, name the one the server refuses.
          given -= batch.size();
          for (std::string_view piece : batch) one(piece);
          break;
      }
      return true;
    });
    unread(read);
    return failures;
  }

  // One row's entry, with its icons; nothing is sent once the run halted.
  void Item(int row, const ScriptItem& item, ResultView& view, size_t entry, size_t entries) {
    RunSummary& summary = state_.Summary;
    CheckInterrupt();
    if (Halted()) {
      // The row keeps its icon.
      ++summary.entries_not_run;
      summary.rows_not_done.push_back(row);
      summary.statements_not_run += item.Statements ? item.Statements->Count() : StatementCount(item.CommandText);
      return;
    }
    view.SetRowIcon(row, RowIcon::Running);
    const RunSummary before = summary;
    const bool rows = item.Kind == EntryKind::Rows;
    const int failures = item.Statements
                             ? Statements(*item.Statements, item.CommandText, entry, entries, item.ObjectName, rows)
                             : Statements(item.CommandText, entry, entries, item.ObjectName, rows);
    if (failures == 0 && summary.statements_not_run == before.statements_not_run) {
      view.SetRowIcon(row, item_warnings_ > 0 ? RowIcon::DoneWithWarnings : RowIcon::Done);
      ++summary.entries_done;
      if (item_warnings_ > 0) ++summary.entries_with_warnings;
    } else {
      view.SetRowIcon(row, RowIcon::Failed);
      summary.rows_not_done.push_back(row);
      if (summary.statements_failed > before.statements_failed ||
          summary.statements_cancelled > before.statements_cancelled) {
        ++summary.entries_failed;
      } else if (summary.statements_unknown > before.statements_unknown) {
        ++summary.entries_unknown;
      } else if (summary.statements_done == before.statements_done) {
        ++summary.entries_not_run;
      } else {
        ++summary.entries_failed;  // begun, and cut short
      }
    }
    state_.ErrorReport += state_.ItemErrorText;
  }

  // Makes the session strict for the run; false (with the report entry) when
  // the session's mode cannot be read or set.
  bool MakeStrict() {
    const std::string read = "SELECT @@SESSION.sql_mode";
    if (const Status read_mode = QueryOne(connection_, read, original_mode_); !read_mode.ok()) {
      return Refuse(read_mode);
    }
    strict_ = true;
    if (HasMode(original_mode_, "STRICT_ALL_TABLES")) return true;
    const std::string wanted = original_mode_.empty() ? "STRICT_ALL_TABLES" : original_mode_ + ",STRICT_ALL_TABLES";
    const std::string set = "SET SESSION sql_mode = " + db::SingleQuoted(wanted);
    if (const Status made = db::Run(connection_, set); !made.ok()) return Refuse(made);
    if (!QueryOne(connection_, read, strict_mode_).ok()) strict_mode_ = wanted;
    mode_changed_ = true;
    return true;
  }

  void GiveBackMode() {
    if (mode_changed_ && state_.Summary.halt != RunHalt::ConnectionLost) {
      db::Execute(connection_, "SET SESSION sql_mode = " + db::SingleQuoted(original_mode_));
    }
  }

  // What bulk mode may use: batches of a quarter of the destination's
  // max_allowed_packet, sent as arrays of parameter sets when the server runs
  // an array as one statement (MariaDB from 10.2.7; elsewhere the driver
  // would send the sets one by one) and the session is strict (a value the
  // array would store other than its literal fails instead, and the batch's
  // rows then go as text, alone). A session whose sql_mode reads '' as NULL
  // (EMPTY_STRING_IS_NULL) keeps the text, which it reads so.
  void ReadBulkSettings() {
    std::size_t packet = 0;
    std::string version, mode;
    if (db::Query(connection_, "SELECT @@max_allowed_packet, VERSION(), @@SESSION.sql_mode") &&
        db::NextRow(connection_)) {
      for (char c : db::ColumnText(connection_, 0)) {
        if (c < '0' || c > '9') break;
        packet = packet * 10 + static_cast<std::size_t>(c - '0');
      }
      version = db::ColumnText(connection_, 1);
      mode = db::ColumnText(connection_, 2);
    }
    db::FinishQuery(connection_);
    batch_bytes_ = BatchBytesFor(packet);
    arrays_ = strict_ && RunsArraysAsOneStatement(version) && !HasMode(mode, "EMPTY_STRING_IS_NULL");
  }

  bool Lock() {
    std::string database;
    if (const Status read = QueryOne(connection_, "SELECT DATABASE()", database); !read.ok()) return Refuse(read);
    lock_name_ = DestinationLockName(database);
    if (const Status locked = TakeDestinationLock(connection_, lock_name_); !locked.ok()) {
      lock_name_.clear();
      return Refuse(locked);
    }
    return true;
  }

  void Unlock() {
    if (!lock_name_.empty() && state_.Summary.halt != RunHalt::ConnectionLost) {
      ReleaseDestinationLock(connection_, lock_name_);
    }
  }

  // The one line for everything a halted run did not send.
  void ReportNotRun() {
    const RunSummary& summary = state_.Summary;
    if (summary.halt == RunHalt::None || summary.halt == RunHalt::Refused || summary.statements_not_run == 0) return;
    state_.ErrorReport += NotRunText(summary.statements_not_run, summary.halt, summary.signal);
    state_.ErrorReport += kEntryEnd;
  }

 private:
  enum class BatchOutcome { Done, Refused, Halted };

  // Whether the table a row statement writes to has an engine that takes a
  // failed statement back whole (InnoDB does, MyISAM keeps the rows before
  // the failing one): only then may a refused batch be sent again row by row.
  bool TakesStatementsBack(std::string_view statement) {
    const std::optional<RowInsert> insert = SplitRowInsert(statement);
    std::string database, table, answer;
    if (!insert || !HeadTable(insert->head, database, table)) return false;
    const std::string query =
        "SELECT e.TRANSACTIONS FROM information_schema.TABLES t JOIN information_schema.ENGINES e "
        "ON e.ENGINE = t.ENGINE WHERE t.TABLE_SCHEMA = " + db::SingleQuoted(database) +
        " AND t.TABLE_NAME = " + db::SingleQuoted(table);
    return QueryOne(connection_, query, answer).ok() && answer == "YES";
  }

  // One batch in a transaction of its own, as an array of parameter sets or
  // as one multi-row INSERT. Refused: the server refused it (or its
  // transaction) and nothing of it stays; Halted: the link died or an
  // interrupt cancelled it, reported (as the multi-row INSERT) and counted
  // for all its rows.
  BatchOutcome SendBatch(const std::vector<std::string_view>& batch) {
    const size_t rows = batch.size();
    if (!db::Execute(connection_, "START TRANSACTION")) {
      ClearMessages();
      return BatchOutcome::Refused;  // the rows go alone, and report any failure themselves
    }
    std::string statement;  // the multi-row INSERT, made when it is sent or named
    Status sent;
    // The array's fixed-width layout may take four times the batch's text.
    if (arrays_ && BatchParameters(batch, 4 * batch_bytes_, array_statement_, array_columns_)) {
      sent = db::RunRows(connection_, array_statement_, array_columns_, rows);
    } else {
      statement = BatchStatement(batch);
      sent = db::Run(connection_, statement);
    }
    auto named = [&]() -> const std::string& {
      if (statement.empty()) statement = BatchStatement(batch);
      return statement;
    };
    const bool committing = sent.ok();
    if (committing && !strict_) ReadWarnings(named());
    if (committing) sent = db::Run(connection_, "COMMIT");
    if (sent.ok()) return BatchOutcome::Done;
    const bool cancelled = options_.interrupt != nullptr && options_.interrupt->load() != 0 && WasCancelled(sent);
    if (sent.connection_lost() || cancelled) {
      // A link lost before the COMMIT was sent leaves the transaction to be
      // rolled back by the server: nothing of the batch is applied.
      Failed(named(), committing ? sent : sent.WithStatement(named()), rows, !committing);
      if (!sent.connection_lost()) db::Execute(connection_, "ROLLBACK");
      return BatchOutcome::Halted;
    }
    db::Execute(connection_, "ROLLBACK");
    ClearMessages();
    return BatchOutcome::Refused;
  }

  void CheckInterrupt() {
    if (Halted() || options_.interrupt == nullptr) return;
    if (const int signal = options_.interrupt->load(); signal != 0) {
      state_.Summary.halt = RunHalt::Interrupted;
      state_.Summary.signal = signal;
    }
  }

  // `failure` names the statement that failed.
  bool Refuse(const Status& failure) {
    state_.ErrorReport += FailureEntry(failure.statement(), failure.message() + " -- nothing was run");
    state_.Summary.halt = RunHalt::Refused;
    state_.Summary.refusal = failure.message();
    state_.Summary.failure = failure;
    return false;
  }

  // Sends one statement; `warnings_read` tells when its warnings were read
  // here already.
  Status Send(std::string_view piece, bool& warnings_read) {
    // A routine or trigger keeps the sql_mode it is created under: it gets the
    // session's own, not the run's strict one.
    if (mode_changed_ && StoresSessionMode(piece)) {
      std::string current;
      if (QueryOne(connection_, "SELECT @@SESSION.sql_mode", current).ok() && current == strict_mode_) {
        db::Execute(connection_, "SET SESSION sql_mode = " + db::SingleQuoted(original_mode_));
        const Status sent = db::Run(connection_, piece);
        // Its warnings before the next statement: the SET would show them as its own.
        if (sent.ok()) ReadWarnings(piece);
        warnings_read = sent.ok();
        db::Execute(connection_, "SET SESSION sql_mode = " + db::SingleQuoted(strict_mode_));
        return sent;
      }
    }
    return db::Run(connection_, piece);
  }

  // The server keeps a statement's messages until a statement that uses a
  // table: without this, a CREATE PROCEDURE or a SET after a failure or a
  // warning would show those messages as its own.
  void ClearMessages() {
    db::Query(connection_, "SELECT 1 FROM information_schema.ENGINES LIMIT 0");
    db::FinishQuery(connection_);
  }

  // `rows`: the rows a batch statement held, all counted alike;
  // `uncommitted`: it ran inside a transaction that was not committed.
  void Failed(std::string_view piece, const Status& failure, size_t rows = 1, bool uncommitted = false) {
    RunSummary& summary = state_.Summary;
    std::string details = failure.message();
    if (failure.connection_lost()) {
      summary.halt = RunHalt::ConnectionLost;
      if (NeverSent(failure)) {
        summary.statements_not_run += rows;
        details += " -- not applied: it could not be sent";
      } else if (uncommitted) {
        summary.statements_not_run += rows;
        details += " -- not applied: the connection was lost before the batch's transaction was committed";
      } else {
        summary.statements_unknown += rows;
        details += " -- outcome unknown: the connection was lost while the server ran it; it may have been applied";
      }
    } else if (options_.interrupt != nullptr && options_.interrupt->load() != 0 && WasCancelled(failure)) {
      summary.halt = RunHalt::Interrupted;
      summary.signal = options_.interrupt->load();
      summary.statements_cancelled += rows;
      details += " -- cancelled on the server after " + SignalName(summary.signal);
    } else {
      summary.statements_failed += rows;
      if (options_.on_error == OnError::Stop) summary.halt = RunHalt::StoppedOnError;
    }
    if (rows > 1) details += " (a batch of " + CountText(rows) + " rows)";
    state_.ItemErrorText += FailureEntry(piece, details);
    if (Halted()) {
      if (summary.failure.ok()) summary.failure = failure;
    } else {
      ClearMessages();
    }
    // The statement's failure stays the thread's last error for the caller.
    PutBack(failure);
  }

  // Warnings (not notes) the server gave for the statement that just
  // succeeded, reported beside it.
  void ReadWarnings(std::string_view piece) {
    if (!db::Query(connection_, "SHOW WARNINGS")) {
      db::FinishQuery(connection_);
      return;
    }
    std::string lines;
    size_t count = 0;
    bool any = false;
    while (db::NextRow(connection_)) {
      any = true;
      std::string level = db::ColumnText(connection_, 0);
      std::string code = db::ColumnText(connection_, 1);
      std::string message = db::ColumnText(connection_, 2);
      // A statement that succeeded has no errors: these are an earlier one's.
      if (level == "Note" || level == "Error") continue;
      if (!lines.empty()) lines += "\r\n";
      lines += level + " " + code + ": " + message;
      ++count;
    }
    db::FinishQuery(connection_);
    if (any) ClearMessages();
    if (count == 0) return;
    item_warnings_ += count;
    state_.Summary.warnings += count;
    const std::string entry = WarningEntry(piece, lines);
    state_.ItemErrorText += entry;
    state_.Summary.warning_report += entry;
  }

  db::DbConnection* connection_;
  ExecutionState& state_;
  const ExecutionOptions& options_;
  size_t item_warnings_ = 0;
  std::string original_mode_;
  std::string strict_mode_;
  bool mode_changed_ = false;
  bool strict_ = false;  // the run's session is strict for every table
  std::size_t batch_bytes_ = BatchBytesFor(0);
  bool arrays_ = false;  // batches go as arrays of parameter sets
  std::string array_statement_;
  std::vector<db::ParameterColumn> array_columns_;  // kept from batch to batch: its buffers are reused
  std::string lock_name_;
};

const ExecutionOptions& WindowOptions() {
  static const ExecutionOptions options;
  return options;
}

}  // namespace

int RunStatements(db::DbConnection* connection, std::string_view command_text, ExecutionState& state) {
  Run run(connection, state, WindowOptions());
  return run.Statements(command_text, 1, 1, {});
}

void RunScriptItem(int row, const ScriptItem& item, db::DbConnection* connection, ResultView& view,
                   ExecutionState& state) {
  Run run(connection, state, WindowOptions());
  run.Item(row, item, view, 1, 1);
}

void ExecuteJob(bool selection, db::DbConnection* destination, const ScriptList& scripts, ResultView& view,
                JobHost& host, ExecutionState& state, std::chrono::milliseconds pause) {
  ExecuteJob(selection, destination, scripts, view, host, state, WindowOptions(), pause);
}

void ExecuteJob(bool selection, db::DbConnection* destination, const ScriptList& scripts, ResultView& view,
                JobHost& host, ExecutionState& state, const ExecutionOptions& options,
                std::chrono::milliseconds pause) {
  host.PostWorkerEvent(WorkerEventType::ExecuteStarted);
  std::this_thread::sleep_for(pause);
  state.ErrorReport.clear();
  state.Summary = RunSummary{};
  // The job reports only failures of its own statements: without a
  // destination the opening statement fails with empty details, as on a
  // fresh worker thread.
  db::ClearLastError();

  // The rows this run is asked to run, in row order: every entry, or the
  // selected rows whatever order they were selected in; a row the view hides
  // is neither.
  std::vector<int> rows;
  if (selection) {
    const int count = view.RowCount();
    for (int r = 0; r < count && r < static_cast<int>(scripts.size()); ++r) {
      if (view.IsRowSelected(r) && !view.IsRowHidden(r)) rows.push_back(r);
    }
  } else {
    for (size_t i = 0; i < scripts.size(); ++i) {
      if (!view.IsRowHidden(static_cast<int>(i))) rows.push_back(static_cast<int>(i));
    }
  }
  state.Summary.entries = rows.size();

  Run run(destination, state, options);
  if (const Status off = db::Run(destination, ForeignKeyChecksOff); !off.ok()) {
    state.ErrorReport += kOpeningFailure;
    state.ErrorReport += off.message();
    state.ErrorReport += kEntryEnd;
    state.Summary.halt = RunHalt::Refused;
    state.Summary.refusal = "the foreign-key checks could not be switched off: " + off.message();
    state.Summary.failure = off;
  } else {
    if ((!options.lock_destination || run.Lock()) && (!options.strict_session || run.MakeStrict())) {
      if (options.batch_rows > 1) run.ReadBulkSettings();
      for (size_t k = 0; k < rows.size(); ++k) {
        const int r = rows[k];
        // The row that runs is the only selected one (all rows); a selection
        // is left as it is.
        if (!selection && !run.Halted()) view.SelectOnlyRow(r);
        run.Item(r, scripts[static_cast<size_t>(r)], view, k + 1, rows.size());
      }
      run.ReportNotRun();
      run.GiveBackMode();
    }
    run.Unlock();
    // Restores the connection's earlier setting; a failure here is not
    // reported.
    if (state.Summary.halt != RunHalt::ConnectionLost) db::Execute(destination, ForeignKeyChecksRestore);
  }
  if (state.Summary.halt == RunHalt::Refused) {
    state.Summary.entries_not_run = rows.size();
    state.Summary.rows_not_done = rows;
  }

  host.SetCompareMode(true);
  host.PostWorkerEvent(WorkerEventType::ExecuteFinished);
}

}  // namespace qm
