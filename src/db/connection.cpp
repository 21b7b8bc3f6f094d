#include "db/connection.h"
#include "db/connection_string.h"

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>

namespace qm::db {
namespace {

thread_local std::string last_error_text;
thread_local OdbcError last_error;

// A call the tests make fail (InjectCallFailureForTest), on whichever thread
// makes it: a comparison reads on threads of its own.
std::string injected_call;  // set while the countdown is 0
std::atomic<int> injected_countdown{0};
thread_local bool injected_failure_made = false;  // its diagnostics are not the driver's

SQLHENV environment = SQL_NULL_HENV;
std::once_flag environment_once;
bool environment_ok = false;

bool Tracing() {
  static const bool on = [] {
    const char* v = std::getenv("QUILLMERE_ODBC_TRACE");
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
  }();
  return on;
}

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// True when a wait that began at `started_ms` and ended in a failure lasted
// the whole of `limit_seconds`, so the timeout, not the server, ended it (the
// driver's message says only that the link was lost).
bool WaitedTheWholeTimeout(std::int64_t started_ms, int limit_seconds) {
  return limit_seconds > 0 && NowMs() - started_ms >= limit_seconds * 1000LL - 250;
}

// The one place every ODBC call is made: `call` names it in the trace and for
// fault injection, `detail` (a statement, never a connection string) is traced
// with it. Returns the call's return code; success is SQL_SUCCESS or
// SQL_SUCCESS_WITH_INFO, SQL_NO_DATA means the end of something, anything else
// is a failure to be recorded with RecordError.
template <typename Odbc>
SQLRETURN Call(const char* call, std::string_view detail, Odbc&& odbc) noexcept {
  SQLRETURN rc;
  if (injected_countdown.load() > 0 && injected_call == call && injected_countdown.fetch_sub(1) == 1) {
    rc = SQL_ERROR;
    injected_failure_made = true;
  } else {
    rc = odbc();
  }
  if (Tracing()) {
    std::string_view shown = detail.substr(0, 300);
    std::fprintf(stderr, "[odbc] %s rc=%d ", call, static_cast<int>(rc));
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    std::fputc('\n', stderr);
  }
  return rc;
}

template <typename Odbc>
SQLRETURN Call(const char* call, Odbc&& odbc) noexcept {
  return Call(call, std::string_view(), std::forward<Odbc>(odbc));
}

bool IsLostConnectionError(const std::string& sqlstate, int native) {
  return sqlstate == "08S01" || sqlstate == "08003" || native == 2006 || native == 2013 || native == 5014;
}

bool ConnectionDead(SQLHDBC dbc) {
  SQLUINTEGER dead = SQL_CD_FALSE;
  SQLRETURN rc = Call("SQLGetConnectAttr", [&] {
    return SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
  });
  return Succeeded(rc) && dead == SQL_CD_TRUE;
}

// Records the failure of `call` (return code `rc`) on a handle as the thread's
// last error: the SQLSTATE and native code of record 1 and the messages of
// every record. A failure without any record still names its call and code.
void RecordError(SQLSMALLINT handle_type, SQLHANDLE handle, const char* call, SQLRETURN rc,
                 SQLHDBC dbc = SQL_NULL_HDBC) {
  last_error = OdbcError{};
  last_error.call = call;
  last_error_text.clear();

  // The records of a failure made by a test belong to earlier calls.
  if (injected_failure_made) handle = SQL_NULL_HANDLE;
  injected_failure_made = false;
  for (SQLSMALLINT record = 1; handle != SQL_NULL_HANDLE; ++record) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR message[8192];
    message[0] = '\0';
    SQLSMALLINT length = 0;
    SQLRETURN diag = Call("SQLGetDiagRec", [&] {
      return SQLGetDiagRec(handle_type, handle, record, state, &native, message, sizeof message, &length);
    });
    if (!Succeeded(diag)) break;
    size_t n = std::min<size_t>(length < 0 ? 0 : static_cast<size_t>(length), sizeof message - 1);
    std::string text(reinterpret_cast<char*>(message), strnlen(reinterpret_cast<char*>(message), n));
    if (record == 1) {
      last_error.sqlstate = reinterpret_cast<char*>(state);
      last_error.native = static_cast<int>(native);
      last_error.message = std::move(text);
    } else if (!text.empty() && text != last_error.message) {
      if (!last_error.message.empty()) last_error.message += "; ";
      last_error.message += text;
    }
  }
  if (last_error.message.empty()) {
    last_error.message = std::string(call) + " failed (return code " + std::to_string(static_cast<int>(rc)) +
                         ") and the driver gave no diagnostic";
  }

