#include "compare/definition_reader.h"

#include <optional>

#include "db/quoting.h"

namespace qm {
namespace {

// Statements and text per request: a request stays far below any server's
// max_allowed_packet, and its results arrive one after the other anyway.
constexpr size_t kStatementsPerRequest = 500;
constexpr size_t kBytesPerRequest = 256 * 1024;

// The server's answer to a statement it cannot parse.
constexpr int kParseError = 1064;

// The column that holds the CREATE text: after the name for tables, views and
// sequences; routines and triggers have their sql_mode between, events their
// sql_mode and time_zone.
int CreateColumn(const db::ObjectKind& kind) {
  if (kind == "TABLE" || kind == "VIEW" || kind == "SEQUENCE") return 1;
  if (kind == "PROCEDURE" || kind == "FUNCTION" || kind == "TRIGGER") return 2;
  if (kind == "EVENT") return 3;
  return -1;
}

std::string_view WithoutSemicolon(std::string_view statement) {
  while (!statement.empty() && (statement.back() == ';' || statement.back() == ' ')) statement.remove_suffix(1);
  return statement;
}

}  // namespace

Status NotConnected(std::string_view side) {
  std::string text = "Reading the ";
  text += side;
  text += " failed: the side is not connected";
  return Status::Error(std::move(text));
}

Status ReadCurrentDatabase(db::DbConnection* connection, std::string_view side, std::string& name) {
  if (!db::IsOpen(connection)) return NotConnected(side);
  if (Status s = db::ReadCurrentDatabaseName(connection, name); !s.ok()) return ReadFailure(side, s);
  if (name.empty()) return ReadFailure(side, "SELECT DATABASE()", "no database is selected");
  return Status::Ok();
}

Status ReadDefinition(db::DbConnection* connection, const std::string& name, const db::ObjectKind& kind,
                      std::string_view side, std::string& text, std::string* sql_mode) {
  const std::string statement = ShowCreateStatement(name, kind);
  if (statement.empty()) return ReadFailure(side, "SHOW CREATE " + kind + " " + name, "unknown object kind " + kind);
  if (!db::Query(connection, statement)) return ReadFailure(side, statement, db::LastErrorText());
  Status status = TakeDefinition(connection, kind, side, statement, text, sql_mode);
  db::FinishQuery(connection);
  return status;
}

std::string ShowCreateStatement(const std::string& name, const db::ObjectKind& kind) {
  if (CreateColumn(kind) < 0) return {};
  return "SHOW CREATE " + kind + " " + db::BackQuoted(name) + ";";
}

Status TakeDefinition(db::DbConnection* connection, const db::ObjectKind& kind, std::string_view side,
                      const std::string& statement, std::string& text, std::string* sql_mode,
                      std::string* time_zone) {
  const int column = CreateColumn(kind);
  if (column < 0) return ReadFailure(side, statement, "unknown object kind " + kind);
  if (!db::NextRow(connection)) {
    if (!db::RowsComplete(connection)) return ReadFailure(side, statement, db::LastErrorText());
    return ReadFailure(side, statement, "the server answered with no row");
  }
  for (int i = 0; i < column; ++i) {
    std::string value = db::ColumnText(connection, i);
    if (i == 1 && sql_mode) *sql_mode = std::move(value);
    if (i == 2 && column == 3 && time_zone) *time_zone = std::move(value);
  }
  std::optional<std::string> value = db::ColumnValue(connection, column);
  // A piece of the text that did not arrive fails the read; the text is never
  // taken cut short.
  if (db::RowsFailed(connection)) return ReadFailure(side, statement, connection->RowsErrorText());
  if (!value) {
    // The server names the object but withholds its text: scripting it from
    // nothing would create an empty object on the destination.
    if (kind == "PROCEDURE" || kind == "FUNCTION") {
      return ReadFailure(side, statement,
                         "the server withheld the routine's body: the account needs SELECT on mysql.proc "
                         "(or must be the routine's definer) to read it");
    }
    return ReadFailure(side, statement, "the server gave no definition");
  }
  // Exactly the room it needs: appending to a full string would double it,
  // and a snapshot holds every table's text at once.
  text.clear();
  text.reserve(value->size() + 1);
  text += *value;
  text += ';';
  return Status::Ok();
}

Status BatchReader::Run(const std::vector<std::string>& statements, const std::function<Status(size_t)>& take,
                        size_t* failed_at) {
  size_t failed = statements.size();
  Status status;
  size_t first = 0;
  while (first < statements.size() && status.ok()) {
    size_t end = first, bytes = 0;
    while (end < statements.size() && end - first < kStatementsPerRequest &&
           (end == first || bytes + statements[end].size() <= kBytesPerRequest)) {
      bytes += statements[end].size() + 2;
      ++end;
    }
    bool refused = false;
    if (compound_ && end - first > 1) {
      status = RunCompound(statements, first, end, take, failed, refused);
      if (refused) compound_ = false;
    }
    if (!compound_ || end - first == 1) {
      for (size_t i = first; i < end && status.ok(); ++i) {
        status = RunOne(statements[i], i, take);
        if (!status.ok()) failed = i;
      }
    }
    first = end;
  }
  if (failed_at) *failed_at = failed;
  return status;
}

Status BatchReader::RunOne(const std::string& statement, size_t index, const std::function<Status(size_t)>& take) {
  if (!db::Query(connection_, statement)) return ReadFailure(side_, statement, db::LastErrorText());
  Status status = take(index);
  db::FinishQuery(connection_);
  return status;
}

Status BatchReader::RunCompound(const std::vector<std::string>& statements, size_t first, size_t end,
                                const std::function<Status(size_t)>& take, size_t& failed, bool& refused) {
  std::string request = "BEGIN NOT ATOMIC ";
  for (size_t i = first; i < end; ++i) {
    request += WithoutSemicolon(statements[i]);
    request += "; ";
  }
  request += "END";
  if (!db::Query(connection_, request)) {
    // A server without compound statements cannot parse the request; every
    // other failure is the first statement's (a lost connection, say).
    if (db::LastError().native == kParseError) {
      refused = true;
      return Status::Ok();
    }
    failed = first;
    return ReadFailure(side_, statements[first], db::LastErrorText());
  }
  // Statement i's result is the (i - first)-th one with columns; the
  // compound statement's own closing answer has none.
  size_t next = first;
  Status status;
  while (true) {
    if (db::ColumnCount(connection_) > 0) {
      if (next == end) break;  // more results than statements: nothing of ours
      status = take(next);
      if (!status.ok()) {
        failed = next;
        break;
      }
      ++next;
    }
    if (!connection_->NextResult()) {
      if (!db::RowsComplete(connection_)) {
        failed = next;
        status = ReadFailure(side_, statements[next < end ? next : end - 1], db::LastErrorText());
      } else if (next < end) {
        failed = next;
        status = ReadFailure(side_, statements[next], "the server answered with no result");
      }
      break;
    }
  }
  db::FinishQuery(connection_);
  return status;
}

}  // namespace qm
