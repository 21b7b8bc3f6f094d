// Reading what the comparison needs from one side, where no answer is always
// an error: the current database's name, objects' CREATE statements, and
// many statements in few requests (BatchReader).
//
// Threads: the thread that owns the connection.
// Failure: a Status naming the side, the statement and the server's message
// (or what was missing: no row, or a definition the account may not read).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/catalogue.h"
#include "db/connection.h"
#include "db/status.h"

namespace qm {

// "Reading the <side> failed: the side is not connected".
Status NotConnected(std::string_view side);

// The connection's current database into `name`. A connection without one is
// an error too: every catalogue read names the database.
Status ReadCurrentDatabase(db::DbConnection* connection, std::string_view side, std::string& name);

// The object's CREATE statement with ";" appended into `text`, and, when
// `sql_mode` is given, the sql_mode a routine or trigger was created under.
Status ReadDefinition(db::DbConnection* connection, const std::string& name, const db::ObjectKind& kind,
                      std::string_view side, std::string& text, std::string* sql_mode = nullptr);

// "SHOW CREATE <KIND> `name`;", or "" for a kind that has none.
std::string ShowCreateStatement(const std::string& name, const db::ObjectKind& kind);

// ReadDefinition on a result already open: the answer to `statement`, the
// object's ShowCreateStatement. Reads its first row; `time_zone`, when given,
// receives an event's time zone (its STARTS and ENDS are in that zone).
Status TakeDefinition(db::DbConnection* connection, const db::ObjectKind& kind, std::string_view side,
                      const std::string& statement, std::string& text, std::string* sql_mode = nullptr,
                      std::string* time_zone = nullptr);

// Runs statements in as few requests as the server takes, and hands each
// statement's result to the caller in order. On MariaDB a request carries a
// few hundred statements as one compound statement (BEGIN NOT ATOMIC ...
// END), which the server runs in one round trip, each statement giving its
// own result; the driver's multi-statement texts would be cut up by the
// driver and sent one prepared statement at a time. A server that does not
// know compound statements is asked one statement at a time.
//
// Threads: the thread that owns the connection.
// Failure: the first statement that fails (its result in error, or none at
// all) stops the rest; the Status names the side, that statement and the
// server's message. A `take` that fails stops the rest with its Status.
class BatchReader {
 public:
  BatchReader(db::DbConnection* connection, std::string_view side) : connection_(connection), side_(side) {}

  // `take(i)` is called with statement i's result open; it reads its rows
  // with db::NextRow (checking db::RowsComplete) and never finishes the
  // query. `failed_at`, when given, receives the index of the statement
  // whose result or take failed (statements.size() when none did).
  Status Run(const std::vector<std::string>& statements, const std::function<Status(size_t)>& take,
             size_t* failed_at = nullptr);

 private:
  Status RunCompound(const std::vector<std::string>& statements, size_t first, size_t end,
                     const std::function<Status(size_t)>& take, size_t& failed, bool& refused);
  Status RunOne(const std::string& statement, size_t index, const std::function<Status(size_t)>& take);

  db::DbConnection* connection_;
  std::string_view side_;
  bool compound_ = true;  // false once the server refused a compound statement
};

}  // namespace qm