  bool lost = IsLostConnectionError(last_error.sqlstate, last_error.native);
  if (!lost && dbc != SQL_NULL_HDBC) lost = ConnectionDead(dbc);
  last_error.connection_lost = lost;
  last_error_text = last_error.message;
  if (lost) last_error_text += " (the connection to the server was lost)";
  if (Tracing()) {
    std::fprintf(stderr, "[odbc] %s failed: %s %d %s\n", call, last_error.sqlstate.c_str(), last_error.native,
                 last_error_text.c_str());
  }
}

// Allocates a statement handle on `dbc`; on failure the thread's last error
// names the cause and the handle is empty.
StatementHandle AllocateStatement(SQLHDBC dbc) {
  SQLHSTMT s = SQL_NULL_HSTMT;
  SQLRETURN rc = Call("SQLAllocHandle(STMT)", [&] { return SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s); });
  if (!Succeeded(rc)) {
    RecordError(SQL_HANDLE_DBC, dbc, "SQLAllocHandle(STMT)", rc, dbc);
    return StatementHandle();
  }
  return StatementHandle(s);
}

// Reads one value whole as character data in pieces of 4096 bytes. The driver
// hands binary columns over as their raw bytes; lengths come from the length
// indicator, never from a terminating zero, so 0x00 bytes survive. A failed
// piece fails the whole value (*failed, with the return code in *failed_rc):
// what was read so far is never passed off as the value.
std::optional<std::string> ReadValue(SQLHSTMT stmt, int index, bool* failed, SQLRETURN* failed_rc) {
  constexpr SQLLEN kBuffer = 4097;
  char buffer[kBuffer];
  std::string value;
  bool first = true;
  while (true) {
    SQLLEN indicator = 0;
    // Named apart in the trace: the pieces after a value's first.
    SQLRETURN rc = Call(first ? "SQLGetData" : "SQLGetData(next piece)", [&] {
      return SQLGetData(stmt, static_cast<SQLUSMALLINT>(index + 1), SQL_C_CHAR, buffer, kBuffer, &indicator);
    });
    if (rc == SQL_NO_DATA) return value;  // every piece has been read
    if (!Succeeded(rc)) {
      *failed = true;
      *failed_rc = rc;
      return std::string();
    }
    if (indicator == SQL_NULL_DATA) return first ? std::nullopt : std::optional<std::string>(value);
    first = false;
    if (rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator >= kBuffer - 1)) {
      value.append(buffer, kBuffer - 1);  // a full piece; more follows
      continue;
    }
    if (indicator > 0) value.append(buffer, static_cast<size_t>(std::min<SQLLEN>(indicator, kBuffer - 1)));
    if (rc == SQL_SUCCESS) return value;
  }
}

std::string ReadQuerySingle(DbConnection& c, std::string_view sql) {
  std::string v;
  if (c.Query(sql) && c.NextRow()) v = c.ColumnText(0);
  c.FinishQuery();
  return v;
}

// The modes that change how SHOW CREATE prints definitions or how literals are
// read; the program's sessions run without them so its parser and its
// statements always meet the form they are written for.
bool IsModeToDrop(const std::string& mode) {
  static const char* const drop[] = {"ANSI_QUOTES", "NO_BACKSLASH_ESCAPES", "NO_FIELD_OPTIONS", "NO_KEY_OPTIONS",
                                     "NO_TABLE_OPTIONS", "ANSI", "ORACLE", "MSSQL", "DB2", "MAXDB", "POSTGRESQL",
                                     "MYSQL323", "MYSQL40"};
  for (const char* d : drop) {
    if (mode == d) return true;
  }
  return false;
}

std::string SessionSqlMode(const std::string& server_mode) {
  std::string result;
  bool has_no_auto_value = false;
  size_t start = 0;
  while (start <= server_mode.size()) {
    size_t comma = server_mode.find(',', start);
    if (comma == std::string::npos) comma = server_mode.size();
    std::string mode = server_mode.substr(start, comma - start);
    start = comma + 1;
    if (mode.empty() || IsModeToDrop(mode)) continue;
    if (mode == "NO_AUTO_VALUE_ON_ZERO") has_no_auto_value = true;
    if (!result.empty()) result += ',';
    result += mode;
  }
  // Rows copied with an auto-increment value of 0 must keep it.
  if (!has_no_auto_value) {
    if (!result.empty()) result += ',';
    result += "NO_AUTO_VALUE_ON_ZERO";
  }
  return result;
}


