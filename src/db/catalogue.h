// Catalogue readers: base tables, column names, a column's collation, the
// primary-key columns of every table, and the views, routines and triggers of
// the connection's current database.
//
// Threads: whichever thread owns the connection. Each reader runs its
// statements on the connection's query statement (discarding any open result)
// and finishes its own results.
//
// Failure: a statement that fails appends nothing. The Read... readers return
// the failure as a Status naming the statement that failed (statement()) with
// the server's message, SQLSTATE and native code; the List... flags are the
// same readers answering false (LastErrorText() then tells why), so callers
// never take a failed read for an empty catalogue.
#pragma once

#include <string>
#include <vector>

#include "db/connection.h"
#include "db/status.h"

namespace qm::db {

// "TABLE", "VIEW", "PROCEDURE", "FUNCTION", "TRIGGER", "EVENT", "SEQUENCE",
// compared exactly.
using ObjectKind = std::string;

struct SchemaObject {
  std::string Name;
  ObjectKind Kind;
};

// A table with the columns that identify its rows: the shape of a data
// selection entry and of a primary-key entry.
struct TableKeyColumns {
  std::string TableName;
  std::vector<std::string> KeyColumns;
};

// The current database's name; "" when there is none or the query failed.
std::string CurrentDatabaseName(DbConnection* connection);
// The same told apart: a failed query is a failure, no database is "".
Status ReadCurrentDatabaseName(DbConnection* connection, std::string& name);
void UseDatabase(DbConnection* connection, const std::string& name);
// USE `name`, and whether the server accepted it.
Status ChangeDatabase(DbConnection* connection, const std::string& name);
bool TryUseDatabase(DbConnection* connection, const std::string& name);

// SHOW DATABASES, in the server's order.
Status ReadDatabases(DbConnection* connection, std::vector<std::string>& names);
bool ListDatabases(DbConnection* connection, std::vector<std::string>& names);
// The index of the first name equal to `current` ignoring letter case, or -1
// (also for an empty `current`).
int PreselectDatabase(const std::vector<std::string>& names, const std::string& current);

Status ReadBaseTables(DbConnection* connection, std::vector<std::string>& tables);
bool ListBaseTables(DbConnection* connection, std::vector<std::string>& tables);
Status ReadColumnNames(DbConnection* connection, const std::string& table, std::vector<std::string>& columns);
bool ListColumnNames(DbConnection* connection, const std::string& table, std::vector<std::string>& columns);
// The column's collation into `collation`; "" when it has none.
Status ReadColumnCollation(DbConnection* connection, const std::string& table, const std::string& column,
                           std::string& collation);
// The same as a text; `ok` (optional) is set to false when the query failed.
std::string FetchColumnInfo(DbConnection* connection, const std::string& table, const std::string& column,
                            bool* ok = nullptr);
// One entry per table with a primary key, key columns in key order.
Status ReadPrimaryKeyColumns(DbConnection* connection, std::vector<TableKeyColumns>& entries);
bool ListPrimaryKeyColumns(DbConnection* connection, std::vector<TableKeyColumns>& entries);
// Routines, then triggers, then views. A listing that fails adds nothing and
// the next still runs; the first failure is the one returned.
Status ReadSchemaObjects(DbConnection* connection, std::vector<SchemaObject>& objects);
bool ListSchemaObjects(DbConnection* connection, std::vector<SchemaObject>& objects);

// The listings of a database's events (by name; column 0) and sequences
// (SHOW FULL TABLES lists them apart from base tables and views; column 0),
// which the comparison's snapshot reads beside the others.
std::string EventListing(const std::string& database);
std::string SequenceListing(const std::string& database);

}  // namespace qm::db
