// The text of an execution's progress, shared by the command line's status
// line and the window: which entry runs, and for an entry of several
// statements how far it is, its rate and the time left at that rate.
//
// Threads: any (pure functions).
// Failure: none.
#pragma once

#include <string>

#include "execute/executor.h"

namespace qm {

// "0:07", "12:34", "1:02:03" (rounded to the second; negative counts as 0).
std::string DurationText(double seconds);

// "Executing 3/10 `orders`: [####----------------] 1,234/5,000 rows, 2,345 rows/s, 0:02 left"
// (statements instead of rows for an entry that is not all INSERTs; the bar,
// the rate and the time left only for an entry of more than one statement,
// the time left once the rate is known).
std::string ExecutionProgressText(const ExecutionProgress& progress);

}  // namespace qm