// The driver cuts a statement at its first 0x00 byte even when its length is
// given, and what is left can still be a valid, different statement ("DELETE
// FROM t\0 WHERE ..."). Such a statement is refused instead; values holding
// 0x00 travel as hexadecimal literals.
bool RefuseZeroByte(std::string_view sql, const char* call) {
  if (sql.find('\0') == std::string_view::npos) return false;
  last_error = OdbcError{};
  last_error.call = call;
  last_error.message = "the statement holds a 0x00 byte, which the ODBC driver cannot send; it was not sent";
  last_error_text = last_error.message;
  return true;
}

// A statement asked of a closed connection fails, naming that.
bool RefuseClosed(const void* dbc) {
  if (dbc != nullptr) return false;
  last_error = OdbcError{};
  last_error.call = "SQLAllocHandle(STMT)";
  last_error.message = "the connection is closed";
  last_error_text = last_error.message;
  return true;
}

// The driver's OPTION flag that passes a statement to the server as it is. Left
// off, the driver parses a statement holding ";" itself and blanks the
// comments of a compound trigger body on the way, so a copied trigger would
// never compare equal to its source. Each piece the program sends is one
// statement, so nothing else changes.
constexpr unsigned long long kMultiStatementsOption = 67108864ULL;

unsigned long long ParseOption(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  return end != nullptr && *end == '\0' ? v : 0;
}

// The driver's keys for the timeouts of ConnectOptions: the options' values
// replace whatever the string (or, by taking precedence, its DSN) says.
std::string WithTimeouts(std::string text, const ConnectOptions& options) {
  text = WithValue(text, "CONN_TIMEOUT", std::to_string(std::max(options.connect_timeout, 0)));
  text = WithValue(text, "READ_TIMEOUT", std::to_string(std::max(options.read_timeout, 0)));
  return WithValue(text, "WRITE_TIMEOUT", std::to_string(std::max(options.write_timeout, 0)));
}

// The OPTION the connection would get: the string's own, else the DSN's.
unsigned long long ConfiguredOption(std::string_view connection_string) {
  std::string own = ConnectionStringValue(connection_string, "OPTION");
  if (!own.empty()) return ParseOption(own);
  std::string dsn = ConnectionStringValue(connection_string, "DSN");
  if (dsn.empty()) return 0;
  char value[64] = {0};
  for (const char* key : {"OPTION", "Option"}) {
    if (value[0] != '\0') break;
    Call("SQLGetPrivateProfileString", [&] {
      return SQLGetPrivateProfileString(dsn.c_str(), key, "", value, sizeof value, "odbc.ini") >= 0
                 ? SQLRETURN(SQL_SUCCESS)
                 : SQLRETURN(SQL_ERROR);
    });
  }
  return ParseOption(value);
}

}  // namespace

