/*
 * Each constructor reads the old value, finishes that query before sending its SET, and keeps in
 * changed_ whether the SET succeeded, which alone decides if the destructor sends anything.
 */
#include "data/session_guard.h"

#include "data/value_literal.h"

namespace qm {

LongKeyLists::LongKeyLists(db::DbConnection* source) : source_(source) {
  if (db::Query(source_, "SELECT @@SESSION.in_predicate_conversion_threshold") && db::NextRow(source_)) {
    previous_ = db::ColumnText(source_, 0);
  }
  db::FinishQuery(source_);
  // The destructor puts this value back unquoted, so only digits count; a failed read leaves it
  // empty and the setting untouched.
  bool digits = !previous_.empty() && previous_.find_first_not_of("0123456789") == std::string::npos;
  changed_ = digits && previous_ != "0" && db::Execute(source_, "SET SESSION in_predicate_conversion_threshold = 0");
  db::ClearLastError();
}

LongKeyLists::~LongKeyLists() {
  if (changed_) db::Execute(source_, "SET SESSION in_predicate_conversion_threshold = " + previous_);
}

SessionInUtc::SessionInUtc(db::DbConnection* connection) : connection_(connection) {
  if (db::Query(connection_, "SELECT @@SESSION.time_zone") && db::NextRow(connection_)) {
    previous_ = db::ColumnText(connection_, 0);
  }
  db::FinishQuery(connection_);
  changed_ = !previous_.empty() && previous_ != "+00:00" &&
             db::Execute(connection_, "SET SESSION time_zone = '+00:00'");
  db::ClearLastError();
}

SessionInUtc::~SessionInUtc() {
  // A zone can be a name such as SYSTEM, so it goes back as a text literal.
  if (changed_) db::Execute(connection_, "SET SESSION time_zone = " + TextLiteral(previous_));
}

}  // namespace qm
