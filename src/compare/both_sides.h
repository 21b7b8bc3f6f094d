// Reading the source and the destination at the same time, one thread per
// connection: each side's reads run on their own connection exactly as they
// would one after the other, so the result does not depend on the overlap.
//
// Threads: called from the comparison's thread; `read_source` runs on it and
// `read_destination` on a thread of its own, which has ended when this
// returns. The connection layer's last error is per thread, so each function
// must turn its failures into its Status itself.
// Failure: the source's failure when it failed, otherwise the destination's.
// An exception from `read_source` passes to the caller once the other thread
// has ended; `read_destination` must not throw on its thread.
#pragma once

#include <functional>

#include "db/connection.h"
#include "db/status.h"

namespace qm {

Status ReadBothSides(db::DbConnection* source, db::DbConnection* destination,
                     const std::function<Status()>& read_source, const std::function<Status()>& read_destination);

}  // namespace qm