StatementHandle& StatementHandle::operator=(StatementHandle&& other) noexcept {
  if (this != &other) {
    reset();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

void StatementHandle::reset() noexcept {
  if (handle_ == nullptr) return;
  SQLHSTMT s = static_cast<SQLHSTMT>(handle_);
  handle_ = nullptr;
  Call("SQLFreeHandle(STMT)", [&] { return SQLFreeHandle(SQL_HANDLE_STMT, s); });
}

bool ResultColumn::IsBinary() const {
  return sql_type == SQL_BINARY || sql_type == SQL_VARBINARY || sql_type == SQL_LONGVARBINARY;
}

bool SelectOdbc() {
  // The failure, kept for every later call (the environment is made once).
  static OdbcError environment_error;
  static std::string environment_error_text;
  std::call_once(environment_once, [] {
    SQLRETURN rc =
        Call("SQLAllocHandle(ENV)", [] { return SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment); });
    if (!Succeeded(rc)) {
      environment = SQL_NULL_HENV;
      RecordError(SQL_HANDLE_ENV, SQL_NULL_HANDLE, "SQLAllocHandle(ENV)", rc);
    } else {
      rc = Call("SQLSetEnvAttr", [] {
        return SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
      });
      if (Succeeded(rc)) {
        environment_ok = true;
        return;
      }
      RecordError(SQL_HANDLE_ENV, environment, "SQLSetEnvAttr", rc);
      Call("SQLFreeHandle(ENV)", [] { return SQLFreeHandle(SQL_HANDLE_ENV, environment); });
      environment = SQL_NULL_HENV;
    }
    environment_error = last_error;
    environment_error_text = last_error_text;
  });
  if (!environment_ok) RestoreLastError(environment_error, environment_error_text);
  return environment_ok;
}

DbConnection::~DbConnection() { Close(); }

bool DbConnection::IsOpen() const { return dbc_ != nullptr; }

void DbConnection::Close() {
  stmt_.reset();
  rows_stmt_.reset();
  rows_sql_.clear();
  if (dbc_ != nullptr) {
    SQLHDBC dbc = static_cast<SQLHDBC>(dbc_);
    dbc_ = nullptr;
    Call("SQLDisconnect", [&] { return SQLDisconnect(dbc); });
    Call("SQLFreeHandle(DBC)", [&] { return SQLFreeHandle(SQL_HANDLE_DBC, dbc); });
  }
}

// Frees the query statement and allocates it afresh. On failure the thread's
// last error names the cause.
bool DbConnection::ResetQueryStatement() {
  stmt_.reset();
  rows_failed_ = false;
  rows_error_.clear();
  rows_error_record_ = OdbcError{};
  if (RefuseClosed(dbc_)) return false;
  stmt_ = AllocateStatement(static_cast<SQLHDBC>(dbc_));
  return static_cast<bool>(stmt_);
}

// Ends the rows of the open result in the failure of `call` (return code
// `rc`); the thread's last error stays as it was (RowsComplete makes this one
// the last).
void DbConnection::FailRows(const char* call, int rc) {
  if (rows_failed_) return;
  OdbcError saved = last_error;
  std::string saved_text = last_error_text;
  RecordError(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(stmt_.get()), call, static_cast<SQLRETURN>(rc),
              static_cast<SQLHDBC>(dbc_));
  rows_failed_ = true;
  rows_error_ = last_error_text;
  rows_error_record_ = last_error;
  RestoreLastError(saved, saved_text);
}

bool DbConnection::Query(std::string_view sql) {
  ClearLastError();
  if (RefuseZeroByte(sql, "SQLExecDirect")) {
    OdbcError refused = last_error;
    std::string text = last_error_text;
    ResetQueryStatement();
    RestoreLastError(refused, text);
    return false;
  }
  if (!ResetQueryStatement()) return false;
  SQLHSTMT s = static_cast<SQLHSTMT>(stmt_.get());
  const std::int64_t started = NowMs();
  SQLRETURN rc = Call("SQLExecDirect", sql, [&] {
    return SQLExecDirect(s, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data())),
                         static_cast<SQLINTEGER>(sql.size()));
  });
  if (!Succeeded(rc)) {
    RecordError(SQL_HANDLE_STMT, s, "SQLExecDirect", rc, static_cast<SQLHDBC>(dbc_));
    NoteTimeout(started);
    return false;
  }
  return true;
}

void DbConnection::NoteTimeout(std::int64_t started_ms) {
  if (!last_error.connection_lost) return;
  // A send that timed out fails as 5014 ("Write error: Connection timed
  // out") or, through SQLPrepare, 2006 ("Server has gone away"); a wait for
  // an answer as 2013 ("Lost connection to server during query").
  bool sending = last_error.native == 5014 || last_error.native == 2006;
  if (options_.read_timeout <= 0) sending = true;
  if (options_.write_timeout <= 0) sending = false;
  const int limit = sending ? options_.write_timeout : options_.read_timeout;
  if (!WaitedTheWholeTimeout(started_ms, limit)) return;
  last_error_text = last_error.message + (sending ? " (the server did not take the statement within the write timeout of "
                                                  : " (the server did not answer within the read timeout of ") +
                    std::to_string(limit) + " s; the connection to the server was lost)";
}

bool DbConnection::NextRow() {
  if (!stmt_ || rows_failed_) return false;
  SQLHSTMT s = static_cast<SQLHSTMT>(stmt_.get());
  SQLRETURN rc = Call("SQLFetch", [&] { return SQLFetch(s); });
  if (Succeeded(rc)) return true;
  if (rc != SQL_NO_DATA) FailRows("SQLFetch", rc);
  return false;
}

int DbConnection::ColumnCount() {
  if (!stmt_) return 0;
  SQLSMALLINT n = 0;
  SQLHSTMT s = static_cast<SQLHSTMT>(stmt_.get());
  SQLRETURN rc = Call("SQLNumResultCols", [&] { return SQLNumResultCols(s, &n); });
  if (!Succeeded(rc)) {
    FailRows("SQLNumResultCols", rc);
    return 0;
  }
  return n;
}

std::string DbConnection::ColumnText(int index) { return ColumnValue(index).value_or(std::string()); }

std::optional<std::string> DbConnection::ColumnValue(int index) {
  if (!stmt_ || index < 0 || rows_failed_) return std::string();
  bool failed = false;
  SQLRETURN rc = SQL_SUCCESS;
  std::optional<std::string> value = ReadValue(static_cast<SQLHSTMT>(stmt_.get()), index, &failed, &rc);
  if (failed) {
    FailRows("SQLGetData", rc);
    return std::string();
  }
  return value;
}

