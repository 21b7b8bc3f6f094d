// The connection layer: one ODBC connection with one query statement, and the
// operations every other part of the engine uses to talk to a server. Nothing
// outside src/db calls ODBC.
//
// Threads: a DbConnection is used by one thread at a time (the main thread, or
// the job that owns it while it runs). The last error text is per thread.
//
// Failure: operations return false, 0 or the empty text; the calling thread's
// LastFailure() then holds the failure as a Status (the call, SQLSTATE, native
// code and the driver's message: every diagnostic record of the handle that
// failed), and LastErrorText() its message. Reading rows and columns reports a
// failure through RowsFailed() / RowsComplete() / RowsFailure() instead, with
// the same parts. The flag forms (IsOpen, Query, Execute, LastErrorText) stay
// for the window and for the operations named by those names; a reader that
// reports to the user forwards LastFailure() (ReadFailure, Run). A "none" side is a
// null DbConnection*: every free operation below accepts it, does nothing and
// reports failure.
//
// Every ODBC call goes through one checked function in connection.cpp, which
// traces each call on stderr when QUILLMERE_ODBC_TRACE is set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/status.h"

namespace qm::db {

// What the driver tells about one failed call, beyond the message text.
struct OdbcError {
  std::string call;       // "SQLExecDirect", "SQLDriverConnect", ...
  std::string sqlstate;   // "42000"
  int native = 0;         // 1064
  std::string message;    // the message of every diagnostic record, "; " between them
  bool connection_lost = false;
};

// One ODBC statement handle, owned: the destructor frees it. Move-only; a
// moved-from or default handle holds nothing.
class StatementHandle {
 public:
  StatementHandle() = default;
  explicit StatementHandle(void* handle) noexcept : handle_(handle) {}
  StatementHandle(StatementHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  StatementHandle& operator=(StatementHandle&& other) noexcept;
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;
  ~StatementHandle() { reset(); }

  void* get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }
  void reset() noexcept;  // frees the handle now

 private:
  void* handle_ = nullptr;  // SQLHSTMT
};

// The values of one parameter across an array of parameter sets: set r's
// value is the lengths[r] bytes at values[r * width], or NULL when lengths[r]
// is -1. A text value travels in the session's character set, as a quoted
// literal's characters would; a binary one as its bytes, as an X'..' literal's.
struct ParameterColumn {
  bool binary = false;
  std::size_t width = 0;
  std::string values;                // sets * width bytes
  std::vector<std::int64_t> lengths;  // one per set
};

// One column of an open result, as SQLDescribeCol reports it.
struct ResultColumn {
  std::string name;
  int sql_type = 0;  // SQL_VARCHAR, SQL_LONGVARBINARY, ...
  bool IsBinary() const;  // BINARY, VARBINARY, LONGVARBINARY (BLOBs, BIT)
};

// How long a session waits for the server, in seconds; 0 waits as long as it
// takes. They are the driver's CONN_TIMEOUT (the TCP connect and the server's
// greeting), READ_TIMEOUT (each wait for an answer: a statement the server
// runs longer than this fails, so a session that runs long statements keeps it
// at 0) and WRITE_TIMEOUT (each wait to send), and replace any of those keys
// the connection string or its data source holds. `lock_wait_timeout`, when
// not 0, is the session's lock_wait_timeout and innodb_lock_wait_timeout: a
// statement waiting that long for a metadata or row lock fails with the
// server's lock-wait error instead of waiting for the server's default (a
// day for metadata locks). The driver ignores SQL_ATTR_LOGIN_TIMEOUT and
// SQL_ATTR_CONNECTION_TIMEOUT, so they are not used.
struct ConnectOptions {
  int connect_timeout = 20;
  int read_timeout = 0;
  int write_timeout = 0;
  int lock_wait_timeout = 0;
};

class DbConnection {
 public:
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;
  ~DbConnection();

  bool IsOpen() const;
  void Close();

  // Runs a statement on the query statement (freed and allocated afresh first,
  // so any earlier result is discarded). Rows are then read forward, once.
  bool Query(std::string_view sql);
  // False at the end of the rows and on any error; RowsFailed() tells the two
  // apart (an error mid-result must not pass for the end of the rows).
  bool NextRow();
  bool RowsFailed() const { return rows_failed_; }
  // The driver's message for a failed fetch (NextRow leaves the thread's last
  // error text alone), and its whole record (call, SQLSTATE, native code).
  const std::string& RowsErrorText() const { return rows_error_; }
  const OdbcError& RowsError() const { return rows_error_record_; }
  int ColumnCount();
  // Reads column `index` (from 0) of the current row whole, in 4096-byte pieces.
  // SQL NULL reads as the empty text. Read each column at most once, in
  // increasing index order. A piece the driver fails to hand over fails the
  // read: the value is then the empty text, the rows end (NextRow answers
  // false) and RowsFailed() tells it; never a value cut short.
  std::string ColumnText(int index);
  // The same read, but NULL is reported as nullopt.
  std::optional<std::string> ColumnValue(int index);
  // Names and SQL types of the open result's columns (a failure to describe
  // them fails the rows, as above).
  std::vector<ResultColumn> DescribeColumns();
  // Moves to the next result of a request of several statements. False at the
  // end of the results and on an error; RowsFailed() tells the two apart, and
  // RowsComplete() makes the error the thread's last.
  bool NextResult();
  void FinishQuery();

  // Prepares and executes one statement on a statement handle of its own, so an
  // open result of the query statement survives. Statements travel with their
  // length; one holding a 0x00 byte is refused unsent (the driver would cut it
  // there), so values holding 0x00 must be written as hexadecimal literals.
  bool Execute(std::string_view sql);

