// How the data comparison reports a statement that failed: the side, the
// statement as far as a message shows it, and the server's message.
//
// Any thread: without a cause, the failure is the calling thread's last one
// (db::LastFailure). The result keeps the cause's SQLSTATE, native code and
// lost-link flag.
#pragma once

#include <string>

#include "db/status.h"

namespace qm {

// A statement as an error message shows it: the first 1000 bytes (cut on a
// character boundary) and " ..." when there is more; key lists can be far
// longer than the part that names the table.
std::string ShownStatement(const std::string& statement);

// "Reading the <side> failed: <statement> -- <the server's message>".
Status StatementFailure(const char* side, const std::string& statement);
Status StatementFailure(const char* side, const std::string& statement, const Status& cause);
// The same for a failure that names its own statement (a reader's Status).
Status StatementFailure(const char* side, const Status& failure);

}  // namespace qm