std::vector<ResultColumn> DbConnection::DescribeColumns() {
  std::vector<ResultColumn> columns;
  int n = ColumnCount();
  SQLHSTMT s = static_cast<SQLHSTMT>(stmt_.get());
  for (int i = 0; i < n; ++i) {
    SQLCHAR name[512];
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ResultColumn c;
    SQLRETURN rc = Call("SQLDescribeCol", [&] {
      return SQLDescribeCol(s, static_cast<SQLUSMALLINT>(i + 1), name, sizeof name, &name_length, &type, &size,
                            &digits, &nullable);
    });
    if (!Succeeded(rc)) {
      FailRows("SQLDescribeCol", rc);
    } else {
      c.name.assign(reinterpret_cast<char*>(name),
                    std::min<size_t>(name_length < 0 ? 0 : static_cast<size_t>(name_length), sizeof name - 1));
      c.sql_type = type;
    }
    columns.push_back(std::move(c));
  }
  return columns;
}

bool DbConnection::NextResult() {
  if (!stmt_) return false;
  SQLHSTMT s = static_cast<SQLHSTMT>(stmt_.get());
  SQLRETURN rc = Call("SQLMoreResults", [&] { return SQLMoreResults(s); });
  if (Succeeded(rc)) {
    rows_failed_ = false;
    rows_error_.clear();
    rows_error_record_ = OdbcError{};
    return true;
  }
  if (rc != SQL_NO_DATA) {
    rows_failed_ = false;  // a new failure, not one of the rows before
    FailRows("SQLMoreResults", rc);
  }
  return false;
}

void DbConnection::FinishQuery() {
  if (dbc_ != nullptr) ResetQueryStatement();
}

bool DbConnection::Prepare(void* statement, std::string_view sql) {
  SQLHSTMT s = static_cast<SQLHSTMT>(statement);
  const std::int64_t started = NowMs();
  SQLRETURN rc = Call("SQLPrepare", sql, [&] {
    return SQLPrepare(s, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data())),
                      static_cast<SQLINTEGER>(sql.size()));
  });
  if (Succeeded(rc)) return true;
  RecordError(SQL_HANDLE_STMT, s, "SQLPrepare", rc, static_cast<SQLHDBC>(dbc_));
  NoteTimeout(started);
  return false;
}

bool DbConnection::Execute(std::string_view sql) {
  ClearLastError();
  if (RefuseZeroByte(sql, "SQLPrepare")) return false;
  if (RefuseClosed(dbc_)) return false;
  SQLHDBC dbc = static_cast<SQLHDBC>(dbc_);
  StatementHandle statement = AllocateStatement(dbc);
  if (!statement) return false;
  SQLHSTMT s = static_cast<SQLHSTMT>(statement.get());
  if (!Prepare(s, sql)) return false;
  const std::int64_t started = NowMs();
  SQLRETURN rc = Call("SQLExecute", [&] { return SQLExecute(s); });
  // A statement that changes nothing (an INSERT ... SELECT of no rows, say)
  // answers SQL_NO_DATA; it still ran.
  if (!Succeeded(rc) && rc != SQL_NO_DATA) {
    RecordError(SQL_HANDLE_STMT, s, "SQLExecute", rc, dbc);
    NoteTimeout(started);
    return false;
  }
  // A text of several statements answers with several results; a failure of
  // a later one is a failure of the whole, never a success.
  while (true) {
    SQLRETURN more = Call("SQLMoreResults", [&] { return SQLMoreResults(s); });
    if (more == SQL_NO_DATA || more == SQL_INVALID_HANDLE) break;
    if (!Succeeded(more)) {
      RecordError(SQL_HANDLE_STMT, s, "SQLMoreResults", more, dbc);
      return false;
    }
  }
  return true;
}

