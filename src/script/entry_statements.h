// The statements of an entry kept outside its CommandText, and the way the
// data comparison hands a table's statements to its caller as it makes them.
//
// The window keeps every statement in the list. The command line, which may
// write a data script of many gigabytes, gives the comparison a sink that
// keeps them in a file on disk (statement_spool.h): the list's data entry
// then holds what the summaries read (its name, kind, action, losses and the
// first statement, in CommandText) and `Statements`, where the rest is read
// back from.
//
// Threads: a sink is used by the comparison's thread; an EntryStatements by
// one thread at a time.
// Failure: reading back or keeping statements can fail (the disk is full, a
// read error): a Status naming the file and the system's message.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "db/status.h"
#include "script/script_item.h"

namespace qm {

// Called with each statement in order; false stops the walk.
using StatementVisitor = std::function<bool(std::string_view statement)>;

class EntryStatements {
 public:
  virtual ~EntryStatements() = default;
  // How many pieces ForEachStatement gives for the entry's whole text.
  virtual std::size_t Count() const = 0;
  // Calls `each` with the pieces ForEachStatement would give for the entry's
  // whole text, in order; a piece's view lasts until `each` returns. Ok
  // whether or not `each` stopped the walk; an error when the pieces cannot
  // be read back (the walk then ends early).
  virtual Status ForEach(const StatementVisitor& each) const = 0;
};

// Where the data comparison puts a table's statements instead of the entry's
// CommandText (DataComparisonOptions::sink). One entry at a time: Begin, any
// number of Append, End.
class RowStatementSink {
 public:
  virtual ~RowStatementSink() = default;
  // A table's statements are coming.
  virtual Status Begin() = 0;
  // The next bytes of the entry: its statements in the order they run, each
  // followed by StatementSeparator; a piece may end anywhere, inside a
  // statement too.
  virtual Status Append(std::string_view bytes) = 0;
  // Every statement is there. As in a data entry's CommandText, the final
  // separator's last character is not part of the entry: its last statement
  // ends with a carriage return and line feed. `statements` becomes where
  // the entry's statements are read back from.
  virtual Status End(std::shared_ptr<const EntryStatements>& statements) = 0;
};

// The statements of `item`: from item.Statements when it has them, else the
// pieces of its CommandText. Same results as EntryStatements::ForEach.
Status ForEachEntryStatement(const ScriptItem& item, const StatementVisitor& each);

// How many pieces ForEachEntryStatement gives for `item`.
std::size_t EntryStatementCount(const ScriptItem& item);

}  // namespace qm
