// Orphan rows after the data entries ran: the executor runs every entry with
// FOREIGN_KEY_CHECKS off, so an INSERT of a child before its parent works, but
// a DELETE (or a row copied without its parent) can leave child rows whose
// foreign key names no parent row. This check reads each foreign key of the
// destination's current database that starts or ends at a table written and
// counts such rows (MATCH SIMPLE: a key holding a NULL refers to nothing).
//
// Threads: whichever thread owns the destination connection, after the run.
// Failure: a Status naming the destination, the statement and the server's
// message when a read fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/status.h"

namespace qm {

struct OrphanRows {
  std::string table;       // the child table
  std::string constraint;  // the foreign key's name
  std::vector<std::string> columns;
  std::string referenced_table;
  std::uint64_t count = 0;
};

// Appends one entry per foreign key that has orphan rows, in the order of
// the child tables' and the keys' names.
Status FindOrphanRows(db::DbConnection* destination, const std::vector<std::string>& tables,
                      std::vector<OrphanRows>& found);

// "2 rows of child have no row in parent for the foreign key fk (parent_id)".
std::string OrphanMessage(const OrphanRows& orphans);

}  // namespace qm
