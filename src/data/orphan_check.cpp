/*
 * Finds child rows left without a parent and words the result for a reader. One catalogue query
 * lists the foreign keys of the connection's current database, and its rows are folded into one
 * entry per key before any counting starts, because the counts run on the same connection. Each
 * key that touches a listed table then gets its own COUNT query, and only nonzero counts are
 * appended to the caller's list. The first failing statement ends the check, leaving entries
 * already appended in place.
 */
#include "data/orphan_check.h"

#include <algorithm>

#include "data/statement_failure.h"
#include "data/value_literal.h"
#include "db/catalogue.h"
#include "db/quoting.h"

namespace qm {
namespace {

// The two column lists run in parallel: columns[i] refers to referenced_columns[i].
struct ForeignKey {
  std::string table, constraint, referenced_schema, referenced_table;
  std::vector<std::string> columns, referenced_columns;
};

bool Listed(const std::vector<std::string>& tables, const std::string& name) {
  return std::find(tables.begin(), tables.end(), name) != tables.end();
}

}  // namespace

Status FindOrphanRows(db::DbConnection* destination, const std::vector<std::string>& tables,
                      std::vector<OrphanRows>& found) {
  if (tables.empty()) return Status::Ok();
  const std::string database = db::CurrentDatabaseName(destination);
  db::FinishQuery(destination);
  std::string statement =
      "SELECT TABLE_NAME, CONSTRAINT_NAME, COLUMN_NAME, REFERENCED_TABLE_SCHEMA, REFERENCED_TABLE_NAME, "
      "REFERENCED_COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = " +
      TextLiteral(database) +
      " AND REFERENCED_TABLE_NAME IS NOT NULL ORDER BY TABLE_NAME, CONSTRAINT_NAME, ORDINAL_POSITION";
  if (!db::Query(destination, statement)) return StatementFailure("destination", statement);
  std::vector<ForeignKey> keys;
  while (db::NextRow(destination)) {
    std::string table = db::ColumnText(destination, 0);
    std::string constraint = db::ColumnText(destination, 1);
    // A composite key arrives as one row per column. The ORDER BY keeps those rows adjacent and in
    // key order, so comparing with the last entry is enough to tell where a new key starts.
    if (keys.empty() || keys.back().table != table || keys.back().constraint != constraint) {
      keys.push_back({table, constraint, db::ColumnText(destination, 3), db::ColumnText(destination, 4), {}, {}});
    }
    keys.back().columns.push_back(db::ColumnText(destination, 2));
    keys.back().referenced_columns.push_back(db::ColumnText(destination, 5));
  }
  // The loop also ends when reading breaks off, so completeness is checked before the list of keys
  // is relied on.
  const bool complete = db::RowsComplete(destination);
  db::FinishQuery(destination);
  if (!complete) return StatementFailure("destination", statement);

  for (const ForeignKey& key : keys) {
    // The parent's schema is compared too, since `tables` holds bare names: a same-named table in
    // another database doesn't count as written.
    if (!Listed(tables, key.table) && !(key.referenced_schema == database && Listed(tables, key.referenced_table))) {
      continue;
    }
    // For a key (a, b) to (x, y), child_present is "c.`a` IS NOT NULL AND c.`b` IS NOT NULL" and
    // match is "p.`x` = c.`a` AND p.`y` = c.`b`".
    std::string child_present, match;
    for (size_t i = 0; i < key.columns.size(); ++i) {
      const std::string child = "c." + db::BackQuoted(key.columns[i]);
      child_present += (i > 0 ? " AND " : "") + child + " IS NOT NULL";
      match += (i > 0 ? " AND " : "") + std::string("p.") + db::BackQuoted(key.referenced_columns[i]) + " = " + child;
    }
    statement = "SELECT COUNT(*) FROM " + db::BackQuoted(database) + "." + db::BackQuoted(key.table) + " c WHERE " +
                child_present + " AND NOT EXISTS (SELECT 1 FROM " + db::BackQuoted(key.referenced_schema) + "." +
                db::BackQuoted(key.referenced_table) + " p WHERE " + match + ")";
    if (!db::Query(destination, statement)) return StatementFailure("destination", statement);
    std::uint64_t count = 0;
    if (db::NextRow(destination)) {
      // Builds the number digit by digit: "42" gives 4, then 4 * 10 + 2.
      for (char c : db::ColumnText(destination, 0)) {
        if (c < '0' || c > '9') break;
        count = count * 10 + static_cast<std::uint64_t>(c - '0');
      }
    }
    db::FinishQuery(destination);
    if (count > 0) found.push_back({key.table, key.constraint, key.columns, key.referenced_table, count});
  }
  return Status::Ok();
}

std::string OrphanMessage(const OrphanRows& orphans) {
  std::string columns;
  for (const std::string& c : orphans.columns) columns += (columns.empty() ? "" : ", ") + c;
  const bool one = orphans.count == 1;
  return std::to_string(orphans.count) + (one ? " row of " : " rows of ") + orphans.table +
         (one ? " has" : " have") + " no row in " + orphans.referenced_table + " for the foreign key " +
         orphans.constraint + " (" + columns + ")";
}

}  // namespace qm
