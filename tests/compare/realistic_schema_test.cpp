// Realistic schemas: pairs of versions of a film-rental, an employees and a
// forum schema (tests/compare/fixtures), each compared in both directions
// through the whole pipeline. The script is run on the destination one
// statement at a time with foreign-key checks off, as the executor runs it,
// and the comparison repeated until it finds nothing. Every statement must be
// accepted, and afterwards the two sides may differ only where the classic
// comparison does not look by design (FULLTEXT and SPATIAL keys, partitioning,
// a key or constraint changed under its old name, table options other than
// ENGINE, CHARSET and COLLATE): the server's own texts of both sides say
// which objects still differ. By the complete rules every pair converges in
// one pass, and the rows (two per table, filled in before) keep their values
// in every column both sides keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>

#include "compare/comparison.h"
#include "compare/object_comparison.h"
#include "compare_fixture.h"
#include "db/catalogue.h"
#include "db/connection.h"
#include "db/object_definitions.h"
#include "db/quoting.h"

namespace qm {
namespace {

std::string ReadFixture(const std::string& name) {
  const char* dir = std::getenv("QUILLMERE_SOURCE_DIR");
  std::ifstream in(std::string(dir ? dir : ".") + "/tests/compare/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  if (s.str().empty()) ADD_FAILURE() << "missing fixture " << name;
  return s.str();
}

void Load(const test::TestDatabase& database, const std::string& fixture) {
  std::string output;
  int rc = test::RunMariadbClient("--comments " + database.name(), ReadFixture(fixture), &output);
  ASSERT_EQ(rc, 0) << fixture << ": " << output;
}

// What a table or object looks like to the server, for telling whether two
// sides are alike after the script: a table's text without its AUTO_INCREMENT
// counter; an object's text as the script would create it (own qualifiers and
// definer removed, a view's SQL SECURITY kept).
std::map<std::string, std::string> Shapes(db::DbConnection* connection) {
  std::map<std::string, std::string> shapes;
  std::string database = db::CurrentDatabaseName(connection);
  std::vector<std::string> tables;
  EXPECT_TRUE(db::ListBaseTables(connection, tables));
  static const std::regex counter(" AUTO_INCREMENT=[0-9]+");
  for (const std::string& t : tables) {
    shapes["TABLE " + t] = std::regex_replace(test::ServerCreateText(connection, t, "TABLE"), counter, "");
  }
  std::vector<db::SchemaObject> objects;
  EXPECT_TRUE(db::ListSchemaObjects(connection, objects));
  for (const db::SchemaObject& o : objects) {
    shapes[o.Kind + " " + o.Name] =
        ScriptDefinition(test::ServerCreateText(connection, o.Name, o.Kind), database, o.Kind);
  }
  return shapes;
}

std::vector<std::string> Differing(db::DbConnection* source, db::DbConnection* destination) {
  std::map<std::string, std::string> s = Shapes(source), d = Shapes(destination);
  std::vector<std::string> names;
  for (const auto& [name, text] : s) {
    auto it = d.find(name);
    if (it == d.end() || it->second != text) names.push_back(name);
  }
  for (const auto& [name, text] : d) {
    if (s.count(name) == 0) names.push_back(name);
  }
  return names;
}

struct PairCase {
  const char* name;
  const char* source;
  const char* destination;
  const char* options;  // of both databases
  int passes;           // comparisons with entries before the one that finds nothing
  std::vector<std::string> left_differing;  // what the comparison does not look at
  std::vector<std::string> complete_left_differing = {};  // what no ALTER TABLE can change
};

using QueryResult = std::vector<std::vector<std::optional<std::string>>>;

// A value of the column's type for row `n` (1, 2, ...), later columns later
// in time, so that checks such as hire_date > birth_date hold.
std::string SampleValue(const std::string& type, long length, long position, int n) {
  const std::string num = std::to_string(n), pos = std::to_string(position);
  static const std::vector<std::string> integers = {"tinyint", "smallint", "mediumint", "int", "bigint",
                                                    "decimal", "float", "double", "bit"};
  if (std::find(integers.begin(), integers.end(), type) != integers.end()) return num;
  if (type == "date") return "'20" + std::string(position < 10 ? "0" : "") + pos + "-01-0" + num + "'";
  if (type == "datetime" || type == "timestamp") {
    return "'20" + std::string(position < 10 ? "0" : "") + pos + "-01-01 00:00:0" + num + "'";
  }
  if (type == "time") return "'00:00:0" + num + "'";
  if (type == "year") return std::to_string(2000 + n);
  if (type == "enum" || type == "set") return num;
  if (type == "point" || type == "geometry") return "POINT(" + num + ", " + num + ")";
  std::string text = "r" + num + "@" + pos;  // an @ for checks on e-mail addresses
  if (length > 0 && static_cast<long>(text.size()) > length) text = text.substr(text.size() - static_cast<size_t>(length));
  return "'" + text + "'";
}

// Two rows in every base table of the destination, where the table takes them.
void FillRows(db::DbConnection* destination) {
  const auto columns = test::QueryRows(
      destination,
      "SELECT c.table_name, c.column_name, c.data_type, IFNULL(c.character_maximum_length, 0), c.ordinal_position"
      " FROM information_schema.COLUMNS c JOIN information_schema.TABLES t ON t.table_schema = c.table_schema"
      " AND t.table_name = c.table_name WHERE c.table_schema = DATABASE() AND t.table_type = 'BASE TABLE'"
      " AND c.extra NOT LIKE '%GENERATED%' ORDER BY c.table_name, c.ordinal_position");
  std::map<std::string, std::vector<std::vector<std::string>>> tables;
  for (const auto& row : columns) tables[*row[0]].push_back({*row[1], *row[2], *row[3], *row[4]});
  test::ExecOrFail(destination, "SET SESSION sql_mode = '', FOREIGN_KEY_CHECKS = 0");
  for (const auto& [table, cols] : tables) {
    std::string names;
    for (const auto& c : cols) names += (names.empty() ? "" : ", ") + db::BackQuoted(c[0]);
    for (int n = 1; n <= 2; ++n) {
      std::string values;
      for (const auto& c : cols) {
        values += (values.empty() ? "" : ", ") + SampleValue(c[1], std::stol(c[2]), std::stol(c[3]), n);
      }
      db::Execute(destination, "INSERT IGNORE INTO " + db::BackQuoted(table) + " (" + names + ") VALUES (" +
                                   values + ")");
    }
  }
  test::ExecOrFail(destination, "SET SESSION sql_mode = DEFAULT, FOREIGN_KEY_CHECKS = 1");
}

// The columns each destination base table keeps: those the source's base
// table of the same name also has.
std::map<std::string, std::vector<std::string>> KeptColumns(db::DbConnection* source,
                                                            db::DbConnection* destination) {
  const std::string columns =
      "SELECT c.table_name, c.column_name FROM information_schema.COLUMNS c JOIN information_schema.TABLES t"
      " ON t.table_schema = c.table_schema AND t.table_name = c.table_name"
      " WHERE c.table_schema = DATABASE() AND t.table_type = 'BASE TABLE' ORDER BY c.table_name, c.ordinal_position";
  std::map<std::string, std::vector<std::string>> on_source, kept;
  for (const auto& row : test::QueryRows(source, columns)) on_source[*row[0]].push_back(*row[1]);
  for (const auto& row : test::QueryRows(destination, columns)) {
    const auto& s = on_source[*row[0]];
    if (std::find(s.begin(), s.end(), *row[1]) != s.end()) kept[*row[0]].push_back(*row[1]);
  }
  return kept;
}

// Every row of those columns, in one order.
std::map<std::string, QueryResult> Values(db::DbConnection* destination,
                                          const std::map<std::string, std::vector<std::string>>& kept) {
  std::map<std::string, QueryResult> values;
  for (const auto& [table, names] : kept) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + db::BackQuoted(n);
    values[table] =
        test::QueryRows(destination, "SELECT " + list + " FROM " + db::BackQuoted(table) + " ORDER BY " + list);
  }
  return values;
}

TEST(RealisticSchemas, ScriptsAreAcceptedAndLeaveOnlyWhatTheComparisonDoesNotSee) {
  const PairCase cases[] = {
      // film: ADD mode for the generated column, then MATCH for the ENUM.
      {"film rental, second version onto the first",
       "rental_v2.sql",
       "rental_v1.sql",
       "",
       2,
       {"TABLE film_text",  // a FULLTEXT key added
        "TABLE payment"}},  // fk_payment_rental's ON DELETE changed under its name
      {"film rental, first version onto the second",
       "rental_v1.sql",
       "rental_v2.sql",
       "",
       2,
       {"TABLE film_text", "TABLE payment"}},
      {"employees, second version onto the first",
       "hr_v2.sql",
       "hr_v1.sql",
       "",
       1,
       {"TABLE audit_log",   // Aria's PAGE_CHECKSUM=1 stays after ENGINE=InnoDB
        "TABLE salaries"},   // a partition added
       {"TABLE audit_log"}},
      {"employees, first version onto the second", "hr_v1.sql", "hr_v2.sql", "", 1, {"TABLE salaries"}},
      {"forum, second version onto the first",
       "forum_v2.sql",
       "forum_v1.sql",
       "CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci",
       2,
       {}},
      {"forum, first version onto the second",
       "forum_v1.sql",
       "forum_v2.sql",
       "CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci",
       2,
       {}},
  };
  for (ComparisonRules rules : {ComparisonRules::Classic, ComparisonRules::Complete}) {
    const bool complete = rules == ComparisonRules::Complete;
    for (const PairCase& k : cases) {
      SCOPED_TRACE(std::string(complete ? "complete rules, " : "classic rules, ") + k.name);
      test::DatabasePair pair(k.options);
      ASSERT_TRUE(pair.source && pair.destination);
      Load(pair.source_db, k.source);
      Load(pair.destination_db, k.destination);
      if (::testing::Test::HasFatalFailure()) return;
      FillRows(pair.destination.get());
      const auto kept = KeptColumns(pair.source.get(), pair.destination.get());
      const std::map<std::string, QueryResult> values_before = Values(pair.destination.get(), kept);
      size_t filled = 0;
      for (const auto& [table, rows] : values_before) filled += rows.empty() ? 0 : 1;
      EXPECT_GE(filled * 2, values_before.size()) << "most kept tables must hold rows for the check to mean much";

      ComparisonOptions options;
      options.rules = rules;
      std::vector<std::string> rejected;
      int passes = 0;
      for (; passes <= 4; ++passes) {
        ScriptList scripts;
        test::RecordingResultView view;
        Status s = RunComparison(pair.source.get(), pair.destination.get(), "", "", {}, options, scripts, view);
        ASSERT_TRUE(s.ok()) << s.message();
        if (scripts.empty()) break;
        test::ExecOrFail(pair.destination.get(), "SET FOREIGN_KEY_CHECKS = 0");
        for (const ScriptItem& item : scripts) {
          for (const std::string& statement : SplitStatements(item.CommandText)) {
            if (!db::Execute(pair.destination.get(), statement)) {
              rejected.push_back(item.ObjectName + ": " + statement + "\n    -> " + db::LastErrorText());
            }
          }
        }
        test::ExecOrFail(pair.destination.get(), "SET FOREIGN_KEY_CHECKS = 1");
      }
      std::string shown;
      for (const std::string& r : rejected) shown += r + "\n";
      EXPECT_EQ(rejected.size(), 0u) << "statements the server rejected:\n" << shown;
      std::cout << "[ passes ] " << (complete ? "complete" : "classic ") << " " << passes << "  " << k.name << "\n";
      EXPECT_EQ(passes, complete ? 1 : k.passes);
      EXPECT_EQ(Differing(pair.source.get(), pair.destination.get()),
                complete ? k.complete_left_differing : k.left_differing);
      if (complete) {
        EXPECT_EQ(Values(pair.destination.get(), kept), values_before);
      }
    }
  }
}

// Small pairs where the server's own rules decide whether a plain script is
// accepted: run as the executor runs it, it must be, and one comparison later
// nothing is left.
TEST(RealisticSchemas, SmallPairsAreAcceptedAndConverge) {
  struct Case {
    const char* name;
    std::vector<std::string> source;
    std::vector<std::string> destination;
  } cases[] = {
      {"a table leaves InnoDB and drops its foreign key",
       {"CREATE TABLE p (id int NOT NULL PRIMARY KEY)",
        "CREATE TABLE c (id int NOT NULL PRIMARY KEY, pid int, KEY pid (pid)) ENGINE=MyISAM"},
       {"CREATE TABLE p (id int NOT NULL PRIMARY KEY)",
        "CREATE TABLE c (id int NOT NULL PRIMARY KEY, pid int, KEY pid (pid),"
        " CONSTRAINT fk_c FOREIGN KEY (pid) REFERENCES p (id)) ENGINE=InnoDB"}},
      {"a table joins InnoDB and gains a foreign key",
       {"CREATE TABLE p (id int NOT NULL PRIMARY KEY)",
        "CREATE TABLE c (id int NOT NULL PRIMARY KEY, pid int, KEY pid (pid),"
        " CONSTRAINT fk_c FOREIGN KEY (pid) REFERENCES p (id)) ENGINE=InnoDB"},
       {"CREATE TABLE p (id int NOT NULL PRIMARY KEY)",
        "CREATE TABLE c (id int NOT NULL PRIMARY KEY, pid int, KEY pid (pid)) ENGINE=MyISAM"}},
      {"CHECK constraints swapped, one on a dropped column",
       {"CREATE TABLE t (a int, b int, CONSTRAINT c_b CHECK (b > 0))"},
       {"CREATE TABLE t (a int, b int, x int, CONSTRAINT c_x CHECK (x > a), CONSTRAINT `c a` CHECK (a > 0))"}},
      {"a generated column and a column with its own CHECK retyped",
       {"CREATE TABLE t (a varchar(10), g varchar(14) AS (concat(a, 'x')) VIRTUAL, e varchar(9) CHECK (e <> ''))"},
       {"CREATE TABLE t (a varchar(10), g varchar(12) AS (concat(a, 'x')) VIRTUAL, e varchar(5) CHECK (e <> ''))"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    test::DatabasePair pair;
    ASSERT_TRUE(pair.source && pair.destination);
    pair.Source(k.source);
    pair.Destination(k.destination);
    test::Outcome o = test::RunSchemaComparison(pair.source.get(), pair.destination.get());
    ASSERT_TRUE(o.status.ok()) << o.status.message();
    ASSERT_FALSE(o.scripts.empty());
    test::ExecOrFail(pair.destination.get(), "SET FOREIGN_KEY_CHECKS = 0");
    for (const ScriptItem& item : o.scripts) {
      for (const std::string& statement : SplitStatements(item.CommandText)) {
        test::ExecOrFail(pair.destination.get(), statement);
      }
    }
    test::ExecOrFail(pair.destination.get(), "SET FOREIGN_KEY_CHECKS = 1");
    test::Outcome again = test::RunSchemaComparison(pair.source.get(), pair.destination.get());
    ASSERT_TRUE(again.status.ok()) << again.status.message();
    EXPECT_EQ(test::Entries(again.scripts), std::vector<test::Entry>{});
    EXPECT_EQ(Differing(pair.source.get(), pair.destination.get()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace qm
