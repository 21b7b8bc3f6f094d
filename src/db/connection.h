// The connection layer: one ODBC connection with one query statement, and the
// operations every other part of the engine uses to talk to a server. Nothing
// outside src/db calls ODBC.
//
// Threads: a DbConnection is used by one thread at a time (the main thread, or
// the job that owns it while it runs). The last error text is per thread.
//
// Failure: operations return false, 0 or the empty text; the calling thread's
// LastErrorText() then holds the driver's message (diagnostic record 1 of the
// handle that failed). A "none" side is a null DbConnection*: every free
// operation below accepts it, does nothing and reports failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::db {

// What the driver tells about one failed call, beyond the message text.
struct OdbcError {
  std::string call;       // "SQLExecDirect", "SQLDriverConnect", ...
  std::string sqlstate;   // "42000"
  int native = 0;         // 1064
  std::string message;    // SQL_DIAG_MESSAGE_TEXT of record 1
  bool connection_lost = false;
};

// One column of an open result, as SQLDescribeCol reports it.
struct ResultColumn {
  std::string name;
  int sql_type = 0;  // SQL_VARCHAR, SQL_LONGVARBINARY, ...
  bool IsBinary() const;  // BINARY, VARBINARY, LONGVARBINARY (BLOBs, BIT)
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
  // error text alone).
  const std::string& RowsErrorText() const { return rows_error_; }
  // Moves to the next result of a request that answered with several. False
  // at the end of the results and on any error; RowsFailed() and
  // RowsErrorText() then tell an error apart from the end, as after NextRow.
  bool NextResult();
  int ColumnCount();
  // Reads column `index` (from 0) of the current row whole, in 4096-byte pieces.
  // SQL NULL reads as the empty text. Read each column at most once, in
  // increasing index order.
  std::string ColumnText(int index);
  // The same read, but NULL is reported as nullopt.
  std::optional<std::string> ColumnValue(int index);
  // Names and SQL types of the open result's columns.
  std::vector<ResultColumn> DescribeColumns();
  void FinishQuery();

  // Prepares and executes one statement on a statement handle of its own, so an
  // open result of the query statement survives. Statements travel with their
  // length; one holding a 0x00 byte is refused unsent (the driver would cut it
  // there), so values holding 0x00 must be written as hexadecimal literals.
  bool Execute(std::string_view sql);

  // Asks the driver whether the link to the server is gone.
  bool IsDead();

  // A short description of where this connection goes ("127.0.0.1:3306",
  // "localhost via /run/mysqld/mysqld.sock", or the DSN name), never a user or
  // password. Filled at connect time.
  const std::string& ServerDescription() const { return server_description_; }

 private:
  friend std::unique_ptr<DbConnection> OpenConnectionString(std::string_view);
  DbConnection() = default;
  bool ResetQueryStatement();

  void* dbc_ = nullptr;   // SQLHDBC
  void* stmt_ = nullptr;  // SQLHSTMT of the query statement
  bool rows_failed_ = false;
  std::string rows_error_;
  std::string server_description_;
};

// Sets up the process's ODBC environment (ODBC 3 behaviour). Called once at
// start-up; safe to call again. Returns false when the environment cannot be
// created (every open then yields none).
bool SelectOdbc();

// Connects with a DSN-less or DSN connection string, without prompting. The
// session is then made to carry utf8mb4 and a sql_mode the program's parser and
// literals are written for (see the README). Returns null on failure and
// records the driver's message.
std::unique_ptr<DbConnection> OpenConnectionString(std::string_view connection_string);

// A chooser asks someone (a dialog, the command line, a test) which data
// source to use and connects through OpenConnectionString, as often as it
// likes; it yields the open connection, or null when the user gives up.
using ConnectionChooser = std::function<std::unique_ptr<DbConnection>()>;
std::unique_ptr<DbConnection> OpenWithDialog(const ConnectionChooser& chooser);

// The ten operations on a side that may be none.
bool IsOpen(const DbConnection* connection);
void Close(std::unique_ptr<DbConnection>& connection);  // and sets it to none
bool Query(DbConnection* connection, std::string_view sql);
bool NextRow(DbConnection* connection);
// True when the last NextRow of the open result ended in an error, not at the
// end of the rows.
bool RowsFailed(const DbConnection* connection);
// After the last NextRow: false, with the fetch error made the thread's last
// error, when the rows ended in an error; true otherwise.
bool RowsComplete(const DbConnection* connection);
int ColumnCount(DbConnection* connection);
std::string ColumnText(DbConnection* connection, int index);
std::optional<std::string> ColumnValue(DbConnection* connection, int index);
void FinishQuery(DbConnection* connection);
bool Execute(DbConnection* connection, std::string_view sql);
const std::string& LastErrorText();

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


}  // namespace qm::db
