// Keys the program matches itself (the sync mode's rows and checksums, keys
// holding NULL, the sorted merge) against the source server's own `=`: for
// pairs of key types and collations, every program decision that two keys are
// equal must be the server's, and a comparison on every path, its script run,
// must leave nothing to do. A destination key the source's character set
// cannot hold equals no source key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "data/key_plan.h"
#include "data/table_columns.h"
#include "data/value_literal.h"
#include "data_test_support.h"

namespace qm::test {
namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A key column of one type on the source and another on the destination, and
// values of each (SQL literals). `missing` and `surplus`: how many source keys
// no destination key equals and how many destination keys no source key
// equals; every other key has its equal on the other side, with the same row.
struct KeyCase {
  const char* name;
  std::string source_type;
  std::string destination_type;
  std::vector<std::string> source;
  std::vector<std::string> destination;
  std::size_t missing;
  std::size_t surplus;
};

const std::vector<KeyCase>& Cases() {
  static const std::vector<KeyCase> cases = {
      {"UCA PAD SPACE: a no-break space pads as a space does", "VARCHAR(10) COLLATE utf8mb4_unicode_ci",
       "VARCHAR(10) COLLATE utf8mb4_unicode_ci", {"'a'", "'b'", "'x'"}, {"'a\xc2\xa0'", "'B '", "'z'"}, 1, 1},
      {"UCA 5.2 with no-break spaces and case", "VARCHAR(10) COLLATE utf8mb4_unicode_520_ci",
       "VARCHAR(10) COLLATE utf8mb4_unicode_520_ci", {"'a'", "'\xc3\xa9'", "'x'"},
       {"'A\xc2\xa0\xc2\xa0'", "'E '", "'z'"}, 1, 1},
      {"general_ci: accents and case, a no-break space counts", "VARCHAR(10) COLLATE utf8mb4_general_ci",
       "VARCHAR(10) COLLATE utf8mb4_general_ci", {"'a'", "'\xc3\x89'", "'b\xc2\xa0'"}, {"'A '", "'e'", "'b'"}, 1,
       1},
      {"UCA 14 in levels: trailing spaces, case and accents count", "VARCHAR(10) COLLATE utf8mb4_uca1400_as_cs",
       "VARCHAR(10) COLLATE utf8mb4_uca1400_as_cs", {"'a'", "'B'", "'\xc3\xa1'"}, {"'a  '", "'B '", "'b'", "'a'"},
       1, 2},
      {"UCA 14 accent-insensitive, case-sensitive: a no-break space is not a space", "VARCHAR(10) COLLATE utf8mb4_uca1400_ai_cs",
       "VARCHAR(10) COLLATE utf8mb4_uca1400_ai_cs", {"'\xc3\xa1'", "'B'", "'c'"}, {"'a'", "'b'", "'c\xc2\xa0'"}, 2,
       2},
      {"NO PAD: trailing spaces count", "VARCHAR(10) COLLATE utf8mb4_nopad_bin",
       "VARCHAR(10) COLLATE utf8mb4_nopad_bin", {"'a'", "'a '"}, {"'a '", "'a  '"}, 1, 1},
      {"UCA 14 NO PAD in levels", "VARCHAR(10) COLLATE utf8mb4_uca1400_nopad_ai_cs",
       "VARCHAR(10) COLLATE utf8mb4_uca1400_nopad_ai_cs", {"'a'", "'a '"}, {"'\xc3\xa1'", "'A '"}, 1, 1},
      {"single-byte set whose no-break space pads", "VARCHAR(10) CHARACTER SET cp1250",
       "VARCHAR(10) CHARACTER SET cp1250", {"'a'", "'b'"}, {"'a\xc2\xa0'", "'c'"}, 1, 1},
      {"mixed-width character set", "VARCHAR(10) CHARACTER SET gbk", "VARCHAR(10) CHARACTER SET gbk",
       {"'\xe4\xb8\xad'", "'b'"}, {"'\xe4\xb8\xad '", "'B'", "'c'"}, 0, 1},
      {"CHAR against VARCHAR", "CHAR(5) COLLATE utf8mb4_unicode_ci", "VARCHAR(5) COLLATE utf8mb4_unicode_ci",
       {"'a'", "'b'"}, {"'a '", "'c\xc2\xa0'"}, 1, 1},
      {"utf8mb3 destination of a utf8mb4 source", "VARCHAR(10) COLLATE utf8mb4_unicode_ci",
       "VARCHAR(10) CHARACTER SET utf8mb3 COLLATE utf8mb3_general_ci", {"'a'", "'\xc3\xa9'", "'x'"},
       {"'A'", "'E\xc2\xa0'", "'z'"}, 1, 1},
      {"destination in another collation", "VARCHAR(10) COLLATE utf8mb4_unicode_ci",
       "VARCHAR(10) COLLATE utf8mb4_bin", {"'a'", "'b'"}, {"'A\xc2\xa0'", "'c'"}, 1, 1},
      {"ENUM against VARCHAR", "ENUM('b','a','c')", "VARCHAR(5)", {"'a'", "'b'", "'c'"}, {"'A'", "'b '", "'d'"}, 1,
       1},
      {"DATE against DATETIME", "DATE", "DATETIME", {"'2024-01-01'", "'2024-01-02'"},
       {"'2024-01-01 00:00:00'", "'2024-01-03 10:00:00'"}, 1, 1},
      {"DATETIME against DATE", "DATETIME", "DATE", {"'2024-01-01 00:00:00'", "'2024-01-02 00:00:00'"},
       {"'2024-01-01'", "'2024-01-05'"}, 1, 1},
      {"DATETIME(6) against DATETIME", "DATETIME(6)", "DATETIME",
       {"'2024-01-01 10:00:00'", "'2024-01-02 10:00:00'"}, {"'2024-01-01 10:00:00'", "'2024-01-03 00:00:00'"}, 1,
       1},
      {"TIMESTAMP against DATETIME", "TIMESTAMP NULL", "DATETIME(3)", {"'2024-01-01 10:00:00'", "'2000-01-01'"},
       {"'2024-01-01 10:00:00.000'", "'2000-01-02'"}, 1, 1},
      {"TIME(3) against TIME", "TIME(3)", "TIME", {"'10:00:00'", "'-01:00:00'"}, {"'10:00:00'", "'-02:00:00'"}, 1,
       1},
      {"INT against BIGINT", "INT", "BIGINT", {"1", "2", "-3"}, {"1", "-3", "9000000000"}, 1, 1},
      {"DECIMAL of other scales", "DECIMAL(10,2)", "DECIMAL(12,4)", {"1.5", "2", "-0.5"}, {"1.5", "2.0001", "-0.5"},
       1, 1},
      {"DECIMAL wider than 35 digits", "DECIMAL(65,0)", "DECIMAL(65,0)",
       {"1" + std::string(40, '0'), "1" + std::string(39, '0') + "1"}, {"1" + std::string(40, '0'), "7"}, 1, 1},
      {"DECIMAL of 38 places", "DECIMAL(40,38)", "DECIMAL(40,38)", {"0.1", "0.1000000000000000000000000000000000001"},
       {"0.1", "0.2"}, 1, 1},
      {"integer against DECIMAL", "INT", "DECIMAL(10,2)", {"5", "6"}, {"5.00", "7.50"}, 1, 1},
      {"YEAR against INT", "YEAR", "INT", {"2024", "1999"}, {"2024", "2000"}, 1, 1},
      // Destination text the source's character set cannot hold would read
      // there as '?' and match a source key that is another value.
      {"latin1 source, utf8mb4 destination: characters latin1 lacks", "VARCHAR(10) CHARACTER SET latin1",
       "VARCHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin", {"'a?'", "'q?'", "'\xc3\xa9'"},
       {"'a\xf0\x9f\x98\x80'", "'q?'", "'\xc3\x89'", "'z\xf0\x9f\x98\x80'"}, 1, 2},
      {"utf8mb3 source, utf8mb4 destination: characters beyond the BMP", "VARCHAR(10) CHARACTER SET utf8mb3",
       "VARCHAR(10) CHARACTER SET utf8mb4", {"'a?'", "'b'"}, {"'a\xf0\x9f\x98\x80'", "'B'"}, 1, 1},
      {"gbk source, utf8mb4 destination: compared range by range", "VARCHAR(10) CHARACTER SET gbk",
       "VARCHAR(10) CHARACTER SET utf8mb4", {"'a?'", "'\xe4\xb8\xad'"}, {"'a\xf0\x9f\x98\x80'", "'\xe4\xb8\xad'"},
       1, 1},
      {"a zero-width space latin1 lacks, which the destination's collation ignores", "VARCHAR(10) CHARACTER SET latin1",
       "VARCHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci", {"'a'", "'b'"},
       {"'a'", "'a\xe2\x80\x8b'", "'b'"}, 0, 1},
      {"VARBINARY destination of a utf8mb4 source: bytes that are no UTF-8", "VARCHAR(10) COLLATE utf8mb4_bin",
       "VARBINARY(10)", {"'a?'", "'b'"}, {"X'61FF'", "'b'"}, 1, 1},
  };
  return cases;
}

// The program's equality of keys against the server's: every source key with
// every source key (`s = s`), and with every destination key as the source is
// asked about it (its literal against the source's column).
TEST(KeyEquality, ProgramCallsKeysEqualExactlyWhenTheSourceServerDoes) {
  TestDatabase database("key_equal");
  auto connection = database.Connect();
  ASSERT_TRUE(connection);
  for (const KeyCase& k : Cases()) {
    SCOPED_TRACE(k.name);
    database.ExecAll({"DROP TABLE IF EXISTS o",
                      "CREATE TABLE o (id INT PRIMARY KEY, s " + k.source_type + ", d " + k.destination_type + ")"});
    int id = 0;
    for (const std::string& v : k.source) database.Exec("INSERT INTO o (id, s) VALUES (" + std::to_string(++id) + "," + v + ")");
    const int sources = id;
    for (const std::string& v : k.destination) database.Exec("INSERT INTO o (id, d) VALUES (" + std::to_string(++id) + "," + v + ")");
    std::vector<TableColumn> columns;
    ASSERT_TRUE(ReadTableColumns(connection.get(), database.name(), "o", columns).ok());
    ASSERT_EQ(columns.size(), 3u);
    KeyColumn key;
    const Status planned = PlanKeyColumn("o", "s", columns[1], &columns[2], key);
    ASSERT_TRUE(planned.ok()) << planned.message();
    // d's values as the destination reads them for the source's key lists,
    // their normalised form, whether the source's character set holds them,
    // and their own values.
    const std::string lossless = key.destination_lossless.empty() ? "1" : key.destination_lossless;
    const Rows destination =
        QueryRows(connection.get(), "SELECT id, " + key.destination + ", " + key.destination_normal + ", " +
                                        lossless + ", d FROM o WHERE d IS NOT NULL");
    ASSERT_EQ(destination.size(), k.destination.size());
    std::size_t pairs = 0;
    for (int a = 1; a <= sources; ++a) {
      for (int b = 1; b <= sources; ++b) {
        const Rows r = QueryRows(connection.get(), "SELECT x.s = y.s, " + Replace(key.source_normal, "`s`", "x.s") +
                                                       " = " + Replace(key.source_normal, "`s`", "y.s") +
                                                       " FROM o x JOIN o y WHERE x.id = " + std::to_string(a) +
                                                       " AND y.id = " + std::to_string(b));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0][1], r[0][0]) << "source rows " << a << " and " << b;
        ++pairs;
      }
      for (const auto& row : destination) {
        if (row[3] != "1") {
          // A value the source cannot hold: the server refuses to compare
          // its column with it, or calls them different; so does the program.
          const std::string literal = KeyValueLiteral(row[4].value_or(""), key.destination_column_kind);
          const std::string asked = "SELECT s = " + literal + " FROM o WHERE id = " + std::to_string(a);
          if (db::Query(connection.get(), asked)) {
            EXPECT_TRUE(db::NextRow(connection.get())) << asked;
            EXPECT_EQ(db::ColumnText(connection.get(), 0), "0") << asked;
            db::FinishQuery(connection.get());
          } else {
            // ER_CANT_AGGREGATE_2COLLATIONS, ER_INVALID_CHARACTER_STRING
            EXPECT_THAT(db::LastFailure().native_error(), ::testing::AnyOf(1267, 1300)) << asked;
          }
          ++pairs;
          continue;
        }
        const std::string literal = KeyValueLiteral(row[1].value_or(""), key.source_kind);
        const Rows r = QueryRows(connection.get(), "SELECT s = " + literal + ", " + key.source_normal +
                                                       " FROM o WHERE id = " + std::to_string(a));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0][1] == row[2] ? "1" : "0", r[0][0].value_or("NULL"))
            << "source row " << a << " and destination value " << literal;
        ++pairs;
      }
    }
    EXPECT_EQ(pairs, static_cast<std::size_t>(sources * (sources + static_cast<int>(k.destination.size()))));
  }
}

