/*
 * Turns a failed statement into a Status: the shorter overloads fill in the cause or the
 * statement, and the fullest one shortens the text for ReadFailure.
 */
#include "data/statement_failure.h"

#include "db/connection.h"

namespace qm {

std::string ShownStatement(const std::string& statement) {
  constexpr size_t kShown = 1000;
  if (statement.size() <= kShown) return statement;
  // A UTF-8 character in bytes 999 and 1000 moves the cut back to 999.
  size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(statement[cut]) & 0xC0) == 0x80) --cut;
  return statement.substr(0, cut) + " ...";
}

Status StatementFailure(const char* side, const std::string& statement) {
  return StatementFailure(side, statement, db::LastFailure());
}

Status StatementFailure(const char* side, const std::string& statement, const Status& cause) {
  return ReadFailure(side, ShownStatement(statement), cause);
}

Status StatementFailure(const char* side, const Status& failure) {
  return StatementFailure(side, failure.statement(), failure);
}

}  // namespace qm
