// What the account of one side may see of its current database, read from its
// own grants. MariaDB hides what an account has no privilege on: a table or
// view left out of SHOW FULL TABLES, a routine left out of
// information_schema.routines, triggers left out of SHOW TRIGGERS. Such a
// hidden object would be taken for a missing one (and dropped on, or created
// again on top of, the destination), so the comparison first makes sure the
// account holds the database-wide privileges that make every object of a kind
// visible, and stops with an error naming the missing privilege otherwise.
//
// The grants come from SHOW GRANTS, which also lists the grants of the
// account's enabled role and of PUBLIC. Privileges are taken from global
// (*.*) and database-wide grants whose name or pattern covers the database;
// a grant on single tables or routines never proves that nothing is hidden.
//
// Threads: ReadAccountPrivileges on the thread that owns the connection; the
// rest are pure.
// Failure: a Status naming the side and the statement (reading), or the side,
// the account and the missing privilege (checks).
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/status.h"

namespace qm {

struct AccountPrivileges {
  std::string Account;                // CURRENT_USER(), e.g. "deploy@%"
  bool All = false;                   // ALL PRIVILEGES on *.* or on the database
  std::set<std::string> OnDatabase;   // privileges from *.* and from grants covering the database
  bool ReadsRoutineBodies = false;    // SELECT on mysql.proc (globally, on mysql.*, or on the table)

  bool Has(std::string_view privilege) const;
};

// Interprets the rows of SHOW GRANTS for `database`. Rows of other shapes
// (role grants, PROXY, routine grants) add nothing.
AccountPrivileges PrivilegesFromGrants(const std::vector<std::string>& grants, std::string_view database);

// Whether the database name of a database-wide grant (as stored, back-quotes
// not doubled) covers `database`: "%" and "_" are wildcards, a backslash makes
// the next character literal; letter case counts.
bool GrantPatternCovers(std::string_view pattern, std::string_view database);

// Reads CURRENT_USER() and SHOW GRANTS on the connection.
Status ReadAccountPrivileges(db::DbConnection* connection, std::string_view database, std::string_view side,
                             AccountPrivileges& privileges);

// Every table of the database is visible: some table privilege database-wide.
Status CheckTablesVisible(const AccountPrivileges& privileges, std::string_view database, std::string_view side);
// Every view, trigger and routine is visible: SHOW VIEW, TRIGGER, and a routine
// privilege (EXECUTE, ALTER ROUTINE, CREATE ROUTINE) or SELECT on mysql.proc.
Status CheckObjectsVisible(const AccountPrivileges& privileges, std::string_view database, std::string_view side);
// Every event is visible: EVENT (the complete rules compare events).
Status CheckEventsVisible(const AccountPrivileges& privileges, std::string_view database, std::string_view side);

}  // namespace qm
