// Catalogue readers against the real server: names that need quoting, key
// order, views kept apart, failures reported.
#include "db/catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/quoting.h"
#include "support/test_server.h"
#include "support/text_helpers.h"

namespace qm::db {
namespace {

using test::ContainsText;
using test::ExecOrFail;
using test::TestDatabase;

// Runs the catalogue readers on a live server, against databases the tests create themselves. The
// CatalogueReaders fixture builds a schema with awkward names, and its tests read tables, columns,
// collations, keys and other objects back from it. The last two tests drop a session's current
// database from a second connection to provoke failures. Several readers come in two forms: one
// returns a flag and leaves the details in the thread's last error, the other returns a Status
// with statement, message and codes.
TEST(Catalogue, UseDatabaseAndCurrentDatabaseName) {
  TestDatabase plain("use");
  // A database name with a back-tick, a quote, a backslash and a space.
  const std::string odd = test::UniqueName("o`d'd\\ x");
  auto c = test::Connect();
  ASSERT_TRUE(c);
  ExecOrFail(c.get(), "CREATE DATABASE " + BackQuoted(odd));
  // This connection was opened without a database, which reads as an empty name.
  EXPECT_EQ(CurrentDatabaseName(c.get()), "");
  UseDatabase(c.get(), plain.name());
  EXPECT_EQ(CurrentDatabaseName(c.get()), plain.name());
  UseDatabase(c.get(), odd);
  EXPECT_EQ(CurrentDatabaseName(c.get()), odd);
  // A failed USE leaves the current database as it was.
  EXPECT_FALSE(TryUseDatabase(c.get(), "qm_no_such_database"));
  // The Status form of the same failing USE; its statement text carries the name back-quoted, as
  // it was sent.
  EXPECT_EQ(ChangeDatabase(c.get(), "qm_no_such_database").statement(), "USE `qm_no_such_database`");
  EXPECT_EQ(CurrentDatabaseName(c.get()), odd);
  // An empty name selects nothing and leaves the current database in place.
  UseDatabase(c.get(), "");
  EXPECT_EQ(CurrentDatabaseName(c.get()), odd);
  // The odd database was created by a plain statement, so the test drops it itself.
  ExecOrFail(c.get(), "DROP DATABASE " + BackQuoted(odd));
}

// The result is an index into the list: "SHOP" finds "Shop" at 1. Both an unknown name and an
// empty one give -1.
TEST(Catalogue, PreselectIgnoresLetterCase) {
  const std::vector<std::string> names = {"information_schema", "Shop", "shop_v2"};
  struct Case {
    const char* name;
    std::string current;
    int expected;
  } cases[] = {
      {"same case", "Shop", 1},
      {"other case", "SHOP", 1},
      {"no match", "nothing", -1},
      {"no current database", "", -1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(PreselectDatabase(names, k.current), k.expected);
  }
}

TEST(Catalogue, ListDatabasesIncludesTheTestDatabase) {
  TestDatabase d("list");
  auto c = test::Connect();
  ASSERT_TRUE(c);
  std::vector<std::string> names;
  ASSERT_TRUE(ListDatabases(c.get(), names));
  // Contains and not equality, because the server also holds databases this test knows nothing
  // about.
  EXPECT_THAT(names, ::testing::Contains(d.name()));
}

// GoogleTest builds a new fixture object for each TEST_F, so every test starts from its own SetUp,
// and a table one test adds is not expected in another's listing.
class CatalogueReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = db_.Connect();
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use the
    // connection unchecked.
    ASSERT_TRUE(c_);
    // The view and the trigger refer to `plain`, so that table has to come first. `Orders` and
    // `orders` can exist side by side only on a server that tells table names apart by case. In
    // the awkward name the doubled back-tick stands for one, and the C++ escape for one backslash.
    test::ExecAllOrFail(c_.get(), {
        "CREATE TABLE `plain` (id INT PRIMARY KEY, name VARCHAR(20) COLLATE utf8mb4_bin, n INT)",
        // Key order differs from column order.
        "CREATE TABLE `three` (a INT, b INT, c INT, d INT, PRIMARY KEY (c, a, b))",
        "CREATE TABLE `no_key` (x INT)",
        "CREATE TABLE `we``ird's \\ table` (`col, with comma` INT, `it's` VARCHAR(5) CHARACTER SET latin1, "
        "PRIMARY KEY (`col, with comma`))",
        "CREATE TABLE `Orders` (id INT PRIMARY KEY)",
        "CREATE TABLE `orders` (oid INT PRIMARY KEY)",
        "CREATE VIEW `v_plain` AS SELECT id FROM `plain`",
        "CREATE PROCEDURE `p1`() BEGIN SELECT 1; END",
        "CREATE FUNCTION `f1`(x INT) RETURNS INT DETERMINISTIC RETURN x * 2",
        "CREATE TRIGGER `trg` BEFORE INSERT ON `plain` FOR EACH ROW SET NEW.n = 1",
    });
  }
  TestDatabase db_{"cat"};
  // Declared after db_ and so destroyed before it: the connection closes while the database object
  // still exists.
  std::unique_ptr<DbConnection> c_;
};

TEST_F(CatalogueReaders, BaseTablesLeaveViewsOut) {
  std::vector<std::string> tables;
  ASSERT_TRUE(ListBaseTables(c_.get(), tables));
  // Sorting by bytes makes the comparison independent of the server's order; capitals come first,
  // hence "Orders" ahead of "no_key".
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (std::vector<std::string>{"Orders", "no_key", "orders", "plain", "three", "we`ird's \\ table"}));
}

