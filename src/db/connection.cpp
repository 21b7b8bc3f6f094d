#include "db/connection.h"
#include "db/connection_string.h"

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qm::db {
namespace {

thread_local std::string last_error_text;
thread_local OdbcError last_error;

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

// Every ODBC call's return code passes through here: success is SQL_SUCCESS or
// SQL_SUCCESS_WITH_INFO, everything else (SQL_NO_DATA included) is failure.
bool Succeeded(SQLRETURN rc, const char* call, std::string_view detail = {}) {
  bool ok = rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
  if (Tracing()) {
    std::string shown(detail.substr(0, 300));
    std::fprintf(stderr, "[odbc] %s rc=%d %s\n", call, static_cast<int>(rc), shown.c_str());
  }
  return ok;
}

bool IsLostConnectionError(const std::string& sqlstate, int native) {
  return sqlstate == "08S01" || sqlstate == "08003" || native == 2006 || native == 2013 || native == 5014;
}

// Records diagnostic record 1 of a handle as the thread's last error.
void RecordError(SQLSMALLINT handle_type, SQLHANDLE handle, const char* call, SQLHDBC dbc = SQL_NULL_HDBC) {
  last_error = OdbcError{};
  last_error.call = call;
  last_error_text.clear();
  if (handle == SQL_NULL_HANDLE) return;

  SQLCHAR message[8192];
  message[0] = '\0';
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetDiagField(handle_type, handle, 1, SQL_DIAG_MESSAGE_TEXT, message, sizeof message, &length);
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
    size_t n = std::min<size_t>(length < 0 ? 0 : static_cast<size_t>(length), sizeof message - 1);
    last_error.message.assign(reinterpret_cast<char*>(message), strnlen(reinterpret_cast<char*>(message), n));
  }
  SQLCHAR state[6] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT ignored = 0;
  SQLCHAR unused[2];
  if (SQL_SUCCEEDED(SQLGetDiagRec(handle_type, handle, 1, state, &native, unused, sizeof unused, &ignored))) {
    last_error.sqlstate = reinterpret_cast<char*>(state);
    last_error.native = static_cast<int>(native);
  }

  bool lost = IsLostConnectionError(last_error.sqlstate, last_error.native);
  if (!lost && dbc != SQL_NULL_HDBC) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr))) {
      lost = dead == SQL_CD_TRUE;
    }
  }
  last_error.connection_lost = lost;
  last_error_text = last_error.message;
  if (lost) last_error_text += " (the connection to the server was lost)";
  if (Tracing()) {
    std::fprintf(stderr, "[odbc] %s failed: %s %d %s\n", call, last_error.sqlstate.c_str(), last_error.native,
                 last_error_text.c_str());
  }
}

void FreeStatement(void*& stmt) {
  if (stmt != nullptr) {
    SQLFreeHandle(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(stmt));
    stmt = nullptr;
  }
}

// Reads one value whole as character data in pieces of 4096 bytes. The driver
// hands binary columns over as their raw bytes; lengths come from the length
// indicator, never from a terminating zero, so 0x00 bytes survive.
std::optional<std::string> ReadValue(SQLHSTMT stmt, int index, bool* failed) {
  constexpr SQLLEN kBuffer = 4097;
  char buffer[kBuffer];
  std::string value;
  bool first = true;
  while (true) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(stmt, static_cast<SQLUSMALLINT>(index + 1), SQL_C_CHAR, buffer, kBuffer, &indicator);
    if (rc == SQL_NO_DATA) return value;  // every piece has been read
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
      if (failed) *failed = true;
      return value;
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

// The OPTION the connection would get: the string's own, else the DSN's.
unsigned long long ConfiguredOption(std::string_view connection_string) {
  std::string own = ConnectionStringValue(connection_string, "OPTION");
  if (!own.empty()) return ParseOption(own);
  std::string dsn = ConnectionStringValue(connection_string, "DSN");
  if (dsn.empty()) return 0;
  char value[64] = {0};
  SQLGetPrivateProfileString(dsn.c_str(), "OPTION", "", value, sizeof value, "odbc.ini");
  if (value[0] == '\0') SQLGetPrivateProfileString(dsn.c_str(), "Option", "", value, sizeof value, "odbc.ini");
  return ParseOption(value);
}

}  // namespace

bool ResultColumn::IsBinary() const {
  return sql_type == SQL_BINARY || sql_type == SQL_VARBINARY || sql_type == SQL_LONGVARBINARY;
}

