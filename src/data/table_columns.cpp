/*
 * Reads one table's columns, indexes and size estimates from information_schema over the caller's
 * connection, and looks up columns by name in lists already read. ReadTableColumns and ReadIndexes
 * first gather every row, check that the rows came through complete, and only then choose one
 * table and append to the caller's list, so a failed read leaves that list untouched.
 * ReadUniqueIndexes filters what ReadIndexes gives. ReadTableFigures reports no failure and leaves
 * its defaults in place instead.
 */
#include "data/table_columns.h"

#include <cctype>

#include "db/quoting.h"

namespace qm {
namespace {

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which a plain char above 127 can be, hence the cast
  // to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string TableFilter(const std::string& database, const std::string& table) {
  // Both names are compared as data here, so they are text literals and not quoted identifiers.
  return "TABLE_SCHEMA = " + TextLiteral(database) + " AND TABLE_NAME = " + TextLiteral(table);
}

std::string ColumnsStatement(const std::string& database, const std::string& table) {
  // ReadTableColumns fetches these by position, 0 to 8, so a change to the list must be made there
  // too.
  return "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, CHARACTER_SET_NAME, COLLATION_NAME, "
         "IS_NULLABLE, EXTRA, GENERATION_EXPRESSION FROM information_schema.COLUMNS WHERE " +
         TableFilter(database, table) + " ORDER BY TABLE_NAME, ORDINAL_POSITION";
}

std::string IndexesStatement(const std::string& database, const std::string& table) {
  // ReadIndexes joins neighbouring rows of one index, so it relies on this order to keep an
  // index's parts together and in sequence.
  return "SELECT TABLE_NAME, INDEX_NAME, INDEX_TYPE, NON_UNIQUE, COLUMN_NAME, SUB_PART FROM "
         "information_schema.STATISTICS WHERE " +
         TableFilter(database, table) + " ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX";
}

}  // namespace