bool DbConnection::ExecuteRows(std::string_view sql, const std::vector<ParameterColumn>& columns,
                               std::size_t sets) {
  ClearLastError();
  if (RefuseZeroByte(sql, "SQLPrepare")) return false;
  if (RefuseClosed(dbc_)) return false;
  SQLHDBC dbc = static_cast<SQLHDBC>(dbc_);
  if (!rows_stmt_ || rows_sql_ != sql) {
    rows_stmt_.reset();
    rows_sql_.clear();
    StatementHandle statement = AllocateStatement(dbc);
    if (!statement) return false;
    SQLHSTMT s = static_cast<SQLHSTMT>(statement.get());
    // Without a final ';' the driver prepares it on the server, which the
    // array needs: a statement the driver prepares itself runs set by set.
    if (!Prepare(s, sql)) return false;
    rows_stmt_ = std::move(statement);
    rows_sql_ = std::string(sql);
  }
  SQLHSTMT s = static_cast<SQLHSTMT>(rows_stmt_.get());
  std::vector<SQLLEN> lengths(columns.size() * sets);
  std::vector<SQLUSMALLINT> status(sets, SQL_PARAM_UNUSED);
  SQLULEN processed = 0;
  // The statement keeps none of these pointers past this call.
  auto unbind = [&] {
    Call("SQLFreeStmt(SQL_RESET_PARAMS)", [&] { return SQLFreeStmt(s, SQL_RESET_PARAMS); });
    Call("SQLSetStmtAttr", [&] { return SQLSetStmtAttr(s, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0); });
    Call("SQLSetStmtAttr", [&] { return SQLSetStmtAttr(s, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0); });
  };
  auto failed = [&](const char* call, SQLRETURN rc) {
    RecordError(SQL_HANDLE_STMT, s, call, rc, dbc);
    unbind();
    return false;
  };
  const std::pair<SQLINTEGER, SQLPOINTER> attributes[] = {
      {SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_PARAM_BIND_BY_COLUMN))},
      {SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(sets))},
      {SQL_ATTR_PARAM_STATUS_PTR, status.data()},
      {SQL_ATTR_PARAMS_PROCESSED_PTR, &processed},
  };
  for (const auto& [attribute, value] : attributes) {
    SQLRETURN rc = Call("SQLSetStmtAttr", [&] { return SQLSetStmtAttr(s, attribute, value, 0); });
    if (!Succeeded(rc)) return failed("SQLSetStmtAttr", rc);
  }
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const ParameterColumn& column = columns[c];
    SQLLEN* column_lengths = lengths.data() + c * sets;
    for (std::size_t r = 0; r < sets; ++r) {
      const std::int64_t length = r < column.lengths.size() ? column.lengths[r] : -1;
      column_lengths[r] = length < 0 ? SQL_NULL_DATA : static_cast<SQLLEN>(length);
    }
    const SQLULEN width = std::max<SQLULEN>(column.width, 1);
    SQLRETURN rc = Call("SQLBindParameter", [&] {
      return SQLBindParameter(s, static_cast<SQLUSMALLINT>(c + 1), SQL_PARAM_INPUT,
                              column.binary ? SQL_C_BINARY : SQL_C_CHAR,
                              column.binary ? SQL_LONGVARBINARY : SQL_LONGVARCHAR, width, 0,
                              const_cast<char*>(column.values.data()), static_cast<SQLLEN>(width), column_lengths);
    });
    if (!Succeeded(rc)) return failed("SQLBindParameter", rc);
  }
  const std::int64_t started = NowMs();
  SQLRETURN rc = Call("SQLExecute", sql, [&] { return SQLExecute(s); });
  if (!Succeeded(rc) && rc != SQL_NO_DATA) {
    RecordError(SQL_HANDLE_STMT, s, "SQLExecute", rc, dbc);
    NoteTimeout(started);
    unbind();
    return false;
  }
  Call("SQLFreeStmt(SQL_CLOSE)", [&] { return SQLFreeStmt(s, SQL_CLOSE); });
  unbind();
  // A driver may go on past a set that failed and still answer success.
  std::size_t run = 0;
  for (SQLUSMALLINT one : status) {
    if (one == SQL_PARAM_SUCCESS || one == SQL_PARAM_SUCCESS_WITH_INFO) ++run;
  }
  if (processed != sets || run != sets) {
    last_error = OdbcError{};
    last_error.call = "SQLExecute";
    last_error.message = "the driver ran " + std::to_string(run) + " of the " + std::to_string(sets) +
                         " parameter sets";
    last_error_text = last_error.message;
    return false;
  }
  return true;
}

bool DbConnection::IsDead() {
  if (dbc_ == nullptr) return true;
  return ConnectionDead(static_cast<SQLHDBC>(dbc_));
}