bool SelectOdbc() {
  std::call_once(environment_once, [] {
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment), "SQLAllocHandle(ENV)")) {
      environment = SQL_NULL_HENV;
      return;
    }
    if (!Succeeded(SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                   "SQLSetEnvAttr")) {
      SQLFreeHandle(SQL_HANDLE_ENV, environment);
      environment = SQL_NULL_HENV;
      return;
    }
    environment_ok = true;
  });
  return environment_ok;
}

DbConnection::~DbConnection() { Close(); }

bool DbConnection::IsOpen() const { return dbc_ != nullptr; }

void DbConnection::Close() {
  FreeStatement(stmt_);
  if (dbc_ != nullptr) {
    SQLDisconnect(static_cast<SQLHDBC>(dbc_));
    SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_));
    dbc_ = nullptr;
  }
}

bool DbConnection::ResetQueryStatement() {
  FreeStatement(stmt_);
  rows_failed_ = false;
  rows_error_.clear();
  if (dbc_ == nullptr) return false;
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(dbc_), &s), "SQLAllocHandle(STMT)")) {
    return false;
  }
  stmt_ = s;
  return true;
}

bool DbConnection::Query(std::string_view sql) {
  ClearLastError();
  if (RefuseZeroByte(sql, "SQLExecDirect")) {
    ResetQueryStatement();
    return false;
  }
  if (!ResetQueryStatement()) {
    RecordError(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_), "SQLAllocHandle", static_cast<SQLHDBC>(dbc_));
    return false;
  }
  SQLRETURN rc = SQLExecDirect(static_cast<SQLHSTMT>(stmt_),
                               reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data())),
                               static_cast<SQLINTEGER>(sql.size()));
  if (!Succeeded(rc, "SQLExecDirect", sql)) {
    RecordError(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(stmt_), "SQLExecDirect", static_cast<SQLHDBC>(dbc_));
    return false;
  }
  return true;
}

bool DbConnection::NextRow() {
  if (stmt_ == nullptr) return false;
  SQLRETURN rc = SQLFetch(static_cast<SQLHSTMT>(stmt_));
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return true;
  if (rc != SQL_NO_DATA && !rows_failed_) {
    // Keep the thread's last error as it was; remember this one here.
    OdbcError saved = last_error;
    std::string saved_text = last_error_text;
    RecordError(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(stmt_), "SQLFetch", static_cast<SQLHDBC>(dbc_));
    rows_failed_ = true;
    rows_error_ = last_error_text.empty() ? std::string("fetching a row failed") : last_error_text;
    last_error = saved;
    last_error_text = saved_text;
  }
  return false;
}

bool DbConnection::NextResult() {
  if (stmt_ == nullptr) return false;
  rows_failed_ = false;
  rows_error_.clear();
  SQLRETURN rc = SQLMoreResults(static_cast<SQLHSTMT>(stmt_));
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return true;
  if (rc != SQL_NO_DATA) {
    // Keep the thread's last error as it was; remember this one here.
    OdbcError saved = last_error;
    std::string saved_text = last_error_text;
    RecordError(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(stmt_), "SQLMoreResults", static_cast<SQLHDBC>(dbc_));
    rows_failed_ = true;
    rows_error_ = last_error_text.empty() ? std::string("reading the next result failed") : last_error_text;
    last_error = saved;
    last_error_text = saved_text;
  }
  return false;
}

int DbConnection::ColumnCount() {
  if (stmt_ == nullptr) return 0;
  SQLSMALLINT n = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(static_cast<SQLHSTMT>(stmt_), &n))) return 0;
  return n;
}

std::string DbConnection::ColumnText(int index) { return ColumnValue(index).value_or(std::string()); }

std::optional<std::string> DbConnection::ColumnValue(int index) {
  if (stmt_ == nullptr || index < 0) return std::string();
  return ReadValue(static_cast<SQLHSTMT>(stmt_), index, nullptr);
}

std::vector<ResultColumn> DbConnection::DescribeColumns() {
  std::vector<ResultColumn> columns;
  int n = ColumnCount();
  for (int i = 0; i < n; ++i) {
    SQLCHAR name[512];
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ResultColumn c;
    if (SQL_SUCCEEDED(SQLDescribeCol(static_cast<SQLHSTMT>(stmt_), static_cast<SQLUSMALLINT>(i + 1), name,
                                     sizeof name, &name_length, &type, &size, &digits, &nullable))) {
      c.name.assign(reinterpret_cast<char*>(name),
                    std::min<size_t>(name_length < 0 ? 0 : static_cast<size_t>(name_length), sizeof name - 1));
      c.sql_type = type;
    }
    columns.push_back(std::move(c));
  }
  return columns;
}

void DbConnection::FinishQuery() {
  if (dbc_ != nullptr) ResetQueryStatement();
}

