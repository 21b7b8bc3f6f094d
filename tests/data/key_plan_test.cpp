// The plan of a table's data comparison: how each key column is read on both
// sides (or why its two types cannot be matched), when the key alone
// identifies a row, and the SELECT list and INSERT head that keep every value.
#include "data/key_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

// Exercises three planning functions on column descriptions built by hand, with no server
// involved. Column and Varchar make the descriptions, and the tests pass them to PlanKeyColumn,
// KeyIsUnique and PlanSourceSelect. The returned SQL is compared as exact text, so a change of
// quoting, spacing or cast form in the planner shows up here even when its meaning stays the same.
// Apart from the test of an unlisted destination column, the tests loop over a table of cases and
// use the case's name as the trace on a failure.
TableColumn Column(const std::string& name, const std::string& data_type, const std::string& column_type,
                   const std::string& charset = "", const std::string& collation = "") {
  TableColumn c;
  c.Name = name;
  c.DataType = data_type;
  c.ColumnType = column_type;
  c.Charset = charset;
  c.Collation = collation;
  return c;
}

// The collation comes before the character set here, the reverse of Column. A collation outside
// utf8mb4 needs its character set passed too, or the column claims utf8mb4 with a collation of
// another set.
TableColumn Varchar(const std::string& collation, const std::string& charset = "utf8mb4") {
  return Column("k", "varchar", "varchar(10)", charset, collation);
}

// The source is the reference: where the two sides would sort or compare differently, it is mainly
// the destination that gets converted.
TEST(KeyPlan, KeyColumnsMatchedAcrossTheTwoSides) {
  const TableColumn int_column = Column("k", "int", "int(11)");
  // The members are declared against their alphabet on purpose. An ENUM sorts by member position,
  // so 'b' (1) comes before 'a' (2), while the same values as text sort 'a' first.
  const TableColumn enum_column = Column("k", "enum", "enum('b','a')", "utf8mb4", "utf8mb4_general_ci");
  struct Case {
    const char* name;
    TableColumn source;
    TableColumn destination;
    std::string source_order;
    // Differing collations need the conversion because they order the same keys differently:
    // utf8mb4_bin puts 'B' (0x42) before 'a' (0x61), utf8mb4_general_ci puts 'a' first.
    std::string destination_expression;
    // The kind describes the value as the expression yields it, not the column's declared type: a
    // VARCHAR cast to BINARY counts as Binary, and a FLOAT cast to DOUBLE as Other rather than
    // Number.
    ValueKind destination_kind;
  } cases[] = {
      {"same integer type", int_column, int_column, "`k`", "`k`", ValueKind::Number},
      {"integer against DECIMAL", int_column, Column("k", "decimal", "decimal(10,0)"), "`k`", "`k`",
       ValueKind::Number},
      {"FLOAT destination read as its double", int_column, Column("k", "float", "float"), "`k`",
       "CAST(`k` AS DOUBLE)", ValueKind::Other},
      {"same collation", Varchar("utf8mb4_general_ci"), Varchar("utf8mb4_general_ci"), "`k`", "`k`",
       ValueKind::Text},
      {"other collation sorted as the source's", Varchar("utf8mb4_general_ci"), Varchar("utf8mb4_bin"), "`k`",
       "CONVERT(`k` USING utf8mb4) COLLATE utf8mb4_general_ci", ValueKind::Text},
      {"other character set sorted as the source's", Varchar("utf8mb4_general_ci"),
       Varchar("latin1_swedish_ci", "latin1"), "`k`", "CONVERT(`k` USING utf8mb4) COLLATE utf8mb4_general_ci",
       ValueKind::Text},
      {"ENUM source sorted as its text", enum_column, enum_column,
       "CONVERT(`k` USING utf8mb4) COLLATE utf8mb4_general_ci",
       "CONVERT(`k` USING utf8mb4) COLLATE utf8mb4_general_ci", ValueKind::Text},
      {"text against binary string", Column("k", "varbinary", "varbinary(10)"), Varchar("utf8mb4_general_ci"),
       "`k`", "CAST(CONVERT(`k` USING utf8mb4) AS BINARY)", ValueKind::Binary},
      {"binary strings", Column("k", "binary", "binary(4)"), Column("k", "blob", "blob"), "`k`", "`k`",
       ValueKind::Binary},
      {"date against datetime", Column("k", "date", "date"), Column("k", "datetime", "datetime"), "`k`", "`k`",
       ValueKind::Other},
      {"BIT of another width", Column("k", "bit", "bit(8)"), Column("k", "bit", "bit(16)"), "`k`", "`k`",
       ValueKind::Bit},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    KeyColumn key;
    const Status status = PlanKeyColumn("t", "k", k.source, &k.destination, key);
    ASSERT_TRUE(status.ok()) << status.message();
    // Conditions on the source use the bare column in these cases, even for the ENUM whose sort
    // expression is converted. Wrapping a column in CONVERT keeps an ordinary index on it from
    // serving the condition.
    EXPECT_EQ(key.source_where, "`k`");
    EXPECT_EQ(key.source_order, k.source_order);
    EXPECT_EQ(key.destination, k.destination_expression);
    EXPECT_EQ(key.destination_kind, k.destination_kind);
  }
}