// Every path a table can take: the chunked comparison by an index (its sync
// mode with and without key-range checksums), and the sorted merge where the
// key has no index.
struct Path {
  const char* name;
  bool indexed;
  RowMode mode;
  std::optional<std::vector<std::size_t>> descent;
};

class KeyConvergence : public SourceAndDestination {};

TEST_F(KeyConvergence, EveryPathWritesOnlyWhatDiffersAndLeavesNothingToDo) {
  const Path paths[] = {
      {"missing rows by an index", true, RowMode::Missing, std::nullopt},
      {"sync by an index, rows at once", true, RowMode::Sync, std::vector<std::size_t>{}},
      {"sync by an index, down key-range checksums", true, RowMode::Sync, std::vector<std::size_t>{2, 1}},
      {"missing rows merged without an index", false, RowMode::Missing, std::nullopt},
      {"sync merged without an index", false, RowMode::Sync, std::nullopt},
  };
  for (const KeyCase& k : Cases()) {
    for (const Path& path : paths) {
      SCOPED_TRACE(std::string(k.name) + ", " + path.name);
      const std::string index = path.indexed ? ", KEY (k)" : "";
      source_db.ExecAll({"DROP TABLE IF EXISTS t", "CREATE TABLE t (k " + k.source_type + ", v INT" + index + ")"});
      destination_db.ExecAll(
          {"DROP TABLE IF EXISTS t", "CREATE TABLE t (k " + k.destination_type + ", v INT" + index + ")"});
      // Equal keys hold equal rows: v is the same for a key and its equal.
      for (const std::string& v : k.source) source_db.Exec("INSERT INTO t VALUES (" + v + ", 1)");
      for (const std::string& v : k.destination) destination_db.Exec("INSERT INTO t VALUES (" + v + ", 1)");
      DataComparisonOptions options;
      options.chunk_keys = 2;
      options.rows = path.mode;
      options.descent = path.descent;
      scripts.clear();
      Status status = Compare({{"t", {"k"}}}, options);
      ASSERT_TRUE(status.ok()) << status.message();
      std::map<std::string, std::size_t> kinds;
      if (!scripts.empty()) {
        for (const std::string& s : StatementsOf(scripts[0].CommandText)) ++kinds[s.substr(0, s.find(' '))];
      }
      const std::string script = scripts.empty() ? std::string() : scripts[0].CommandText;
      EXPECT_EQ(kinds["INSERT"], k.missing) << script;
      EXPECT_EQ(kinds["DELETE"], path.mode == RowMode::Sync ? k.surplus : 0u) << script;
      EXPECT_EQ(kinds["UPDATE"], 0u) << script;
      EXPECT_EQ(Execute(), "");
      scripts.clear();
      status = Compare({{"t", {"k"}}}, options);
      ASSERT_TRUE(status.ok()) << status.message();
      EXPECT_TRUE(scripts.empty()) << (scripts.empty() ? "" : scripts[0].CommandText);
    }
  }
}

