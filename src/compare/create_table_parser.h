// The CREATE TABLE parser: turns the server's SHOW CREATE TABLE text into the
// columns, keys and table options that the table comparison matches, and
// loads them for every base table of a connection's current database.
//
// The parser is line- and keyword-based: it relies on the server's layout (one
// column or key per line, back-quoted identifiers, the table options on the
// closing line that begins with ")"). Keywords are matched exactly, upper case
// only; a line that fits no form is skipped. A name is the whole back-quoted
// identifier, spaces included, a doubled back-quote inside kept as printed;
// table options are read only outside the closing line's quoted text.
//
// Threads: ParseCreateTable, FindCharacterSet and FindCollation are pure (any
// thread). LoadTableDefinitions runs on the thread that owns the connection.
// Failure: the parser never fails. LoadTableDefinitions returns an error that
// names the side, the statement and the server's message when the listing or
// any SHOW CREATE TABLE fails or answers without a definition, and then leaves
// the list as it was given: a failed read never looks like a missing table or
// a table without columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/status.h"

namespace qm {

// One key or constraint line of a CREATE TABLE text.
struct KeyDefinition {
  std::string Name;  // without its back-quotes
  std::string Line;  // the whole line, spaces trimmed, trailing commas removed
};

// One column line of a CREATE TABLE text.
struct ColumnDefinition {
  std::string Name;        // without its back-quotes
  std::string Charset;     // the word after CHARACTER SET; "" when none is named
  std::string Collation;   // the word after COLLATE; "" when none is named
  std::string Definition;  // everything after the name and one space, trailing commas removed
};

// One option of a CREATE TABLE text's closing line: its name (CHARSET for
// DEFAULT CHARSET) and its value as the server prints it, a comment's quotes
// included (COMMENT, 'it''s').
struct TableOptionValue {
  std::string Name;
  std::string Value;
};

// One table as the table comparison sees it.
struct TableDefinition {
  std::string Name;        // as the server's table listing gives it
  std::string CreateText;  // the server's CREATE TABLE statement with ";" appended
  std::string PrimaryKey;  // the PRIMARY KEY line, trimmed, trailing commas removed; "" when none
  std::string Engine;      // ENGINE= of the closing line
  std::string Charset;     // CHARSET= of the closing line
  std::string Collation;   // COLLATE= of the closing line; "" when it has none
  std::vector<KeyDefinition> Keys;         // lines beginning with KEY
  std::vector<KeyDefinition> UniqueKeys;   // lines beginning with UNIQUE
  std::vector<KeyDefinition> ForeignKeys;  // lines beginning with CONSTRAINT
  std::vector<ColumnDefinition> Columns;   // column lines, in table order
  // What the complete rules compare beyond the fields above:
  std::vector<KeyDefinition> TextKeys;     // lines beginning with FULLTEXT or SPATIAL
  std::vector<std::string> KeyOrder;       // names of the KEY, UNIQUE, FULLTEXT and SPATIAL lines, in text order
  std::vector<TableOptionValue> Options;   // every NAME=value of the closing line, in text order
  bool SystemVersioned = false;            // the closing line ends WITH SYSTEM VERSIONING
  bool SystemPeriod = false;               // a PERIOD FOR SYSTEM_TIME line names the row-start and -end columns
  std::string Partitioning;                // the lines after the closing line joined by spaces, without the
                                           // final ";" (PARTITION BY ...); "" when the table has none
};

// Fills PrimaryKey, Engine, Charset, Collation, the key lists, the columns,
// the options and the partitioning of `table` from a CREATE TABLE text.
void ParseCreateTable(std::string_view text, TableDefinition& table);

// The character-set name in a column definition ("varchar(5) CHARACTER SET
// latin1 ..." gives "latin1"), or "".
std::string FindCharacterSet(std::string_view definition);
// The collation name in a column definition (the word after COLLATE), or "".
std::string FindCollation(std::string_view definition);

// Appends one parsed TableDefinition per base table of the connection's
// current database, in the order of the server's listing. `side` ("source" /
// "destination") names the connection in an error.
Status LoadTableDefinitions(db::DbConnection* connection, std::vector<TableDefinition>& tables,
                            std::string_view side);

}  // namespace qm