// Two different refusals are covered: types or collations that cannot be reconciled, and an ENUM
// whose text cannot be sorted because its collation is empty, although both sides are declared
// alike. The messages quote the full column type, so two text columns that differ in collation
// alone both read varchar(10).
TEST(KeyPlan, KeyColumnsThatCannotBeMatchedAreRefused) {
  struct Case {
    const char* name;
    TableColumn source;
    TableColumn destination;
    std::string expected;
  } cases[] = {
      {"integer against text", Column("k", "int", "int(11)"), Varchar("utf8mb4_bin"),
       "Comparing the rows of t failed: the key column k is int(11) in the source but varchar(10) in the "
       "destination, so their values cannot be matched"},
      {"date against time", Column("k", "date", "date"), Column("k", "time", "time"),
       "Comparing the rows of t failed: the key column k is date in the source but time in the destination, so "
       "their values cannot be matched"},
      {"binary string against integer", Column("k", "varbinary", "varbinary(4)"), Column("k", "int", "int(11)"),
       "Comparing the rows of t failed: the key column k is varbinary(4) in the source but int(11) in the "
       "destination, so their values cannot be matched"},
      {"text in an unknown collation", Varchar("odd-collation"), Varchar("utf8mb4_bin"),
       "Comparing the rows of t failed: the key column k is varchar(10) in the source but varchar(10) in the "
       "destination, so their values cannot be matched"},
      {"ENUM in an unknown collation", Column("k", "enum", "enum('a')", "utf8mb4", ""),
       Column("k", "enum", "enum('a')", "utf8mb4", ""),
       "Comparing the rows of t failed: the key column k has an unknown collation"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    KeyColumn key;
    const Status status = PlanKeyColumn("t", "k", k.source, &k.destination, key);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), k.expected);
  }
}

// With no destination column to consult, the kind comes from the source's type and the column is
// taken as nullable. The two spellings stay apart: source_name keeps the listed "Id", the
// destination expression quotes the requested "id".
TEST(KeyPlan, KeyColumnTheDestinationDoesNotListIsReadByItsName) {
  TableColumn source = Column("Id", "int", "int(11)");
  KeyColumn key;
  ASSERT_TRUE(PlanKeyColumn("t", "id", source, nullptr, key).ok());
  EXPECT_EQ(key.source_name, "Id");
  EXPECT_EQ(key.destination, "`id`");
  EXPECT_EQ(key.destination_kind, ValueKind::Number);
  EXPECT_TRUE(key.destination_nullable);
}

