// Telling that the two sides of `compare` are one database: the same server
// (the same host name, port and data directory, whichever way each side
// reached it: TCP, the socket, a DSN) and the same database name. Such a
// comparison finds nothing, which is more often a slip in the options than
// what was meant, so the command line warns.
//
// Main thread (it runs a query on each connection). Failure: a server whose
// identity cannot be read counts as a different one (no warning).
#pragma once

#include <string>

#include "db/connection.h"

namespace qm::cli {

bool SameDatabase(db::DbConnection* source, const std::string& source_database, db::DbConnection* destination,
                  const std::string& destination_database);

}  // namespace qm::cli
