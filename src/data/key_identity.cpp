/*
 * Checks each selected table's key columns against the source's column definitions and unique
 * indexes, and collects the entries whose key does not identify a row.
 */
#include "data/key_identity.h"

#include "data/key_plan.h"
#include "data/statement_failure.h"
#include "data/table_columns.h"
#include "db/catalogue.h"

namespace qm {

// Entries are appended to `found`, which is not cleared first; the first failed read ends the
// check, leaving those already appended.
Status FindKeysThatDoNotIdentifyRows(db::DbConnection* source, const DataTableSelection& selection,
                                     DataTableSelection& found) {
  if (selection.empty()) return Status::Ok();
  const std::string database = db::CurrentDatabaseName(source);
  db::FinishQuery(source);
  for (const DataTableEntry& entry : selection) {
    std::vector<TableColumn> columns;
    std::string statement;
    if (!ReadTableColumns(source, database, entry.TableName, columns, statement)) {
      return StatementFailure("source", statement);
    }
    // A table for which no columns came back is passed over, neither reported in `found` nor
    // treated as a failure.
    if (columns.empty()) continue;
    std::vector<std::vector<std::string>> indexes;
    if (!ReadUniqueIndexes(source, database, entry.TableName, indexes, statement)) {
      return StatementFailure("source", statement);
    }
    if (!KeyIdentifiesRows(indexes, entry.KeyColumns, columns)) found.push_back(entry);
  }
  return Status::Ok();
}

// Table `t` with key columns a and b reads `t (a, b)`.
std::string KeyDescription(const DataTableEntry& entry) {
  std::string text = entry.TableName + " (";
  for (size_t i = 0; i < entry.KeyColumns.size(); ++i) text += (i > 0 ? ", " : "") + entry.KeyColumns[i];
  return text + ")";
}

}  // namespace qm