  // Runs `sql`, a statement with one '?' marker per column, for every one of
  // the `sets` parameter sets of `columns` in a single request: the statement
  // is prepared on the server (and kept for the next call with the same text)
  // and the driver sends the whole array at once, which a MariaDB server runs
  // as one statement (its bulk execution). The server refusing any set fails
  // the whole; so does a driver that reports a set as not run.
  bool ExecuteRows(std::string_view sql, const std::vector<ParameterColumn>& columns, std::size_t sets);

  // Asks the driver whether the link to the server is gone.
  bool IsDead();

  // A short description of where this connection goes ("127.0.0.1:3306",
  // "localhost via /run/mysqld/mysqld.sock", or the DSN name), never a user or
  // password. Filled at connect time.
  const std::string& ServerDescription() const { return server_description_; }

  // The server's id of this session (CONNECTION_ID()), read at connect time.
  std::uint64_t SessionId() const { return session_id_; }

 private:
  friend std::unique_ptr<DbConnection> OpenConnectionString(std::string_view, const ConnectOptions&);
  DbConnection() = default;
  // Names the read (or write) timeout in the last error when the link was
  // lost after waiting that long since `started_ms`.
  void NoteTimeout(std::int64_t started_ms);
  bool ResetQueryStatement();
  // Prepares `sql` on `statement` (an SQLHSTMT); on failure the last error
  // names the driver's diagnostic (and a timeout where one ran out).
  bool Prepare(void* statement, std::string_view sql);
  void FailRows(const char* call, int rc);

  void* dbc_ = nullptr;   // SQLHDBC
  StatementHandle stmt_;  // the query statement
  StatementHandle rows_stmt_;  // the statement ExecuteRows prepared last, for rows_sql_
  std::string rows_sql_;
  bool rows_failed_ = false;
  std::string rows_error_;
  OdbcError rows_error_record_;
  std::string server_description_;
  std::uint64_t session_id_ = 0;
  ConnectOptions options_;
};

// Sets up the process's ODBC environment (ODBC 3 behaviour). Called once at
// start-up; safe to call again. Returns false when the environment cannot be
// created (every open then yields none).
bool SelectOdbc();

// Connects with a DSN-less or DSN connection string, without prompting. The
// session is then made to carry utf8mb4 and a sql_mode the program's parser and
// literals are written for (see the README), with the timeouts of `options`.
// Returns null on failure and records the driver's message; a server that did
// not answer within the connect timeout is named so in the message.
std::unique_ptr<DbConnection> OpenConnectionString(std::string_view connection_string,
                                                   const ConnectOptions& options = {});

// A chooser asks someone (a dialog, the command line, a test) which data
// source to use and connects through OpenConnectionString, as often as it
// likes; it yields the open connection, or null when the user gives up.
using ConnectionChooser = std::function<std::unique_ptr<DbConnection>()>;
std::unique_ptr<DbConnection> OpenWithDialog(const ConnectionChooser& chooser);

// The operations on a side that may be none.
bool IsOpen(const DbConnection* connection);
void Close(std::unique_ptr<DbConnection>& connection);  // and sets it to none
bool Query(DbConnection* connection, std::string_view sql);
bool NextRow(DbConnection* connection);
// True when the last NextRow of the open result ended in an error, not at the
// end of the rows.
bool RowsFailed(const DbConnection* connection);
// After the last NextRow: false, with the fetch error (its whole record) made
// the thread's last error, when the rows ended in an error; true otherwise.
bool RowsComplete(const DbConnection* connection);
// The failure the open result's rows ended in, with its SQLSTATE and native
// code; ok when they did not end in one. Leaves the thread's last error alone.
Status RowsFailure(const DbConnection* connection);
int ColumnCount(DbConnection* connection);
std::string ColumnText(DbConnection* connection, int index);
std::optional<std::string> ColumnValue(DbConnection* connection, int index);
void FinishQuery(DbConnection* connection);
bool NextResult(DbConnection* connection);
bool Execute(DbConnection* connection, std::string_view sql);
// Execute as a Status: ok, or the failure with `sql` as its statement. On a
// none side the message is the thread's last error text, left as it was.
Status Run(DbConnection* connection, std::string_view sql);
// ExecuteRows as a Status, the same way.
Status RunRows(DbConnection* connection, std::string_view sql, const std::vector<ParameterColumn>& columns,
               std::size_t sets);
const std::string& LastErrorText();
// The calling thread's last failure as a Status (ok when there is none).
Status LastFailure();

// The full record of the calling thread's last failure (empty when none).
const OdbcError& LastError();
void ClearLastError();
// Puts back an error saved earlier (a reader that goes on after a failure
// reports the failure, not the later successes).
void RestoreLastError(const OdbcError& error, const std::string& text);

// A data source the driver manager knows (SQLDataSources).
struct DataSourceInfo {
  std::string name;
  std::string driver;  // the description column: the Driver= value
  bool system = false;
};
std::vector<DataSourceInfo> ListDataSources();

// Fault injection for tests, through the checked call: the `nth` (from 1)
// next call of `call` ("SQLGetData", "SQLGetData(next piece)" for the pieces
// after a value's first, "SQLAllocHandle(STMT)", ...) made by any thread is
// not made and answers SQL_ERROR, with no diagnostic record. Calling it again
// replaces the earlier one; nth 0 turns it off. Set it while no other thread
// makes ODBC calls.
void InjectCallFailureForTest(std::string_view call, int nth);

}  // namespace qm::db
