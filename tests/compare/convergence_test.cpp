// Convergence: for generated pairs of schemas, running the comparison's script
// on the destination makes it compare equal to the source, in the number of
// passes the comparison implies (one for most differences; two where a table
// both lacks and has surplus columns with more in the source, since ADD mode
// only adds, and where a table's character set changes, since the columns
// follow their new table default only once it is set).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "compare_fixture.h"
#include "db/quoting.h"

namespace qm {
namespace {

// The type is the whole text after the column name, so it can carry NOT NULL, DEFAULT or COLLATE,
// as in "int NOT NULL DEFAULT 5". It goes into the statement as it stands, while the name is
// quoted there.
struct Column {
  std::string name;
  std::string type;
};

struct Key {
  std::string name;
  std::string column;
  bool unique = false;
};

// A table held as data, so that source and destination can be copied from one base and changed
// separately before either becomes SQL. The order of `columns` is the order in the CREATE
// statement, so inserting at an index tests column placement too.
struct TableShape {
  std::string name;
  std::vector<Column> columns;
  std::vector<std::string> primary;
  std::vector<Key> keys;
  std::string foreign_key;  // constraint name on `pid`, "" for none
  std::string engine = "InnoDB";
  std::string charset;  // "" for the database default
};

// Collects columns, primary key, keys and the foreign key as separate items and joins them at the
// end, so an absent part leaves no stray comma. A table with columns `id` and `c0` and primary key
// `id` has three items and two separators. The engine is always written out, the character set
// only when one is set.
std::string CreateSql(const TableShape& t) {
  std::string s = "CREATE TABLE " + db::BackQuoted(t.name) + " (";
  std::vector<std::string> items;
  for (const auto& c : t.columns) items.push_back(db::BackQuoted(c.name) + " " + c.type);
  if (!t.primary.empty()) {
    std::string pk = "PRIMARY KEY (";
    for (size_t i = 0; i < t.primary.size(); ++i) pk += (i ? "," : "") + db::BackQuoted(t.primary[i]);
    items.push_back(pk + ")");
  }
  for (const auto& k : t.keys) {
    items.push_back(std::string(k.unique ? "UNIQUE KEY " : "KEY ") + db::BackQuoted(k.name) + " (" +
                    db::BackQuoted(k.column) + ")");
  }
  if (!t.foreign_key.empty()) {
    // The constraint is tied to fixed names: the table must have a `pid` column of the same type
    // as `parent.id`, and `parent` must already exist when this statement runs with foreign-key
    // checks on.
    items.push_back("CONSTRAINT " + db::BackQuoted(t.foreign_key) + " FOREIGN KEY (`pid`) REFERENCES `parent` (`id`)");
  }
  for (size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + items[i];
  s += ") ENGINE=" + t.engine;
  if (!t.charset.empty()) s += " DEFAULT CHARSET=" + t.charset;
  return s;
}

struct TypeInfo {
  const char* type;
  const char* retyped;
  bool text;      // a character type
  bool keyable;   // may carry a key without a prefix length
};

// Each row pairs a type with the one a retyped column changes to. The first string must match a
// column's type text exactly, because it is also the lookup key.
const TypeInfo kTypes[] = {
    {"int", "bigint", false, true},
    {"varchar(20)", "varchar(60)", true, true},
    {"varchar(40) NOT NULL DEFAULT ''", "varchar(80) NOT NULL DEFAULT ''", true, true},
    {"decimal(10,2)", "decimal(12,4)", false, true},
    {"datetime", "datetime(3)", false, true},
    {"text", "mediumtext", true, false},
    {"char(8)", "char(12)", true, true},
    {"smallint unsigned", "int unsigned", false, true},
    {"date", "datetime", false, true},
};

// Finds a type by its exact text. Types outside the table, such as "int NOT NULL" of `id`, get the
// fallback entry, which counts as neither text nor keyable and has an empty `retyped`, so only
// columns with a listed type may be retyped.
const TypeInfo& InfoOf(const std::string& type) {
  for (const auto& t : kTypes) {
    if (type == t.type) return t;
  }
  // Static, because the function returns a reference that must outlive the call.
  static const TypeInfo other{"", "", false, false};
  return other;
}

// Columns that no key, constraint or primary key uses (only those that may
// carry a key without a prefix length, when `keyable`).
std::vector<size_t> FreeColumns(const TableShape& t, bool keyable = false) {
  // Holds indexes into `t.columns`, valid only until a column is inserted or erased before them.
  // With columns id, code, c0 to c3 and pid, the result is {2, 3, 4, 5}; if c1 is "text", asking
  // for keyable ones gives {2, 4, 5}.
  std::vector<size_t> free;
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const std::string& n = t.columns[i].name;
    // These three are reserved even when no key names them, since the mutations put unique keys
    // and primary keys on `code` and foreign keys on `pid`.
    bool used = n == "id" || n == "code" || n == "pid";
    for (const auto& k : t.keys) used = used || k.column == n;
    if (!used && (!keyable || InfoOf(t.columns[i].type).keyable)) free.push_back(i);
  }
  return free;
}

// Builds the shape both sides start from: `id`, `code`, the generated columns, then `pid` last.
// Mutate relies on that order, inserting at fixed positions near the front and just before `pid`.
TableShape BaseTable(const std::string& name, std::mt19937& rng) {
  TableShape t;
  t.name = name;
  t.columns.push_back({"id", "int NOT NULL"});
  // NOT NULL lets this column join the primary key later without a change to its own definition.
  t.columns.push_back({"code", "bigint NOT NULL DEFAULT 0"});
  // Gives three to six generated columns, so there is always a free column to rename, retype or
  // drop.
  int n = 3 + static_cast<int>(rng() % 4);
  for (int i = 0; i < n; ++i) {
    t.columns.push_back({"c" + std::to_string(i), kTypes[rng() % std::size(kTypes)].type});
  }
  t.columns.push_back({"pid", "int"});
  t.primary = {"id"};
  if (rng() % 2) t.keys.push_back({"k_code", "code", false});
  return t;
}

// The values run from 0 without gaps, so a number modulo kMutationCount is always a valid
// mutation. A new kind belongs before kMutationCount and needs its own case in Mutate.
enum Mutation {
  kAddColumns,
  kDropColumns,
  kRenameColumn,
  kRetypeColumn,
  kAddKey,
  kDropKey,
  kAddUnique,
  kDropUnique,
  kAddForeignKey,
  kDropForeignKey,
  kChangePrimaryKey,
  kChangeEngine,
  kChangeCharset,
  kAddAndDropColumns,
  kChangeCollation,
  kMutationCount
};

// Makes `source` differ from `destination` (both start as the same base);
// returns the number of passes the difference needs.
int Mutate(Mutation m, TableShape& source, TableShape& destination, std::mt19937& rng) {
  // The modulo needs a non-empty list. `free` has at least the three generated columns, and the
  // block below makes sure `keyable` has one.
  auto pick = [&](const std::vector<size_t>& v) { return v[rng() % v.size()]; };
  std::vector<size_t> free = FreeColumns(source);
  std::vector<size_t> keyable = FreeColumns(source, true);
  if (keyable.empty()) {
    // Every generated column may be a text one: add one that takes a key.
    source.columns.insert(source.columns.end() - 1, {"keyable", "int"});
    // Added to both sides at the same place, so it is no difference in itself and indexes taken
    // from the source still fit the destination.
    destination.columns.insert(destination.columns.end() - 1, {"keyable", "int"});
    free = FreeColumns(source);
    keyable = FreeColumns(source, true);
  }
  switch (m) {
    case kAddColumns: {
      // First, somewhere in the middle, and two adjacent at the end.
      source.columns.insert(source.columns.begin(), {"n_first", "int"});
      // Index 3 counts the column just put in front: n_first, id, code, then n_mid, ahead of the
      // first generated column.
      source.columns.insert(source.columns.begin() + 3, {"n_mid", "varchar(10)"});
      source.columns.push_back({"n_end1", "date"});
      source.columns.push_back({"n_end2", "int NOT NULL DEFAULT 5"});
      return 1;
    }
    case kDropColumns: {
      std::shuffle(free.begin(), free.end(), rng);
      std::vector<size_t> drop(free.begin(), free.begin() + (free.size() > 1 && rng() % 2 ? 2 : 1));
      // Sorting through reverse iterators gives descending order. Erasing 5 before 3 leaves index
      // 3 valid, whereas erasing 3 first would shift the column meant by 5.
      std::sort(drop.rbegin(), drop.rend());
      for (size_t i : drop) source.columns.erase(source.columns.begin() + static_cast<long>(i));
      return 1;
    }
    case kRenameColumn:
      source.columns[pick(free)].name += "_renamed";
      return 1;
    case kRetypeColumn: {
      Column& c = source.columns[pick(free)];
      c.type = InfoOf(c.type).retyped;
      return 1;
    }
    case kAddKey:
      // Takes from `keyable` because the server rejects a key on a text column without a prefix
      // length.
      source.keys.push_back({"k_new", source.columns[pick(keyable)].name, false});
      return 1;
    case kDropKey: {
      // The surplus key goes on the destination, so the script has to drop it. The source's index
      // serves here because both column lists are still equal.
      Key k{"k_old", destination.columns[pick(keyable)].name, false};
      destination.keys.push_back(k);
      return 1;
    }
    case kAddUnique:
      // No rows are inserted into these tables, so the default of 0 in `code` can't produce
      // duplicates that would make adding the unique key fail.
      source.keys.push_back({"u_new", "code", true});
      return 1;
    case kDropUnique:
      destination.keys.push_back({"u_old", "code", true});
      return 1;
    case kAddForeignKey:
      // The table name is part of the constraint name because InnoDB wants such names unique
      // within a database, and several tables may get one.
      source.foreign_key = "fk_" + source.name;
      return 1;
    case kDropForeignKey:
      // InnoDB creates an index on `pid` for the constraint when there is none, so the destination
      // can differ by that index as well as by the constraint.
      destination.foreign_key = "fk_" + destination.name;
      return 1;
    case kChangePrimaryKey:
      source.primary = {"id", "code"};
      return 1;
    case kChangeEngine:
      source.engine = rng() % 2 ? "Aria" : "MyISAM";
      return 1;
    case kChangeCharset: {
      source.charset = "latin1";
      bool text = false;
      // Existing text columns keep their own character set when only the table default changes,
      // which is what calls for the second pass. A table with just numbers and dates needs one.
      for (const auto& c : source.columns) text = text || InfoOf(c.type).text;
      return text ? 2 : 1;
    }
    case kAddAndDropColumns:
      // More columns in the source, one of the destination's surplus: ADD
      // mode adds the missing ones, the next comparison drops the surplus one.
      destination.columns.insert(destination.columns.begin() + 2, {"surplus", "int"});
      // The source gains two columns and the destination one, so the source has more columns while
      // the destination still has a surplus one. Both middle columns sit at index 2, right after
      // `code`.
      source.columns.insert(source.columns.begin() + 2, {"n_a", "int"});
      source.columns.push_back({"n_b", "varchar(5)"});
      return 2;
    case kChangeCollation: {
      // Name, position and length are the same on both sides, which leaves the COLLATE clause as
      // the difference to detect.
      source.columns.push_back({"coll", "varchar(30) COLLATE utf8mb4_bin"});
      destination.columns.push_back({"coll", "varchar(30)"});
      return 1;
    }
    // Listed so that the switch covers every enumerator; the modulo in Generate never yields this
    // value.
    case kMutationCount:
      break;
  }
  return 0;
}

struct GeneratedPair {
  std::vector<std::string> source;
  std::vector<std::string> destination;
  int passes = 1;
  std::string description;
};

// Everything random comes from one generator seeded here, so a seed gives the same pair each time
// with the same standard library, and both generated tests work on the same schemas.
GeneratedPair Generate(unsigned seed) {
  std::mt19937 rng(seed);
  GeneratedPair g;
  const std::string parent = "CREATE TABLE parent (id int NOT NULL PRIMARY KEY, v int)";
  // `parent` comes first because the foreign keys, views and triggers below refer to it.
  g.source.push_back(parent);
  g.destination.push_back(parent);
  const int tables = 8;
  for (int i = 0; i < tables; ++i) {
    TableShape base = BaseTable("t" + std::to_string(i), rng);
    TableShape source = base, destination = base;
    // Consecutive seeds continue where the last one stopped: seed 0 covers kinds 0 to 7, seed 1
    // covers 8 to 14 and then 0 again. Over 64 tables each of the 15 kinds comes up at least four
    // times.
    Mutation m = static_cast<Mutation>((seed * tables + static_cast<unsigned>(i)) % kMutationCount);
    // One script covers all tables, so passes overlap rather than add up: the slowest table
    // decides. Seed 0 needs one pass, seed 1 two, because it includes kAddAndDropColumns.
    g.passes = std::max(g.passes, Mutate(m, source, destination, rng));
    g.description += source.name + ":" + std::to_string(m) + " ";
    g.source.push_back(CreateSql(source));
    g.destination.push_back(CreateSql(destination));
  }
  // One table exists only in the source and one only in the destination, so each pair also needs a
  // whole table created and another dropped.
  g.source.push_back("CREATE TABLE t_new (id int PRIMARY KEY, name varchar(10))");
  g.destination.push_back("CREATE TABLE t_old (id int)");

  const std::string same_view = "CREATE VIEW v_same AS SELECT id FROM parent";
  // The changed view, procedure and trigger differ in a single constant, so their bodies must be
  // compared, not just their names. The function is missing from the destination, which in turn
  // has a surplus procedure and trigger.
  g.source.insert(g.source.end(), {same_view, "CREATE VIEW v_changed AS SELECT id FROM parent WHERE id > 1",
                                   "CREATE PROCEDURE p_changed(IN a INT) BEGIN SELECT a + 1; END",
                                   "CREATE FUNCTION f_new(x INT) RETURNS INT DETERMINISTIC RETURN x * 2",
                                   "CREATE TRIGGER trg_changed BEFORE INSERT ON parent FOR EACH ROW SET NEW.v = 1"});
  g.destination.insert(g.destination.end(),
                       {same_view, "CREATE VIEW v_changed AS SELECT id FROM parent WHERE id > 2",
                        "CREATE PROCEDURE p_changed(IN a INT) BEGIN SELECT a + 2; END",
                        "CREATE PROCEDURE p_old() SELECT 1",
                        "CREATE TRIGGER trg_changed BEFORE INSERT ON parent FOR EACH ROW SET NEW.v = 2",
                        "CREATE TRIGGER trg_old BEFORE UPDATE ON parent FOR EACH ROW SET NEW.v = 3"});
  return g;
}

// Runs every statement of every entry on the destination, one at a time,
// with foreign-key checks off as the executor runs a script.
void RunScript(db::DbConnection* destination, const ScriptList& scripts) {
  // This sets a session variable, so it only has effect for statements sent over this same
  // connection.
  test::ExecOrFail(destination, "SET FOREIGN_KEY_CHECKS = 0");
  for (const ScriptItem& item : scripts) {
    SCOPED_TRACE(item.ObjectName);
    for (const std::string& statement : SplitStatements(item.CommandText)) test::ExecOrFail(destination, statement);
  }
  test::ExecOrFail(destination, "SET FOREIGN_KEY_CHECKS = 1");
}

std::string Show(const ScriptList& scripts) {
  std::string s;
  for (const auto& item : scripts) s += item.ObjectName + ": " + item.CommandText + "\n";
  return s;
}

TEST(Convergence, GeneratedSchemaPairsConvergeInThePassesTheComparisonImplies) {
  // Eight seeds and eight tables each give every kind of difference in
  // several combinations.
  for (unsigned seed = 0; seed < 8; ++seed) {
    GeneratedPair g = Generate(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", table:difference " + g.description);
    test::DatabasePair pair;
    ASSERT_TRUE(pair.source && pair.destination);
    pair.Source(g.source);
    pair.Destination(g.destination);

    // A new comparison runs in every pass, since its script must reflect what the previous one
    // left behind.
    for (int pass = 1; pass <= g.passes; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass));
      test::Outcome o = test::RunSchemaComparison(pair.source.get(), pair.destination.get());
      ASSERT_TRUE(o.status.ok()) << o.status.message();
      // Makes the pass count exact rather than an upper limit: a pair expected to take two passes
      // fails if the first script already settles everything.
      ASSERT_FALSE(o.scripts.empty()) << "converged before the expected pass";
      RunScript(pair.destination.get(), o.scripts);
      // A fatal assertion inside a helper only leaves that helper, so the test has to check for
      // failure itself before it goes on to compare a half-changed destination.
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "the script was:\n" << Show(o.scripts);
        return;
      }
    }
    test::Outcome last = test::RunSchemaComparison(pair.source.get(), pair.destination.get());
    ASSERT_TRUE(last.status.ok()) << last.status.message();
    EXPECT_EQ(test::Entries(last.scripts), std::vector<test::Entry>{});
  }
}

