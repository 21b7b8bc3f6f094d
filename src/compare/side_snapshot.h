// What the comparison reads of one side before it compares anything: the
// current database, the account's grants, the base tables with their CREATE
// TABLE texts, and the listing of views, routines and triggers. Each is read
// once, in a few requests (see BatchReader), and the table, object and data
// steps all work from it.
//
// Threads: ReadSideSnapshot on the thread that owns the connection;
// ReadSnapshots on the comparison's thread, reading the two sides at the same
// time (ReadBothSides).
// Failure: the reads stop at the first failure. `TablesRead` holds what the
// table step would have failed with (the database, the grants, an account
// that may not see every table, the listing, a SHOW CREATE TABLE);
// `ObjectsRead` what the object step would have failed with (an account that
// may not see every view, trigger or routine, their listing). Each names the
// side, the statement (or the missing privilege) and the server's message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compare/account_privileges.h"
#include "compare/create_table_parser.h"
#include "db/catalogue.h"
#include "db/connection.h"
#include "db/status.h"

namespace qm {

struct SideSnapshot {
  std::string Database;
  AccountPrivileges Privileges;
  // Name and CreateText of every base table, in the server's listing order;
  // the table step parses only the tables it must compare clause by clause.
  std::vector<TableDefinition> Tables;
  // Routines, then triggers, then views; then, when read, events and
  // sequences.
  std::vector<db::SchemaObject> Objects;
  Status TablesRead;
  Status ObjectsRead;
};

// Which parts to read: the database and the grants are always read.
struct SnapshotParts {
  bool tables = true;
  bool objects = true;
  // With the objects, also the events and sequences (the complete rules
  // compare them); the account must then hold EVENT.
  bool events_and_sequences = false;
};

// Fills `snapshot`; returns its TablesRead.
Status ReadSideSnapshot(db::DbConnection* connection, std::string_view side, SideSnapshot& snapshot,
                        SnapshotParts parts = {});

// Both sides at the same time. Returns the source's TablesRead when it
// failed, otherwise the destination's.
Status ReadSnapshots(db::DbConnection* source, db::DbConnection* destination, SideSnapshot& source_snapshot,
                     SideSnapshot& destination_snapshot, SnapshotParts parts = {});

}  // namespace qm