std::unique_ptr<DbConnection> OpenConnectionString(std::string_view connection_string,
                                                   const ConnectOptions& options) {
  ClearLastError();
  if (!SelectOdbc()) {
    last_error_text = "the ODBC environment could not be created: " + last_error_text;
    return nullptr;
  }
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLRETURN rc = Call("SQLAllocHandle(DBC)", [&] { return SQLAllocHandle(SQL_HANDLE_DBC, environment, &dbc); });
  if (!Succeeded(rc)) {
    RecordError(SQL_HANDLE_ENV, environment, "SQLAllocHandle(DBC)", rc);
    return nullptr;
  }
  // Whatever the data source says, the session carries utf8mb4: with utf8 or
  // latin1 the driver silently turns characters it cannot carry into "?".
  // The string's own OPTION (or the data source's) gets the multi-statement
  // bit; see kMultiStatementsOption.
  std::string full = WithTimeouts(
      SessionConnectionString(connection_string, ConfiguredOption(connection_string) | kMultiStatementsOption),
      options);

  SQLCHAR out[1024];
  SQLSMALLINT out_length = 0;
  const std::int64_t started = NowMs();
  rc = Call("SQLDriverConnect", [&] {
    return SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(full.data()),
                            static_cast<SQLSMALLINT>(full.size()), out, sizeof out, &out_length,
                            SQL_DRIVER_NOPROMPT);
  });
  std::fill(full.begin(), full.end(), '\0');  // it may hold a password
  if (!Succeeded(rc)) {
    RecordError(SQL_HANDLE_DBC, dbc, "SQLDriverConnect", rc);
    // A refused login leaves no link to lose; keep the driver's words. The
    // driver's words for a server that never answered ("Can't connect",
    // "Lost connection ... reading initial communication packet") do not say
    // that the wait was cut short.
    last_error.connection_lost = false;
    last_error_text = last_error.message;
    if ((last_error.native == 2002 || last_error.native == 2013) &&
        WaitedTheWholeTimeout(started, options.connect_timeout)) {
      last_error_text += " (the server did not answer within the connect timeout of " +
                         std::to_string(options.connect_timeout) + " s)";
    }
    Call("SQLDisconnect", [&] { return SQLDisconnect(dbc); });
    Call("SQLFreeHandle(DBC)", [&] { return SQLFreeHandle(SQL_HANDLE_DBC, dbc); });
    return nullptr;
  }
  std::fill(std::begin(out), std::end(out), 0);

  std::unique_ptr<DbConnection> c(new DbConnection());
  c->dbc_ = dbc;
  c->options_ = options;
  if (!c->ResetQueryStatement()) {
    OdbcError error = last_error;
    std::string text = last_error_text;
    c->Close();
    RestoreLastError(error, text);
    return nullptr;
  }

  // Make sure of the character set even when a driver ignored the key.
  std::string charset = ReadQuerySingle(*c, "SELECT @@character_set_client");
  if (charset != "utf8mb4" && !c->Execute("SET NAMES utf8mb4")) {
    std::string why = LastErrorText();
    c->Close();
    last_error_text = "could not make the session use utf8mb4: " + why;
    return nullptr;
  }
  std::string mode = ReadQuerySingle(*c, "SELECT @@SESSION.sql_mode");
  std::string wanted = SessionSqlMode(mode);
  if (wanted != mode && !c->Execute("SET SESSION sql_mode = '" + wanted + "'")) {
    std::string why = LastErrorText();
    c->Close();
    last_error_text = "could not set the session's sql_mode: " + why;
    return nullptr;
  }

  // TIMESTAMP values travel as text in the session's time zone: both sides in
  // UTC, so a row copied between servers in different zones keeps its moment.
  if (!c->Execute("SET time_zone = '+00:00'")) {
    std::string why = LastErrorText();
    c->Close();
    last_error_text = "could not set the session's time zone: " + why;
    return nullptr;
  }

  // Statements wait for locks this long at most, not the server's default
  // (a day for metadata locks).
  if (options.lock_wait_timeout > 0) {
    const std::string seconds = std::to_string(options.lock_wait_timeout);
    if (!c->Execute("SET SESSION lock_wait_timeout = " + seconds + ", SESSION innodb_lock_wait_timeout = " +
                    seconds)) {
      std::string why = LastErrorText();
      c->Close();
      last_error_text = "could not set the session's lock wait timeout: " + why;
      return nullptr;
    }
  }
  c->session_id_ = std::strtoull(ReadQuerySingle(*c, "SELECT CONNECTION_ID()").c_str(), nullptr, 10);

  std::string dsn = ConnectionStringValue(connection_string, "DSN");
  std::string host = ReadQuerySingle(*c, "SELECT @@hostname");
  std::string port = ReadQuerySingle(*c, "SELECT @@port");
  std::string server = ConnectionStringValue(connection_string, "SERVER");
  std::string socket = ConnectionStringValue(connection_string, "SOCKET");
  if (!socket.empty()) {
    c->server_description_ = "localhost via " + socket;
  } else if (!server.empty()) {
    std::string p = ConnectionStringValue(connection_string, "PORT");
    c->server_description_ = server + ":" + (p.empty() ? port : p);
  } else {
    c->server_description_ = host + ":" + port;
  }
  if (!dsn.empty()) c->server_description_ = "DSN " + dsn + " (" + c->server_description_ + ")";
  ClearLastError();
  return c;
}

std::unique_ptr<DbConnection> OpenWithDialog(const ConnectionChooser& chooser) {
  ClearLastError();
  if (!chooser) return nullptr;
  return chooser();
}

