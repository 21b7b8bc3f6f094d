// One execution at a time per destination database: a named server lock
// (GET_LOCK, timeout 0) taken on the executing connection before the first
// entry and released after the last. A second execution on the same
// destination database finds the lock held and is refused, naming the
// connection that holds it (IS_USED_LOCK).
//
// Threads: the execution job's thread, on the destination connection.
// Failure: Take returns a failure naming LockStatement(name): its message
// says who holds the lock, or is the server's when GET_LOCK itself failed
// (with its SQLSTATE, native code and lost link). Release reports nothing;
// a lock of a dead connection is released by the server.
#pragma once

#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/status.h"

namespace qm {

// "quillmere.execute." + the database name; a name longer than the server's
// 64 characters keeps its first 40 bytes and a hash of the whole.
std::string DestinationLockName(std::string_view database);

// The statement Take sends, as an error entry names it.
std::string LockStatement(std::string_view name);

Status TakeDestinationLock(db::DbConnection* connection, const std::string& name);
void ReleaseDestinationLock(db::DbConnection* connection, const std::string& name);

}  // namespace qm
