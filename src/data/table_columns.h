// What the data comparison needs to know about a table's columns and keys, read
// from information_schema: each column's type, character set, collation,
// nullability and whether the server generates it; the unique indexes; the
// estimated row count.
//
// Threads: whichever thread owns the connection (the comparison job's).
// Failure: a reader returns the failure of the call that failed, naming its
// statement (SQLSTATE, native code and lost link kept).
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

#include "data/value_literal.h"
#include "db/connection.h"
#include "db/status.h"

namespace qm {

struct TableColumn {
  std::string Name;
  std::string DataType;    // "int", "varchar", "enum", ... (lower case)
  std::string ColumnType;  // "int(11)", "varchar(10)", ...
  std::string Charset;     // "" for non-character columns
  std::string Collation;   // "" for non-character columns
  bool Nullable = false;
  bool Generated = false;  // VIRTUAL or STORED: the server computes its value
  bool Invisible = false;  // left out of SELECT * and of an INSERT without a column list
  // ROW START / ROW END of a system-versioned table: the server stamps them,
  // and a row's history shares its other values.
  bool RowPeriod = false;
  ValueKind Kind() const { return KindOfDataType(DataType); }
};

// The columns of database.table in the table's order. An empty list when
// information_schema knows no such table (it may not exist). When names that
// differ only in letter case match several tables, the exact name wins.
Status ReadTableColumns(db::DbConnection* connection, const std::string& database, const std::string& table,
                        std::vector<TableColumn>& columns);

// One index of a table, as information_schema.STATISTICS lists it.
struct TableIndex {
  std::string Name;
  std::string Type;  // "BTREE", "HASH", "FULLTEXT", "SPATIAL"
  bool Unique = false;
  std::vector<std::string> Columns;  // in index order
  std::vector<std::size_t> Prefix;   // each column's prefix length; 0 for its whole value
};

// The table's indexes (the primary key included). When names that differ
// only in letter case match several tables, the exact name wins.
Status ReadIndexes(db::DbConnection* connection, const std::string& database, const std::string& table,
                   std::vector<TableIndex>& indexes);

// The column lists of the table's unique indexes (the primary key included).
Status ReadUniqueIndexes(db::DbConnection* connection, const std::string& database, const std::string& table,
                         std::vector<std::vector<std::string>>& indexes);

// What information_schema.TABLES says of a table, read in one query: whether
// it is SYSTEM VERSIONED, and the server's estimates of its row count
// (TABLE_ROWS) and of a row's length in bytes (AVG_ROW_LENGTH), 0 when it
// has none. Never fails the comparison: what cannot be read is false or 0
// (the comparison's own reads then say why).
struct TableFigures {
  bool system_versioned = false;
  std::uint64_t rows = 0;
  std::uint64_t row_length = 0;
};
TableFigures ReadTableFigures(db::DbConnection* connection, const std::string& database, const std::string& table);

// Column names match as the server matches them: letter case ignored (ASCII).
bool SameColumnName(const std::string& a, const std::string& b);

// The column named `name`: the exact spelling first, then ignoring letter case;
// null when there is none.
const TableColumn* FindColumn(const std::vector<TableColumn>& columns, const std::string& name);

}  // namespace qm
