// Session settings the data comparison changes while it runs and sets back
// when it is done: each guard reads the setting, changes it when needed, and
// restores the value it read in its destructor.
//
// Threads: whichever thread owns the connection (the comparison job's).
// Failure: none reported. A server without the setting, or one that refuses
// the change, is left as it is, and the thread's last error is cleared so the
// comparison's own failures are not mixed with it.
#pragma once

#include <string>

#include "db/connection.h"

namespace qm {

// MariaDB turns an IN list of a thousand values or more into a join with a
// temporary table, which for a list confined to a key range costs about twice
// what the plain list does. The session is switched to the plain list while
// the comparison runs (in_predicate_conversion_threshold = 0).
class LongKeyLists {
 public:
  explicit LongKeyLists(db::DbConnection* source);
  ~LongKeyLists();
  LongKeyLists(const LongKeyLists&) = delete;
  LongKeyLists& operator=(const LongKeyLists&) = delete;

 private:
  db::DbConnection* source_;
  std::string previous_;
  bool changed_ = false;
};

// TIMESTAMP values are read and compared as text in the session's time zone.
// A destination key read in one zone and looked for by the source in another
// would name a different moment, and the script's values would depend on where
// the source session happened to be: both sessions are in UTC while the
// comparison runs (as the program's sessions are from the start).
class SessionInUtc {
 public:
  explicit SessionInUtc(db::DbConnection* connection);
  ~SessionInUtc();
  SessionInUtc(const SessionInUtc&) = delete;
  SessionInUtc& operator=(const SessionInUtc&) = delete;

 private:
  db::DbConnection* connection_;
  std::string previous_;
  bool changed_ = false;
};

}  // namespace qm
