/*
 * Decides whether two connections lead to one database by comparing the database names first, then
 * an identity text queried from each server; differing names settle it without any query.
 */
#include "cli/self_compare.h"

#include <optional>

#include "db/connection.h"

namespace qm::cli {
namespace {

std::optional<std::string> ServerIdentity(db::DbConnection* connection) {
  std::optional<std::string> identity;
  if (db::Query(connection, "SELECT @@hostname, @@port, @@datadir") && db::NextRow(connection)) {
    identity = db::ColumnText(connection, 0) + "\n" + db::ColumnText(connection, 1) + "\n" +
               db::ColumnText(connection, 2);
  }
  db::FinishQuery(connection);
  return identity;
}

}  // namespace

bool SameDatabase(db::DbConnection* source, const std::string& source_database, db::DbConnection* destination,
                  const std::string& destination_database) {
  if (source_database != destination_database) return false;
  const std::optional<std::string> a = ServerIdentity(source);
  const std::optional<std::string> b = ServerIdentity(destination);
  // Both identities must be present before they are compared, since two empty optionals would
  // otherwise count as equal.
  return a && b && *a == *b;
}

}  // namespace qm::cli
