#include "compare/definition_reader.h"

#include "db/object_definitions.h"

namespace qm {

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
  db::CreateStatementResult r = db::ReadCreateStatement(connection, name, kind);
  if (!r.status.ok()) return ReadFailure(side, r.status);
  text = std::move(*r.text);
  if (sql_mode) *sql_mode = std::move(r.sql_mode);
  return Status::Ok();
}

}  // namespace qm
