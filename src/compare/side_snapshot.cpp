/*
 * Reads one side of the comparison into a SideSnapshot: the current database, the account and its
 * privileges, then the tables with their CREATE texts and the names and kinds of the other
 * objects. The account comes first because the privilege checks and later statements need its
 * database name. Statements go through one BatchReader, whose callback gets each statement's index
 * and uses it to decide where the rows belong. Table and object failures are kept apart, in
 * TablesRead and ObjectsRead.
 */
#include "compare/side_snapshot.h"

#include "compare/both_sides.h"
#include "compare/definition_reader.h"
#include "db/quoting.h"

namespace qm {
namespace {

// Appends the rows of the open result, `add` reading each; fails on a fetch
// error (a result cut short must not pass for a short listing).
template <class Add>
Status TakeRows(db::DbConnection* connection, std::string_view side, const std::string& statement, Add&& add) {
  while (db::NextRow(connection)) add();
  if (!db::RowsComplete(connection)) return ReadFailure(side, statement, db::LastErrorText());
  return Status::Ok();
}

// The current database, the account and its grants, in one request.
Status ReadAccount(BatchReader& reader, db::DbConnection* connection, std::string_view side, SideSnapshot& out) {
  const std::vector<std::string> statements = {"SELECT DATABASE()", "SELECT CURRENT_USER()", "SHOW GRANTS"};
  std::vector<std::string> grants;
  std::string account;
  Status s = reader.Run(statements, [&](size_t i) -> Status {
    switch (i) {
      case 0:
        if (db::NextRow(connection)) {
          out.Database = db::ColumnText(connection, 0);
        } else if (!db::RowsComplete(connection)) {
          return ReadFailure(side, statements[0], db::LastErrorText());
        }
        // Every catalogue read names the database.
        if (out.Database.empty()) return ReadFailure(side, statements[0], "no database is selected");
        return Status::Ok();
      case 1:
        if (db::NextRow(connection)) account = db::ColumnText(connection, 0);
        return Status::Ok();
      default:
        return TakeRows(connection, side, statements[2], [&] { grants.push_back(db::ColumnText(connection, 0)); });
    }
  });
  if (!s.ok()) return s;
  // Grants are parsed only after the whole batch, when the database name they are judged against
  // is known. Account is set afterwards because this assignment replaces the whole Privileges
  // value.
  out.Privileges = PrivilegesFromGrants(grants, out.Database);
  out.Privileges.Account = std::move(account);
  return Status::Ok();
}

}  // namespace

// Returns TablesRead alone: a caller that needs the objects must also check ObjectsRead, which can
// hold a failure when this returns Ok. Anything `out` held before is discarded.
Status ReadSideSnapshot(db::DbConnection* connection, std::string_view side, SideSnapshot& out, SnapshotParts parts) {
  out = SideSnapshot{};
  if (!db::IsOpen(connection)) return out.TablesRead = NotConnected(side);
  BatchReader reader(connection, side);
  if (Status s = ReadAccount(reader, connection, side, out); !s.ok()) return out.TablesRead = s;
  const std::string quoted = db::BackQuoted(out.Database);

  if (parts.tables) {
    // Checked before listing, because the server silently leaves out tables the account has no
    // privilege on, and such a table would look absent from this side.
    if (Status s = CheckTablesVisible(out.Privileges, out.Database, side); !s.ok()) return out.TablesRead = s;
    const std::string listing = "SHOW FULL TABLES FROM " + quoted + " WHERE table_type = 'BASE TABLE';";
    Status s = reader.Run({listing}, [&](size_t) {
      return TakeRows(connection, side, listing, [&] {
        TableDefinition table;
        table.Name = db::ColumnText(connection, 0);
        out.Tables.push_back(std::move(table));
      });
    });
    if (!s.ok()) {
      out.Tables.clear();
      return out.TablesRead = s;
    }
  }
  // A missing privilege here does not return: the object listings are skipped, but the table
  // definitions are still read.
  if (parts.objects) out.ObjectsRead = CheckObjectsVisible(out.Privileges, out.Database, side);
  if (parts.objects && parts.events_and_sequences && out.ObjectsRead.ok()) {
    out.ObjectsRead = CheckEventsVisible(out.Privileges, out.Database, side);
  }

  // The CREATE TABLE texts, then the listings of views, routines and
  // triggers, in the order the two steps would read them.
  std::vector<std::string> statements;
  statements.reserve(out.Tables.size() + 5);
  for (const TableDefinition& table : out.Tables) statements.push_back(ShowCreateStatement(table.Name, "TABLE"));
  // Index of the first listing, equal to the number of tables. With 3 tables, statements 0 to 2
  // are their CREATE texts, 3 the routines, 4 the triggers, 5 the views, 6 the events and 7 the
  // sequences.
  const size_t listings = statements.size();
  if (parts.objects && out.ObjectsRead.ok()) {
    statements.push_back(
        "SELECT SPECIFIC_NAME, ROUTINE_TYPE FROM information_schema.routines WHERE routine_schema = " +
        db::SingleQuoted(out.Database) + ";");
    statements.push_back("SHOW TRIGGERS FROM " + quoted + ";");
    statements.push_back("SHOW FULL TABLES FROM " + quoted + " WHERE table_type = 'VIEW';");
    if (parts.events_and_sequences) {
      statements.push_back(db::EventListing(out.Database));
      statements.push_back(db::SequenceListing(out.Database));
    }
  }
  size_t failed_at = statements.size();
  Status s = reader.Run(
      statements,
      [&](size_t i) -> Status {
        if (i < listings) return TakeDefinition(connection, "TABLE", side, statements[i], out.Tables[i].CreateText);
        return TakeRows(connection, side, statements[i], [&] {
          std::string name = db::ColumnText(connection, 0);
          static const char* const kKinds[] = {"TRIGGER", "VIEW", "EVENT", "SEQUENCE"};
          // Only the routines listing carries the kind in its second column, since it mixes
          // procedures and functions.
          if (i == listings) {
            out.Objects.push_back({std::move(name), db::ColumnText(connection, 1)});
          } else {
            // The order of kKinds must follow the order the listings were pushed in: with 3
            // tables, statement 4 gives 4 - 3 - 1 = 0, "TRIGGER".
            out.Objects.push_back({std::move(name), kKinds[i - listings - 1]});
          }
        });
      },
      &failed_at);
  if (!s.ok()) {
    // A failed CREATE TABLE read drops every table, so no half-filled definition is compared. A
    // failed listing drops only the objects and leaves the tables usable.
    if (failed_at < listings) {
      out.Tables.clear();
      return out.TablesRead = s;
    }
    out.Objects.clear();
    out.ObjectsRead = s;
  }
  return out.TablesRead;
}

// Each callback fills its own snapshot over its own connection, so the two reads share no state
// here.
Status ReadSnapshots(db::DbConnection* source, db::DbConnection* destination, SideSnapshot& source_snapshot,
                     SideSnapshot& destination_snapshot, SnapshotParts parts) {
  return ReadBothSides(
      source, destination, [&] { return ReadSideSnapshot(source, "source", source_snapshot, parts); },
      [&] { return ReadSideSnapshot(destination, "destination", destination_snapshot, parts); });
}

}  // namespace qm