bool DbConnection::Execute(std::string_view sql) {
  ClearLastError();
  if (RefuseZeroByte(sql, "SQLPrepare")) return false;
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(dbc_), &s), "SQLAllocHandle(STMT)")) {
    return false;
  }
  bool ok = Succeeded(SQLPrepare(s, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data())),
                                 static_cast<SQLINTEGER>(sql.size())),
                      "SQLPrepare", sql);
  if (!ok) {
    RecordError(SQL_HANDLE_STMT, s, "SQLPrepare", static_cast<SQLHDBC>(dbc_));
  } else {
    SQLRETURN rc = SQLExecute(s);
    // A statement that changes nothing (an INSERT ... SELECT of no rows, say)
    // answers SQL_NO_DATA; it still ran.
    ok = rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA;
    Succeeded(ok ? SQL_SUCCESS : rc, "SQLExecute");
    if (!ok) RecordError(SQL_HANDLE_STMT, s, "SQLExecute", static_cast<SQLHDBC>(dbc_));
    // A text of several statements answers with several results; a failure of
    // a later one is a failure of the whole, never a success.
    while (ok) {
      SQLRETURN more = SQLMoreResults(s);
      if (more == SQL_NO_DATA || more == SQL_INVALID_HANDLE) break;
      if (more != SQL_SUCCESS && more != SQL_SUCCESS_WITH_INFO) {
        RecordError(SQL_HANDLE_STMT, s, "SQLMoreResults", static_cast<SQLHDBC>(dbc_));
        ok = false;
      }
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  return ok;
}

bool DbConnection::IsDead() {
  if (dbc_ == nullptr) return true;
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (!SQL_SUCCEEDED(SQLGetConnectAttr(static_cast<SQLHDBC>(dbc_), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr))) {
    return false;
  }
  return dead == SQL_CD_TRUE;
}

std::unique_ptr<DbConnection> OpenConnectionString(std::string_view connection_string) {
  ClearLastError();
  if (!SelectOdbc()) {
    last_error_text = "the ODBC environment could not be created";
    last_error.message = last_error_text;
    return nullptr;
  }
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, environment, &dbc), "SQLAllocHandle(DBC)")) {
    RecordError(SQL_HANDLE_ENV, environment, "SQLAllocHandle");
    return nullptr;
  }
  // Whatever the data source says, the session carries utf8mb4: with utf8 or
  // latin1 the driver silently turns characters it cannot carry into "?".
  std::string full(connection_string);
  while (!full.empty() && (full.back() == ' ' || full.back() == '\t')) full.pop_back();
  if (!full.empty() && full.back() != ';') full += ';';
  full += "CHARSET=utf8mb4;";
  full += "OPTION=" + std::to_string(ConfiguredOption(connection_string) | kMultiStatementsOption) + ";";

  SQLCHAR out[1024];
  SQLSMALLINT out_length = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(full.data()),
                                  static_cast<SQLSMALLINT>(full.size()), out, sizeof out, &out_length,
                                  SQL_DRIVER_NOPROMPT);
  std::fill(full.begin(), full.end(), '\0');  // it may hold a password
  if (!Succeeded(rc, "SQLDriverConnect")) {
    RecordError(SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
    // A refused login leaves no link to lose; keep the driver's words.
    last_error.connection_lost = false;
    last_error_text = last_error.message;
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return nullptr;
  }
  std::fill(std::begin(out), std::end(out), 0);

  std::unique_ptr<DbConnection> c(new DbConnection());
  c->dbc_ = dbc;
  if (!c->ResetQueryStatement()) {
    c->Close();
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
  last_error = OdbcError{};
  last_error.call = "SQLFetch";
  last_error.message = connection->RowsErrorText();
  last_error_text = connection->RowsErrorText();
  return false;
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

bool Execute(DbConnection* connection, std::string_view sql) {
  if (!IsOpen(connection)) return false;  // the last error text is left as it was
  return connection->Execute(sql);
}

const std::string& LastErrorText() { return last_error_text; }

const OdbcError& LastError() { return last_error; }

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
      SQLRETURN rc = SQLDataSources(environment, direction, name, sizeof name, &name_length, description,
                                    sizeof description, &description_length);
      if (!SQL_SUCCEEDED(rc)) break;
      direction = SQL_FETCH_NEXT;
      if (name_length >= static_cast<SQLSMALLINT>(sizeof name)) continue;
      sources.push_back({reinterpret_cast<char*>(name), reinterpret_cast<char*>(description),
                         first == SQL_FETCH_FIRST_SYSTEM});
    }
  }
  return sources;
}

}  // namespace qm::db