// By the complete rules the same pairs converge in one pass, whatever the
// classic rules would need.
TEST(Convergence, GeneratedSchemaPairsConvergeInOnePassByTheCompleteRules) {
  // Passed to both comparisons below, so that the final check judges by the same rules that wrote
  // the script.
  const ComparisonOptions complete{ComparisonRules::Complete, "", "", {}};
  for (unsigned seed = 0; seed < 8; ++seed) {
    GeneratedPair g = Generate(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", table:difference " + g.description);
    test::DatabasePair pair;
    ASSERT_TRUE(pair.source && pair.destination);
    pair.Source(g.source);
    pair.Destination(g.destination);

    test::Outcome first = test::RunSchemaComparison(pair.source.get(), pair.destination.get(), complete);
    ASSERT_TRUE(first.status.ok()) << first.status.message();
    // Every generated pair differs, so an empty first script would mean that differences were
    // missed, and the empty result at the end would prove nothing.
    ASSERT_FALSE(first.scripts.empty());
    RunScript(pair.destination.get(), first.scripts);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "the script was:\n" << Show(first.scripts);
      return;
    }
    test::Outcome last = test::RunSchemaComparison(pair.source.get(), pair.destination.get(), complete);
    ASSERT_TRUE(last.status.ok()) << last.status.message();
    EXPECT_EQ(test::Entries(last.scripts), std::vector<test::Entry>{}) << "the first script was:\n"
                                                                       << Show(first.scripts);
  }
}

