/*
 * Turns the rows of SHOW GRANTS into a summary of what an account holds on one database, then
 * judges from it whether objects could be hidden. Reading fetches the account name and the grant
 * rows, and a pure parser folds them into the summary. The checks use only that summary, so it has
 * to be filled before they run. Each check returns the first missing privilege as an error.
 */
#include "compare/account_privileges.h"

#include "db/quoting.h"

namespace qm {
namespace {

// Reads "*" or a back-quoted name (doubled back-quotes inside) at `pos`.
bool ReadNamePart(std::string_view s, size_t& pos, std::string& name, bool& star) {
  name.clear();
  star = false;
  if (pos < s.size() && s[pos] == '*') {
    star = true;
    ++pos;
    return true;
  }
  // Anything but a star or an opening back-quote is refused, which is how grants with a word such
  // as PROCEDURE before the name drop out.
  if (pos >= s.size() || s[pos] != '`') return false;
  ++pos;
  while (pos < s.size()) {
    if (s[pos] == '`') {
      if (pos + 1 < s.size() && s[pos + 1] == '`') {
        name.push_back('`');
        pos += 2;
        continue;
      }
      ++pos;
      return true;
    }
    name.push_back(s[pos++]);
  }
  // The text ended before the closing back-quote, so the name is incomplete.
  return false;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// One parsed row. The star flags keep the wildcard * apart from an object whose quoted name is
// itself "*".
struct Grant {
  std::vector<std::string> privileges;  // "SELECT", "SHOW VIEW", "ALL PRIVILEGES", ...
  std::string database;                 // first name part ("" with database_star)
  std::string table;                    // second name part ("" with table_star)
  bool database_star = false;
  bool table_star = false;
};

// "GRANT <privileges> ON <what> TO <whom> ..." with <what> one of *.*, `db`.*
// or `db`.`table`. Role grants ("GRANT `role` TO ..."), routine grants and
// anything else give false.
bool ParseGrant(std::string_view row, Grant& grant) {
  constexpr std::string_view head = "GRANT ";
  if (row.substr(0, head.size()) != head) return false;
  size_t pos = head.size();
  size_t list_start = pos;
  int depth = 0;
  bool quoted = false;
  size_t list_end = std::string_view::npos;
  // Finds the end of the privilege list. Back-quoted names and bracketed column lists are passed
  // over, so an " ON " inside a column name does not end it.
  for (; pos < row.size(); ++pos) {
    char c = row[pos];
    if (quoted) {
      if (c == '`') quoted = false;  // a doubled back-quote reopens at once
      continue;
    }
    if (c == '`') {
      quoted = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && c == ' ') {
      if (row.substr(pos, 4) == " ON ") {
        list_end = pos;
        break;
      }
      // TO before any ON means a role is being granted, not privileges on an object.
      if (row.substr(pos, 4) == " TO ") return false;
    }
  }
  if (list_end == std::string_view::npos) return false;

  // Split the list at commas outside column lists.
  std::string_view list = row.substr(list_start, list_end - list_start);
  depth = 0;
  quoted = false;
  size_t item_start = 0;
  // Runs one step past the end with a made-up comma, so the last privilege is stored by the same
  // branch as the others.
  for (size_t i = 0; i <= list.size(); ++i) {
    char c = i < list.size() ? list[i] : ',';
    if (quoted) {
      if (c == '`') quoted = false;
      // Skips the rest of the step for quoted characters; without it the closing back-quote would
      // set quoted again just below.
      if (i < list.size()) continue;
    }
    if (c == '`') quoted = true;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // A comma within brackets separates columns, not privileges: "SELECT (`a`, `b`), INSERT" gives
    // SELECT and INSERT.
    if (c == ',' && depth <= 0) {
      std::string_view item = Trim(list.substr(item_start, i - item_start));
      size_t paren = item.find('(');
      if (paren != std::string_view::npos) item = Trim(item.substr(0, paren));  // column privilege
      if (!item.empty()) grant.privileges.emplace_back(item);
      item_start = i + 1;
    }
  }

  // Steps over the four characters of " ON " to the first name part.
  pos = list_end + 4;
  if (!ReadNamePart(row, pos, grant.database, grant.database_star)) return false;  // PROCEDURE, PROXY ...
  if (pos >= row.size() || row[pos] != '.') return false;
  ++pos;
  return ReadNamePart(row, pos, grant.table, grant.table_star);
}

bool Contains(const std::vector<std::string>& list, std::string_view value) {
  for (const auto& v : list) {
    if (v == value) return true;
  }
  return false;
}

// Words the error shared by all checks: the side, the account, the lacking privilege and the kind
// of object affected. The alternative names another way out and may be empty.
Status Missing(const AccountPrivileges& privileges, std::string_view database, std::string_view side,
               std::string_view what, std::string_view kinds, std::string_view alternative = {}) {
  std::string text = "Reading the ";
  text += side;
  text += " failed: the account ";
  text += privileges.Account;
  text += " lacks ";
  text += what;
  text += " on ";
  text += db::BackQuoted(database);
  text += ".* (or *.*)";
  text += alternative;
  text += ", so ";
  text += kinds;
  text += " it may not see would be taken for missing ones";
  return Status::Error(std::move(text));
}

}  // namespace

// All answers for every privilege, so callers need not test for ALL PRIVILEGES themselves.
bool AccountPrivileges::Has(std::string_view privilege) const {
  return All || OnDatabase.count(std::string(privilege)) > 0;
}

bool GrantPatternCovers(std::string_view pattern, std::string_view database) {
  // LIKE matching with backtracking to the last "%".
  size_t p = 0, d = 0;
  // Remember the latest "%" and the first character it has not yet absorbed; npos means no "%" has
  // been met.
  size_t star_p = std::string_view::npos, star_d = 0;
  while (d < database.size()) {
    if (p < pattern.size() && pattern[p] == '%') {
      star_p = p++;
      star_d = d;
      continue;
    }
    if (p < pattern.size()) {
      // A backslash as the last character has nothing to escape and is compared as itself.
      // Otherwise "shop\_1" covers "shop_1" but not "shopx1".
      bool literal = pattern[p] == '\\' && p + 1 < pattern.size();
      char want = literal ? pattern[p + 1] : pattern[p];
      if ((!literal && want == '_') || want == database[d]) {
        p += literal ? 2 : 1;
        ++d;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    // On a mismatch the last "%" absorbs one more character and matching resumes behind it. For
    // "a%bc" and "abbc", the "c" fails against the second "b", so "%" takes the first "b" and "bc"
    // then fits the rest.
    p = star_p + 1;
    d = ++star_d;
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  // The whole pattern must be used up; only trailing "%" signs may match nothing.
  return p == pattern.size();
}

// Privileges add up over the rows and are never taken away, so the order of the rows does not
// matter.
AccountPrivileges PrivilegesFromGrants(const std::vector<std::string>& grants, std::string_view database) {
  AccountPrivileges result;
  for (const std::string& row : grants) {
    Grant grant;
    if (!ParseGrant(row, grant)) continue;
    const bool all = Contains(grant.privileges, "ALL PRIVILEGES") || Contains(grant.privileges, "ALL");
    // ALL PRIVILEGES includes SELECT, so it opens routine bodies too where the grant reaches
    // mysql.proc.
    const bool select = all || Contains(grant.privileges, "SELECT");
    if (grant.database_star && grant.table_star) {
      // *.* covers every database, mysql.proc included.
      if (all) result.All = true;
      result.OnDatabase.insert(grant.privileges.begin(), grant.privileges.end());
      if (select) result.ReadsRoutineBodies = true;
    } else if (!grant.database_star && grant.table_star) {
      if (GrantPatternCovers(grant.database, database)) {
        if (all) result.All = true;
        result.OnDatabase.insert(grant.privileges.begin(), grant.privileges.end());
      }
      // Tested apart from the compared database: a grant on `mysql`.* opens routine bodies
      // although it covers no other database, and one on `%`.* does both.
      if (select && GrantPatternCovers(grant.database, "mysql")) result.ReadsRoutineBodies = true;
    } else if (!grant.database_star && !grant.table_star) {
      // A grant on a single table counts only for mysql.proc; its privileges stay out of
      // OnDatabase, where they would pass for database-wide ones.
      if (select && grant.database == "mysql" && grant.table == "proc") result.ReadsRoutineBodies = true;
    }
  }
  return result;
}

Status ReadAccountPrivileges(db::DbConnection* connection, std::string_view database, std::string_view side,
                             AccountPrivileges& privileges) {
  const std::string user = "SELECT CURRENT_USER()";
  if (!db::Query(connection, user)) return ReadFailure(side, user, db::LastFailure());
  std::string account = db::NextRow(connection) ? db::ColumnText(connection, 0) : std::string();
  // NextRow gives false both at the end and on a failed fetch, so completeness is asked for
  // separately, before the query is finished.
  const bool account_read = db::RowsComplete(connection);
  db::FinishQuery(connection);
  if (!account_read) return ReadFailure(side, user, db::LastFailure());

  const std::string show = "SHOW GRANTS";
  if (!db::Query(connection, show)) return ReadFailure(side, show, db::LastFailure());
  std::vector<std::string> rows;
  while (db::NextRow(connection)) rows.push_back(db::ColumnText(connection, 0));
  // A list cut short could lack grants the account does hold and lead to a false report of a
  // missing privilege, so it counts as a failure.
  if (!db::RowsComplete(connection)) return ReadFailure(side, show, db::LastFailure());
  db::FinishQuery(connection);

  privileges = PrivilegesFromGrants(rows, database);
  // Set after the assignment above, which replaces the whole record and would wipe the name.
  privileges.Account = std::move(account);
  return Status::Ok();
}

Status CheckTablesVisible(const AccountPrivileges& privileges, std::string_view database, std::string_view side) {
  // Any of these, database-wide, lists every table (LOCK TABLES, CREATE
  // TEMPORARY TABLES and the routine privileges do not).
  static const char* const kTablePrivileges[] = {
      "SELECT", "INSERT", "UPDATE",    "DELETE",    "CREATE",  "DROP",           "REFERENCES",
      "INDEX",  "ALTER",  "CREATE VIEW", "SHOW VIEW", "TRIGGER", "DELETE HISTORY",
  };
  for (const char* p : kTablePrivileges) {
    if (privileges.Has(p)) return Status::Ok();
  }
  return Missing(privileges, database, side, "a privilege on every table (SELECT, for one)", "tables");
}

Status CheckObjectsVisible(const AccountPrivileges& privileges, std::string_view database, std::string_view side) {
  if (!privileges.Has("SHOW VIEW")) return Missing(privileges, database, side, "SHOW VIEW", "views");
  if (!privileges.Has("TRIGGER")) return Missing(privileges, database, side, "TRIGGER", "triggers");
  // Any one of the four is enough, so the error appears only when all are absent and names them
  // all.
  if (!privileges.ReadsRoutineBodies && !privileges.Has("EXECUTE") && !privileges.Has("ALTER ROUTINE") &&
      !privileges.Has("CREATE ROUTINE")) {
    return Missing(privileges, database, side, "EXECUTE, ALTER ROUTINE or CREATE ROUTINE", "routines",
                   ", or SELECT on mysql.proc");
  }
  return Status::Ok();
}

Status CheckEventsVisible(const AccountPrivileges& privileges, std::string_view database, std::string_view side) {
  // The complete rules compare events; the classic ones leave them out.
  if (!privileges.Has("EVENT")) {
    return Missing(privileges, database, side, "EVENT", "events", " (the classic rules do not compare events)");
  }
  return Status::Ok();
}

}  // namespace qm