// Rows whose key holds a NULL are matched on their own: there too a key
// the source's character set cannot hold matches none of its keys.
TEST_F(KeyConvergence, AKeyHoldingNullAndTextTheSourceCannotHoldMatchesNothing) {
  for (RowMode mode : {RowMode::Missing, RowMode::Sync}) {
    SCOPED_TRACE(mode == RowMode::Sync ? "sync" : "missing rows");
    source_db.ExecAll({"DROP TABLE IF EXISTS t", "CREATE TABLE t (n INT, k VARCHAR(10) CHARACTER SET latin1, v INT)",
                       "INSERT INTO t VALUES (NULL, 'a?', 1), (NULL, 'b', 1)"});
    destination_db.ExecAll({"DROP TABLE IF EXISTS t",
                            "CREATE TABLE t (n INT, k VARCHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin, v INT)",
                            "INSERT INTO t VALUES (NULL, 'a\xf0\x9f\x98\x80', 1), (NULL, 'b', 1)"});
    DataComparisonOptions options;
    options.rows = mode;
    scripts.clear();
    ASSERT_TRUE(Compare({{"t", {"n", "k"}}}, options).ok());
    ASSERT_EQ(scripts.size(), 1u);
    std::vector<std::string> expected;
    if (mode == RowMode::Sync) {
      expected.push_back("DELETE FROM `" + destination_db.name() + "`.`t` WHERE `n` <=> NULL AND `k` <=> "
                         "'a\xf0\x9f\x98\x80' AND CAST(`k` AS BINARY) = CAST(CONVERT('a\xf0\x9f\x98\x80' USING "
                         "utf8mb4) AS BINARY);");
    }
    expected.push_back("INSERT INTO `" + destination_db.name() + "`.`t` VALUES(NULL,'a?','1');");
    EXPECT_EQ(StatementsOf(scripts[0].CommandText), expected);
    EXPECT_EQ(Execute(), "");
    scripts.clear();
    ASSERT_TRUE(Compare({{"t", {"n", "k"}}}, options).ok());
    EXPECT_TRUE(scripts.empty()) << (scripts.empty() ? "" : scripts[0].CommandText);
  }
}

}  // namespace
}  // namespace qm::test