// Names with spaces and back-quotes, and table comments that read like
// options: the script the server accepts leaves nothing to compare.
TEST(Convergence, SpacedNamesAndOptionLikeCommentsConvergeInOnePass) {
  // Inside a quoted name a doubled back-quote stands for one, so ```x y`` z` is the name `x y` z,
  // back-quotes included. In the last case the destination's comment already names the engine the
  // source has, so taking the option from the comment text would hide the real change.
  struct Case {
    const char* name;
    std::vector<std::string> source;
    std::vector<std::string> destination;
  } cases[] = {
      {"a column, a key and a CHECK constraint added; a comment holding ENGINE=, CHARSET= and quotes",
       {"CREATE TABLE t (id int PRIMARY KEY, `my col` int, ```x y`` z` varchar(5),"
        " KEY `by my col` (`my col`), CONSTRAINT `chk ``1`` ok` CHECK (`my col` > 0)) ENGINE=MyISAM"
        " COMMENT='moved from ENGINE=Aria, it''s CHARSET=latin1 \\\\'"},
       {"CREATE TABLE t (id int PRIMARY KEY) ENGINE=InnoDB"}},
      {"a column, a key and a CHECK constraint dropped",
       {"CREATE TABLE t (id int PRIMARY KEY, `other c` int)"},
       {"CREATE TABLE t (id int PRIMARY KEY, `my col` int, `other c` int, KEY `by other` (`other c`),"
        " CONSTRAINT `chk ``2``` CHECK (`other c` > 0)) COMMENT='ENGINE=x'"}},
      {"a column modified and one renamed",
       {"CREATE TABLE t (id int, `my col` varchar(20), `new ``name``` int)"},
       {"CREATE TABLE t (id int, `my col` varchar(10), `old name` int)"}},
      {"an engine change beside a comment naming other options",
       {"CREATE TABLE t (a int) ENGINE=MyISAM COMMENT='was ENGINE=InnoDB, CHARSET=latin1 COLLATE=latin1_bin it''s'"},
       {"CREATE TABLE t (a int) ENGINE=InnoDB COMMENT='ENGINE=MyISAM'"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    test::DatabasePair pair;
    ASSERT_TRUE(pair.source && pair.destination);
    pair.Source(k.source);
    pair.Destination(k.destination);

    test::Outcome first = test::RunSchemaComparison(pair.source.get(), pair.destination.get());
    ASSERT_TRUE(first.status.ok()) << first.status.message();
    ASSERT_FALSE(first.scripts.empty());
    RunScript(pair.destination.get(), first.scripts);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "the script was:\n" << Show(first.scripts);
      continue;
    }
    // Compares again from the live databases, so a name or comment that was quoted wrongly but
    // still accepted by the server shows up as a remaining entry.
    test::Outcome second = test::RunSchemaComparison(pair.source.get(), pair.destination.get());
    ASSERT_TRUE(second.status.ok()) << second.status.message();
    EXPECT_EQ(test::Entries(second.scripts), std::vector<test::Entry>{}) << "the first script was:\n"
                                                                           << Show(first.scripts);
  }
}

}  // namespace
}  // namespace qm