TEST_F(CatalogueReaders, ColumnNamesInTableOrder) {
  struct Case {
    const char* name;
    std::string table;
    std::vector<std::string> expected;
  } cases[] = {
      {"plain", "plain", {"id", "name", "n"}},
      {"name needing quotes", "we`ird's \\ table", {"col, with comma", "it's"}},
      {"no such table", "missing", {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::string> columns;
    bool ok = ListColumnNames(c_.get(), k.table, columns);
    // A missing table has to return false; an empty list with true would look like a table without
    // columns.
    EXPECT_EQ(ok, k.table != "missing");
    EXPECT_EQ(columns, k.expected);
  }
  // A reader appends; it never clears.
  std::vector<std::string> twice;
  ListColumnNames(c_.get(), "plain", twice);
  ListColumnNames(c_.get(), "plain", twice);
  // The three columns of `plain`, read twice, make six.
  EXPECT_EQ(twice.size(), 6u);
}

TEST_F(CatalogueReaders, ColumnCollation) {
  struct Case {
    const char* name;
    std::string table, column, expected;
  } cases[] = {
      {"explicit collation", "plain", "name", "utf8mb4_bin"},
      {"numeric column has none", "plain", "id", ""},
      {"no such column", "plain", "nope", ""},
      {"quoted names", "we`ird's \\ table", "it's", "latin1_swedish_ci"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(FetchColumnInfo(c_.get(), k.table, k.column), k.expected);
    // A non-empty start value shows that the reader overwrites its output even when there is no
    // collation to report.
    std::string collation = "left over";
    Status s = ReadColumnCollation(c_.get(), k.table, k.column, collation);
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(collation, k.expected);
  }
  EXPECT_EQ(FetchColumnInfo(c_.get(), "missing_table", "x"), "");
  std::string collation = "left over";
  Status s = ReadColumnCollation(c_.get(), "missing_table", "x", collation);
  // A missing column is a successful read with an empty collation, but a missing table is a
  // failure. FetchColumnInfo returns "" for both, so only the Status form tells them apart.
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.native_error(), 1146) << s.message();  // the table does not exist
  EXPECT_EQ(collation, "");
}

TEST_F(CatalogueReaders, PrimaryKeysWholeAndInKeyOrder) {
  std::vector<TableKeyColumns> entries;
  ASSERT_TRUE(ListPrimaryKeyColumns(c_.get(), entries));
  std::map<std::string, std::vector<std::string>> by_table;
  for (const auto& e : entries) {
    // Checked before the assignment below, which would silently replace an earlier entry for the
    // same table.
    EXPECT_EQ(by_table.count(e.TableName), 0u) << "table listed twice: " << e.TableName;
    by_table[e.TableName] = e.KeyColumns;
  }
  // `no_key` and the view are absent, and `three` lists c, a, b as its key declares them, not a,
  // b, c.
  EXPECT_EQ(by_table, (std::map<std::string, std::vector<std::string>>{
                          {"Orders", {"id"}},
                          {"orders", {"oid"}},
                          {"plain", {"id"}},
                          {"three", {"c", "a", "b"}},
                          {"we`ird's \\ table", {"col, with comma"}},
                      }));
}

TEST_F(CatalogueReaders, PrimaryKeyBeyondGroupConcatLimit) {
  // Sixteen 64-character column names: well past 1024 bytes joined.
  std::string columns, key;
  std::vector<std::string> expected;
  for (int i = 0; i < 16; ++i) {
    // The first ten names have 63 characters and the last six 64, the longest identifier MySQL
    // takes. Joined with 15 commas they make 630 + 384 + 15 = 1029 bytes, just past 1024. A
    // shorter filler or one column fewer would drop below that limit and the test would no longer
    // reach it.
    std::string name = "c" + std::to_string(i) + "_" + std::string(60, 'x');
    columns += BackQuoted(name) + " INT NOT NULL, ";
    key += (i ? "," : "") + BackQuoted(name);
    expected.push_back(name);
  }
  ExecOrFail(c_.get(), "CREATE TABLE wide (" + columns + "PRIMARY KEY (" + key + "))");
  std::vector<TableKeyColumns> entries;
  ASSERT_TRUE(ListPrimaryKeyColumns(c_.get(), entries));
  // The fixture's own tables are listed too, so the entry is looked up by name.
  auto it = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.TableName == "wide"; });
  ASSERT_NE(it, entries.end());
  EXPECT_EQ(it->KeyColumns, expected);
}