bool IsOpen(const DbConnection* connection) { return connection != nullptr && connection->IsOpen(); }

void Close(std::unique_ptr<DbConnection>& connection) {
  if (connection) connection->Close();
  connection.reset();
}

bool Query(DbConnection* connection, std::string_view sql) {
  if (!IsOpen(connection)) return false;
  return connection->Query(sql);
}

bool NextRow(DbConnection* connection) { return IsOpen(connection) && connection->NextRow(); }

bool RowsFailed(const DbConnection* connection) { return IsOpen(connection) && connection->RowsFailed(); }

bool RowsComplete(const DbConnection* connection) {
  if (!RowsFailed(connection)) return true;
  RestoreLastError(connection->RowsError(), connection->RowsErrorText());
  return false;
}

Status RowsFailure(const DbConnection* connection) {
  if (!RowsFailed(connection)) return Status::Ok();
  const OdbcError& e = connection->RowsError();
  return Status::ServerFailure(connection->RowsErrorText(), e.call, e.message, e.sqlstate, e.native,
                               e.connection_lost);
}

int ColumnCount(DbConnection* connection) { return IsOpen(connection) ? connection->ColumnCount() : 0; }

std::string ColumnText(DbConnection* connection, int index) {
  return IsOpen(connection) ? connection->ColumnText(index) : std::string();
}

std::optional<std::string> ColumnValue(DbConnection* connection, int index) {
  return IsOpen(connection) ? connection->ColumnValue(index) : std::optional<std::string>(std::string());
}

void FinishQuery(DbConnection* connection) {
  if (IsOpen(connection)) connection->FinishQuery();
}

bool NextResult(DbConnection* connection) { return IsOpen(connection) && connection->NextResult(); }

bool Execute(DbConnection* connection, std::string_view sql) {
  if (!IsOpen(connection)) return false;  // the last error text is left as it was
  return connection->Execute(sql);
}

Status Run(DbConnection* connection, std::string_view sql) {
  if (!IsOpen(connection)) return Status::Error(last_error_text).WithStatement(std::string(sql));
  if (connection->Execute(sql)) return Status::Ok();
  return LastFailure().WithStatement(std::string(sql));
}

Status RunRows(DbConnection* connection, std::string_view sql, const std::vector<ParameterColumn>& columns,
               std::size_t sets) {
  if (!IsOpen(connection)) return Status::Error(last_error_text).WithStatement(std::string(sql));
  if (connection->ExecuteRows(sql, columns, sets)) return Status::Ok();
  return LastFailure().WithStatement(std::string(sql));
}

const std::string& LastErrorText() { return last_error_text; }

const OdbcError& LastError() { return last_error; }

Status LastFailure() {
  if (last_error_text.empty() && last_error.message.empty() && last_error.call.empty()) return Status::Ok();
  return Status::ServerFailure(last_error_text, last_error.call, last_error.message, last_error.sqlstate,
                               last_error.native, last_error.connection_lost);
}

void RestoreLastError(const OdbcError& error, const std::string& text) {
  last_error = error;
  last_error_text = text;
}

void ClearLastError() {
  last_error_text.clear();
  last_error = OdbcError{};
}

std::vector<DataSourceInfo> ListDataSources() {
  std::vector<DataSourceInfo> sources;
  if (!SelectOdbc()) return sources;
  for (SQLUSMALLINT first : {SQL_FETCH_FIRST_USER, SQL_FETCH_FIRST_SYSTEM}) {
    SQLUSMALLINT direction = first;
    while (true) {
      // Room for names longer than SQL_MAX_DSN_LENGTH (32), which unixODBC
      // accepts in odbc.ini; a name that still does not fit is passed over
      // rather than offered cut short.
      SQLCHAR name[1024];
      SQLCHAR description[1024];
      SQLSMALLINT name_length = 0, description_length = 0;
      SQLRETURN rc = Call("SQLDataSources", [&] {
        return SQLDataSources(environment, direction, name, sizeof name, &name_length, description,
                              sizeof description, &description_length);
      });
      if (!Succeeded(rc)) break;
      direction = SQL_FETCH_NEXT;
      if (name_length >= static_cast<SQLSMALLINT>(sizeof name)) continue;
      sources.push_back({reinterpret_cast<char*>(name), reinterpret_cast<char*>(description),
                         first == SQL_FETCH_FIRST_SYSTEM});
    }
  }
  return sources;
}

void InjectCallFailureForTest(std::string_view call, int nth) {
  injected_countdown = 0;
  injected_call = std::string(call);
  injected_countdown = nth;
}

}  // namespace qm::db
