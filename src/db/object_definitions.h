// CREATE and DROP statements of tables, views, procedures, functions,
// triggers, events and sequences, keyed by ObjectKind. Threads: the connection's owner.
#pragma once

#include <optional>
#include <string>

#include "db/catalogue.h"
#include "db/connection.h"
#include "db/status.h"

namespace qm::db {

// The server's CREATE statement for the object in the connection's current
// database, followed by ";"; "" when it cannot be had. A CREATE column that is
// SQL NULL gives ";".
std::string FetchCreateStatement(DbConnection* connection, const std::string& name, const ObjectKind& kind);

// The outcome of FetchCreateStatement told apart: `text` is set on success,
// and `status` is ok exactly then. Otherwise `status` is the failure, naming
// the statement: the server's error, no row, or a NULL definition
// (`null_definition`: the account may not read it).
struct CreateStatementResult {
  std::optional<std::string> text;
  bool null_definition = false;
  Status status;
  std::string statement;  // the SHOW CREATE statement sent; "" for an unknown kind
  // The sql_mode a routine or trigger was created under (its body is read
  // under it); empty for tables and views.
  std::string sql_mode;
};
CreateStatementResult ReadCreateStatement(DbConnection* connection, const std::string& name, const ObjectKind& kind);

// "DROP <KIND> IF EXISTS `name`;", or "" for an unknown kind.
std::string DropStatement(const std::string& name, const ObjectKind& kind);

}  // namespace qm::db