bool SameColumnName(const std::string& a, const std::string& b) {
  // Equal lengths also make it valid to index b with a's positions below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The result points into `columns`, so it holds only while that vector is not changed. Two passes
// let an exact "id" win even when "ID" stands before it.
const TableColumn* FindColumn(const std::vector<TableColumn>& columns, const std::string& name) {
  for (const TableColumn& c : columns) {
    if (c.Name == name) return &c;
  }
  for (const TableColumn& c : columns) {
    if (SameColumnName(c.Name, name)) return &c;
  }
  return nullptr;
}

namespace {

// The failure of the read, naming its statement: a failure even when no call
// left one (a none side), which then reads "(no message from the server)".
Status FailureOf(const std::string& statement) {
  Status failure = db::LastFailure();
  if (failure.ok()) failure = Status::Error("");
  return failure.WithStatement(statement);
}

}  // namespace

Status ReadTableColumns(db::DbConnection* connection, const std::string& database, const std::string& table,
                        std::vector<TableColumn>& columns) {
  const std::string statement = ColumnsStatement(database, table);
  if (!db::Query(connection, statement)) return FailureOf(statement);
  // Each column is kept with its table's name, because which table to keep is known only once all
  // rows are in.
  std::vector<std::pair<std::string, TableColumn>> found;
  while (db::NextRow(connection)) {
    std::string table_name = db::ColumnText(connection, 0);
    TableColumn c;
    c.Name = db::ColumnText(connection, 1);
    c.DataType = Lower(db::ColumnText(connection, 2));
    c.ColumnType = db::ColumnText(connection, 3);
    c.Charset = db::ColumnText(connection, 4);
    c.Collation = db::ColumnText(connection, 5);
    c.Nullable = db::ColumnText(connection, 6) == "YES";
    std::string extra = db::ColumnText(connection, 7);
    // "VIRTUAL GENERATED" / "STORED GENERATED"; MySQL's "DEFAULT_GENERATED"
    // marks an expression default, which takes a value like any column.
    c.Generated = extra.find("VIRTUAL GENERATED") != std::string::npos ||
                  extra.find("STORED GENERATED") != std::string::npos ||
                  extra.find("PERSISTENT") != std::string::npos;
    c.Invisible = extra.find("INVISIBLE") != std::string::npos;
    const std::string expression = db::ColumnText(connection, 8);
    // The expression must match exactly, and only a column already found to be generated can count
    // as a period column.
    c.RowPeriod = c.Generated && (expression == "ROW START" || expression == "ROW END");
    found.emplace_back(std::move(table_name), std::move(c));
  }
  // The loop's end does not by itself tell the last row from a broken read, so this is asked
  // before the query is finished.
  const bool complete = db::RowsComplete(connection);
  db::FinishQuery(connection);
  if (!complete) return FailureOf(statement);
  if (found.empty()) return Status::Ok();
  // The lookup may ignore letter case; keep one table, the exact name if listed.
  std::string chosen = found.front().first;
  // Asked for "Orders" with rows of "ORDERS" listed first, `chosen` starts as "ORDERS" and changes
  // to "Orders" here; without an exact match the first table listed stays.
  for (const auto& [name, column] : found) {
    if (name == table) {
      chosen = name;
      break;
    }
  }
  for (auto& [name, column] : found) {
    // Columns are added to whatever the caller's vector already holds; nothing clears it.
    if (name == chosen) columns.push_back(std::move(column));
  }
  return Status::Ok();
}

Status ReadIndexes(db::DbConnection* connection, const std::string& database, const std::string& table,
                   std::vector<TableIndex>& indexes) {
  const std::string statement = IndexesStatement(database, table);
  if (!db::Query(connection, statement)) return FailureOf(statement);
  struct Row {
    std::string table;
    TableIndex part;  // one column of an index
  };
  std::vector<Row> found;
  while (db::NextRow(connection)) {
    Row row;
    row.table = db::ColumnText(connection, 0);
    row.part.Name = db::ColumnText(connection, 1);
    row.part.Type = db::ColumnText(connection, 2);
    row.part.Unique = db::ColumnText(connection, 3) == "0";
    row.part.Columns.push_back(db::ColumnText(connection, 4));
    // The leading digits make the number: "10" gives 1, then 10. Text without a leading digit
    // leaves 0, which stands for the whole column.
    std::size_t prefix = 0;
    for (char c : db::ColumnText(connection, 5)) {
      if (c < '0' || c > '9') break;
      prefix = prefix * 10 + static_cast<std::size_t>(c - '0');
    }
    row.part.Prefix.push_back(prefix);
    found.push_back(std::move(row));
  }
  const bool complete = db::RowsComplete(connection);
  db::FinishQuery(connection);
  if (!complete) return FailureOf(statement);
  if (found.empty()) return Status::Ok();
  std::string chosen = found.front().table;
  for (const Row& row : found) {
    if (row.table == table) {
      chosen = row.table;
      break;
    }
  }
  for (Row& row : found) {
    if (row.table != chosen) continue;
    // Rows (PRIMARY, a), (PRIMARY, b), (uq, c) become PRIMARY with a and b, then uq with c. The
    // vector should come in empty, since a last entry of the same name would be extended. Columns
    // and Prefix grow together, so their positions keep matching.
    if (indexes.empty() || indexes.back().Name != row.part.Name) {
      indexes.push_back(std::move(row.part));
    } else {
      indexes.back().Columns.push_back(std::move(row.part.Columns.front()));
      indexes.back().Prefix.push_back(row.part.Prefix.front());
    }
  }
  return Status::Ok();
}

Status ReadUniqueIndexes(db::DbConnection* connection, const std::string& database, const std::string& table,
                         std::vector<std::vector<std::string>>& indexes) {
  std::vector<TableIndex> all;
  if (Status read = ReadIndexes(connection, database, table, all); !read.ok()) return read;
  for (TableIndex& index : all) {
    // Prefix lengths are dropped here, so an index on a column's first 10 characters looks like
    // one on the whole column; a caller that needs them uses ReadIndexes.
    if (index.Unique) indexes.push_back(std::move(index.Columns));
  }
  return Status::Ok();
}

TableFigures ReadTableFigures(db::DbConnection* connection, const std::string& database, const std::string& table) {
  const std::string statement = "SELECT TABLE_NAME, TABLE_TYPE, TABLE_ROWS, AVG_ROW_LENGTH FROM information_schema.TABLES "
                                "WHERE " + TableFilter(database, table);
  // Stops at the first character that is not a digit, so empty text gives 0.
  auto number = [](const std::string& text) {
    std::uint64_t value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') break;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
  };
  TableFigures figures;
  if (db::Query(connection, statement)) {
    // The filter may match names in other letter cases: the exact name wins.
    bool exact = false, any = false;
    while (db::NextRow(connection)) {
      const bool same = db::ColumnText(connection, 0) == table;
      // The first row is taken provisionally, an exact match replaces it, and everything after
      // that is skipped. For "Orders", the rows "ORDERS", "Orders", "orders" end with the second
      // one's figures. Skipping instead of breaking off reads the result to its end.
      if (exact || (any && !same)) continue;
      any = true;
      exact = same;
      // Only an exactly named row can set this flag; a match in other letter case supplies just
      // the estimates.
      figures.system_versioned = same && db::ColumnText(connection, 1) == "SYSTEM VERSIONED";
      figures.rows = number(db::ColumnText(connection, 2));
      figures.row_length = number(db::ColumnText(connection, 3));
    }
  }
  db::FinishQuery(connection);
  return figures;
}

}  // namespace qm
