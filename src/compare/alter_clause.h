// The clauses of an ALTER TABLE as data, and the one place that turns them
// into text. The table comparison decides which clauses a table needs and
// in which order; Render writes them, so every clause kind has exactly one
// text and every name is quoted by the program-wide rule.
//
// Names in the records are real names (a back-quote in a name is one
// back-quote); Render quotes them. Definitions, key lines and option values
// are the server's own text and are written as they are.
//
// Threads: pure functions and plain values; any thread.
// Failure: none; a statement without clauses renders as no statement.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qm::alter {

// Where a column goes in its table: nothing written (it stays where it is, or
// an added one goes last), FIRST, or AFTER another column.
struct ColumnPlace {
  enum class Kind { Unstated, First, After };
  Kind Where = Kind::Unstated;
  std::string Column;  // the column it follows, for After

  static ColumnPlace First() { return {Kind::First, {}}; }
  static ColumnPlace After(std::string column) { return {Kind::After, std::move(column)}; }
};

// ADD COLUMN `name` definition [FIRST | AFTER `column`]
struct AddColumn {
  std::string Name;
  std::string Definition;
  ColumnPlace Place;
};

// DROP COLUMN `name`
struct DropColumn {
  std::string Name;
};

// MODIFY `name` definition [FIRST | AFTER `column`]
struct ModifyColumn {
  std::string Name;
  std::string Definition;
  ColumnPlace Place;
};

// CHANGE `old` `new` definition [FIRST | AFTER `column`], followed by a
// space: the statements have always put one before the comma (and before the
// ";" when it comes last).
struct ChangeColumn {
  std::string OldName;
  std::string NewName;
  std::string Definition;
  ColumnPlace Place;
};

// DROP KEY `PRIMARY`
struct DropPrimaryKey {};

// ADD and a key's line as the server prints it: PRIMARY KEY, KEY, UNIQUE
// KEY, CONSTRAINT ... FOREIGN KEY or CHECK. The names inside the line are
// the server's, already quoted.
struct AddKey {
  std::string Line;
};

// DROP KEY `name`: a plain or unique key.
struct DropKey {
  std::string Name;
};

// DROP FOREIGN KEY `name`
struct DropForeignKey {
  std::string Name;
};

// DROP CONSTRAINT `name`: a CHECK constraint.
struct DropConstraint {
  std::string Name;
};

// NAME=value, a table option with its value as the server prints it
// (ENGINE=InnoDB, CHARSET=latin1, COLLATE=latin1_general_ci).
struct TableOption {
  std::string Name;
  std::string Value;
};

// The whole PARTITION BY clause as the server prints it after the table's
// closing line: the table is repartitioned to it.
struct Partitioning {
  std::string Text;
};

// REMOVE PARTITIONING: the table keeps its rows in one partition-less table.
struct RemovePartitioning {};

// ADD SYSTEM VERSIONING / DROP SYSTEM VERSIONING: the table keeps (or no
// longer keeps) the history of its rows, in row-start and row-end columns of
// its own that SHOW CREATE TABLE does not print.
struct SystemVersioning {
  bool Add = true;
};

// ALGORITHM=value (INSTANT, INPLACE, COPY, DEFAULT): how the server must
// carry out the statement; it refuses the statement rather than use another.
struct Algorithm {
  std::string Value;
};

// LOCK=value (NONE, SHARED, EXCLUSIVE, DEFAULT): the most the server may lock
// the table while it alters it; it refuses the statement rather than lock more.
struct Lock {
  std::string Value;
};

using Clause = std::variant<AddColumn, DropColumn, ModifyColumn, ChangeColumn, DropPrimaryKey, AddKey, DropKey,
                            DropForeignKey, DropConstraint, TableOption, Partitioning, RemovePartitioning,
                            SystemVersioning, Algorithm, Lock>;

// One ALTER TABLE statement: the table's real name and its clauses in order.
struct AlterTable {
  std::string Table;
  std::vector<Clause> Clauses;
};

// The text of one clause, without indentation or separator.
std::string Render(const Clause& clause);

// "ALTER TABLE `table` \r\n", then each clause on a line of its own indented
// by three spaces, all but the last ending in ",\r\n", the last in ";". The
// server takes PARTITION BY and REMOVE PARTITIONING only after the other
// clauses and without a comma before them: the line before one of them ends
// in "\r\n" alone. "" when the statement has no clauses.
std::string Render(const AlterTable& statement);

// The statements of one script entry joined by StatementSeparator; a
// statement without clauses is left out.
std::string Render(const std::vector<AlterTable>& statements);

}  // namespace qm::alter