TEST_F(CatalogueReaders, SchemaObjectsRoutinesThenTriggersThenViews) {
  std::vector<SchemaObject> objects;
  ASSERT_TRUE(ListSchemaObjects(c_.get(), objects));
  std::vector<std::string> seen;
  for (const auto& o : objects) seen.push_back(o.Kind + ":" + o.Name);
  // Fatal, because the iterator range and the indexes below need four entries.
  ASSERT_EQ(seen.size(), 4u);
  std::vector<std::string> routines(seen.begin(), seen.begin() + 2);
  // The two routines may come in either order; the places of the trigger and the view after them
  // are fixed.
  std::sort(routines.begin(), routines.end());
  EXPECT_EQ(routines, (std::vector<std::string>{"FUNCTION:f1", "PROCEDURE:p1"}));
  EXPECT_EQ(seen[2], "TRIGGER:trg");
  EXPECT_EQ(seen[3], "VIEW:v_plain");
}

TEST(Catalogue, EmptyDatabaseHasNoObjects) {
  TestDatabase d("empty");
  auto c = d.Connect();
  ASSERT_TRUE(c);
  std::vector<SchemaObject> objects;
  // Success with no rows, the counterpart of the failed reads in the next test.
  EXPECT_TRUE(ListSchemaObjects(c.get(), objects));
  EXPECT_TRUE(objects.empty());
  std::vector<std::string> tables;
  EXPECT_TRUE(ListBaseTables(c.get(), tables));
  EXPECT_EQ(tables, std::vector<std::string>{});
}

TEST(Catalogue, ReadersReportAFailedRead) {
  // A dropped current database makes every listing fail, which must not look
  // like an empty catalogue.
  auto c = test::Connect();
  ASSERT_TRUE(c);
  const std::string name = test::UniqueName("gone");
  ExecOrFail(c.get(), "CREATE DATABASE " + BackQuoted(name));
  UseDatabase(c.get(), name);
  // The drop has to come from a second session. MySQL unsets the default database of a session
  // that drops it itself, while here the first session must go on naming the one that is gone.
  auto other = test::Connect();
  ASSERT_TRUE(other);
  ExecOrFail(other.get(), "DROP DATABASE " + BackQuoted(name));

  std::vector<std::string> tables;
  EXPECT_FALSE(ListBaseTables(c.get(), tables));
  EXPECT_TRUE(ContainsText(ReadBaseTables(c.get(), tables).statement(), "SHOW FULL TABLES FROM"));
  std::vector<SchemaObject> objects;
  EXPECT_FALSE(ListSchemaObjects(c.get(), objects));
  std::vector<TableKeyColumns> keys;
  EXPECT_TRUE(ListPrimaryKeyColumns(c.get(), keys));  // information_schema answers with no rows
  EXPECT_TRUE(keys.empty());
  EXPECT_FALSE(ListBaseTables(nullptr, tables));
  EXPECT_EQ(tables, std::vector<std::string>{});
}

// A listing of several statements reports its first failure with that
// statement's own message and codes, though later statements ran after it.
TEST(Catalogue, ReadersNameTheStatementThatFailed) {
  auto c = test::Connect();
  ASSERT_TRUE(c);
  const std::string name = test::UniqueName("gone");
  ExecOrFail(c.get(), "CREATE DATABASE " + BackQuoted(name));
  UseDatabase(c.get(), name);
  auto other = test::Connect();
  ASSERT_TRUE(other);
  ExecOrFail(other.get(), "DROP DATABASE " + BackQuoted(name));

  std::vector<SchemaObject> objects;
  Status s = ReadSchemaObjects(c.get(), objects);
  ASSERT_FALSE(s.ok());
  // The trigger listing is expected as the first failure, so changing the order of the statements
  // in ReadSchemaObjects can change this text.
  EXPECT_EQ(s.statement(), "SHOW TRIGGERS FROM " + BackQuoted(name) + ";");
  EXPECT_EQ(s.native_error(), 1049);  // unknown database
  EXPECT_EQ(s.sqlstate(), "42000");
  EXPECT_TRUE(ContainsText(s.message(), name));
  EXPECT_EQ(ReadFailure("source", s).message(), "Reading the source failed: " + s.statement() + " -- " + s.message());
  // The flag form leaves that failure as the thread's last error.
  EXPECT_FALSE(ListSchemaObjects(c.get(), objects));
  // The flag carries no details, so a caller has to read the last error on the same thread before
  // another call replaces it.
  EXPECT_EQ(LastErrorText(), s.message());
  EXPECT_EQ(LastError().native, 1049);
}

}  // namespace
}  // namespace qm::db