// One index must have all its columns in the key; further key columns do no harm. With an index on
// (a, b), rows (1, 1) and (1, 2) share a = 1, so the key a alone does not identify a row.
TEST(KeyPlan, KeyIsUniqueWhenAUniqueIndexLiesWithinIt) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* name;
    // Here {} means no index, while {{}} is one index without columns. The latter needs its own
    // check, since "all its columns are in the key" holds trivially for an empty list.
    std::vector<Names> indexes;
    Names key;
    bool expected;
  } cases[] = {
      {"primary key is the key", {{"id"}}, {"id"}, true},
      {"key wider than the index", {{"id"}}, {"id", "name"}, true},
      {"key narrower than the index", {{"a", "b"}}, {"a"}, false},
      {"index in other letter case", {{"ID"}}, {"id"}, true},
      {"second index covered", {{"a", "b"}, {"c"}}, {"c", "a"}, true},
      {"no unique index", {}, {"id"}, false},
      {"an empty index covers nothing", {{}}, {"id"}, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(KeyIsUnique(k.indexes, k.key), k.expected);
  }
}

TEST(KeyPlan, SourceSelectNamesColumnsOnlyWhenSelectStarWouldLoseValues) {
  // SELECT * leaves out an invisible column and an INSERT without a column list does not fill it,
  // so one such column makes both statements name their columns.
  TableColumn hidden = Column("h", "int", "int(11)");
  hidden.Invisible = true;
  // Same character set as the text column that is read as bytes, so the Generated flag is what
  // this case puts to the test.
  TableColumn generated = Column("g", "varchar", "varchar(5)", "cp932", "cp932_japanese_ci");
  generated.Generated = true;
  struct Case {
    const char* name;
    std::vector<TableColumn> columns;
    // Matched to the columns without regard to letter case: "S" finds column s and keeps it from
    // being read as bytes.
    std::vector<std::string> key;
    std::string select_list;
    std::string insert_head;
    // One entry for each column, in column order, empty where the value needs no prefix. The
    // trailing space in "_cp932 " is part of the expected text.
    std::vector<std::string> introducers;
  } cases[] = {
      {"plain columns", {Column("id", "int", "int(11)"), Varchar("utf8mb4_bin")}, {"id"}, "*",
       "INSERT INTO `d`.`t` VALUES(", {"", ""}},
      {"FLOAT read as its double", {Column("id", "int", "int(11)"), Column("f", "float", "float")}, {"id"},
       "`id`,CAST(`f` AS DOUBLE) AS `f`", "INSERT INTO `d`.`t` VALUES(", {"", ""}},
      {"invisible column named in both",
       {Column("id", "int", "int(11)"), hidden},
       {"id"},
       "`id`,`h`",
       "INSERT INTO `d`.`t` (`id`,`h`) VALUES(",
       {"", ""}},
      {"cp932 text read as its bytes",
       {Column("id", "int", "int(11)"), Column("s", "text", "text", "cp932", "cp932_japanese_ci")},
       {"id"},
       "`id`,CAST(`s` AS BINARY) AS `s`",
       "INSERT INTO `d`.`t` VALUES(",
       {"", "_cp932 "}},
      {"cp932 key column keeps its text form",
       {Column("s", "varchar", "varchar(5)", "cp932", "cp932_japanese_ci")},
       {"S"},
       "*",
       "INSERT INTO `d`.`t` VALUES(",
       {""}},
      {"generated column keeps its text form", {Column("id", "int", "int(11)"), generated}, {"id"}, "*",
       "INSERT INTO `d`.`t` VALUES(", {"", ""}},
      {"latin1 and ascii survive the trip",
       {Varchar("latin1_swedish_ci", "latin1"), Column("a", "char", "char(1)", "ascii", "ascii_bin")},
       {"k"},
       "*",
       "INSERT INTO `d`.`t` VALUES(",
       {"", ""}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const SourceSelect select = PlanSourceSelect(k.columns, k.key, "`d`.`t`");
    EXPECT_EQ(select.select_list, k.select_list);
    EXPECT_EQ(select.insert_head, k.insert_head);
    EXPECT_EQ(select.raw_introducer, k.introducers);
  }
}

}  // namespace
}  // namespace qm
