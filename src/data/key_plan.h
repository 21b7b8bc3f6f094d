// How the data comparison reads one table: for each key column, the
// expressions by which the source and the destination read, compare and sort
// its values so that both orders agree; whether the key identifies a source row
// alone; and the SELECT list and INSERT head that carry every value unchanged.
//
// Pure functions over what table_columns.h read; any thread.
// Failure: PlanKeyColumn returns an error naming the table and the column when
// the two sides' types cannot be matched or the collation is unknown.
#pragma once

#include <string>
#include <vector>

#include "data/table_columns.h"
#include "data/value_literal.h"
#include "db/status.h"

namespace qm {

// One key column as both sides' queries use it.
struct KeyColumn {
  std::string source_name;   // as the source's catalogue spells it
  std::string source_where;  // the source column, in conditions
  std::string source_order;  // its sort expression, consistent with those conditions
  ValueKind source_kind = ValueKind::Text;
  std::string destination;   // the destination's expression: read, compared and sorted
  ValueKind destination_kind = ValueKind::Text;
  bool destination_nullable = true;
  int result_index = -1;     // position in the source's SELECT *, -1 when absent
  // The key value as text that is equal on both sides exactly when the source
  // calls the values equal (its collation's weights, a canonical number);
  // 'N' for NULL. Read where rows are matched by the program.
  std::string source_normal;
  std::string destination_normal;
  // Both normalised forms are the values as they are read (whole numbers).
  bool normal_is_value = false;
  // The destination's own column, as UPDATE and DELETE name it.
  std::string destination_column;
  ValueKind destination_column_kind = ValueKind::Text;
  // True on the destination for a value the source's character set holds
  // (and for NULL): converted into it and back it keeps its bytes. A value
  // the conversion changes ('a\U0001F600' into latin1 is 'a?') is no value of
  // the source, so it matches no source key. Empty when no value of the
  // destination's column can change so.
  std::string destination_lossless;
  // The destination column's character set when its collation is not the
  // source's: it may call two rows equal that the source tells apart ('a'
  // and 'A' under a case-insensitive collation against a binary one), so an
  // UPDATE or DELETE names the row by its bytes as well. Empty otherwise.
  std::string destination_exact;
};

// Plans the key column `name` of `table` from its source column and its
// destination column (null when the destination does not list it).
Status PlanKeyColumn(const std::string& table, const std::string& name, const TableColumn& source,
                     const TableColumn* destination, KeyColumn& key);

// The destination_lossless conditions of `keys` joined by AND; empty when
// none has one. The destination's rows matched against the source's are
// those where it holds.
std::string LosslessKeys(const std::vector<KeyColumn>& keys);

// The expression whose text is `expression`'s value normalised as `like`
// (the source column) compares it: see KeyColumn::source_normal.
std::string NormalizedKeyExpression(const std::string& expression, const TableColumn& like);

// True when the column's collation weighs every character in units of one
// width (2 or 3 bytes in the Unicode sets, 1 in the single-byte ones), so that
// a space's weight can be cut off the end of a weight string; not so for the
// sets of mixed widths (gbk, sjis, ...) and the single-byte Czech collations.
bool WeighsInEqualUnits(const TableColumn& column);

// True when the collation weighs in levels (letters, then accents, then case:
// the UCA 14 collations but the accent- and case-insensitive ones, Thai's
// _w2), each compared on its own; WEIGHT_STRING(x LEVEL n) gives level n.
bool WeighsInLevels(const std::string& collation);

// The row's values beyond its key as one digest: MD5 over every column of
// `columns` that is neither a key column nor generated, each in hex (text in
// utf8mb4) or 'N' for NULL, so NULL, '' and 'NULL' differ and bytes count.
// `present` names the columns as the side reading them has them; a column
// it lacks counts as NULL. "''" when there are no such columns.
std::string RowDigestExpression(const std::vector<TableColumn>& columns, const std::vector<std::string>& key_columns,
                                const std::vector<TableColumn>* present = nullptr);

// The same values as text for the sync mode's range checksums
// (range_checksum.h): CONCAT_WS of a part per column, which tells rows apart
// exactly as the digest does but costs the server less to make: a string is
// its byte length, ':' and its bytes (in utf8mb4 for text), a number or date
// its text, NULL 'N'. "''" when there are no such columns.
std::string RowChecksumText(const std::vector<TableColumn>& columns, const std::vector<std::string>& key_columns,
                            const std::vector<TableColumn>* present = nullptr);

// The columns an UPDATE sets: neither key nor generated, in table order.
std::vector<const TableColumn*> UpdatedColumns(const std::vector<TableColumn>& columns,
                                               const std::vector<std::string>& key_columns);

// True when some unique index lies within the key columns: no two source rows
// then share a key, so a range can be paged by "key after the last row read".
bool KeyIsUnique(const std::vector<std::vector<std::string>>& unique_indexes,
                 const std::vector<std::string>& key_columns);

// True when the key identifies a source row: some unique index (the primary
// key included) lies within the key columns and none of its columns takes NULL.
// A system-versioning period column of an index is passed over.
bool KeyIdentifiesRows(const std::vector<std::vector<std::string>>& unique_indexes,
                       const std::vector<std::string>& key_columns, const std::vector<TableColumn>& columns);

// True when a column's text is read as its own bytes rather than converted to
// utf8mb4 and back (see key_plan.cpp for which ones).
bool ReadAsOwnBytes(const TableColumn& column, const std::vector<std::string>& key_columns);

// What the source is asked for and how each row becomes an INSERT.
struct SourceSelect {
  // "*", or the source's columns named one by one when SELECT * would lose
  // values: invisible columns, FLOAT values (printed to 6 digits only), text
  // in character sets that do not survive the trip through utf8mb4.
  std::string select_list = "*";
  // "INSERT INTO db.t VALUES(", with the column list when invisible columns
  // take values too.
  std::string insert_head;
  // Per source column: the character set introducer its bytes are written
  // with ("_cp932 "), when they are read unconverted; else empty.
  std::vector<std::string> raw_introducer;
};

// `destination_table` is the quoted "db.t" the INSERT statements name.
// `name_columns`: the INSERT names every column, as it must when the
// destination's columns differ in order or names from the source's.
SourceSelect PlanSourceSelect(const std::vector<TableColumn>& columns, const std::vector<std::string>& key_columns,
                              const std::string& destination_table, bool name_columns = false);

// True when the destination's columns are not the source's, name for name in
// the same order (an empty destination list: the table is not there yet).
bool ColumnsDiffer(const std::vector<TableColumn>& source, const std::vector<TableColumn>& destination);

}  // namespace qm
