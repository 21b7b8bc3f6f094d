// A key without a usable index on a side is compared by merging both sides'
// sorted reads: the program's order of each key type against the server's
// own comparisons, the same script as with an index (missing and sync rows,
// in pieces or at once), the progress remark and the failures it reports.
#include "data/sorted_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "data/key_order.h"
#include "data/key_plan.h"
#include "data/table_columns.h"
#include "data_test_support.h"
#include "support/text_helpers.h"

namespace qm::test {
namespace {

int SignOf(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Each case: a source column type and a destination column type, values of
// each (SQL literals). The program's order of any two values must be the
// source server's comparison of them, and the server's ORDER BY of the
// expressions the merge sorts by must be in the program's order.
TEST(KeyOrder, AgreesWithTheSourceServerForEveryPairOfValues) {
  struct Case {
    const char* name;
    std::string source_type;
    std::string destination_type;
    std::vector<std::string> source;
    std::vector<std::string> destination;
  } cases[] = {
      {"integers of different widths", "BIGINT", "TINYINT UNSIGNED",
       {"-9223372036854775808", "-1", "0", "5", "255", "9223372036854775807"}, {"0", "5", "200", "255"}},
      {"unsigned against signed", "BIGINT UNSIGNED", "INT", {"0", "3", "18446744073709551615"},
       {"-2147483648", "3", "0"}},
      {"decimal against integer", "DECIMAL(20,6)", "INT", {"-12.5", "-2", "0", "0.000001", "3.14", "100"},
       {"-12", "0", "100", "-2"}},
      {"years", "YEAR", "YEAR", {"1901", "1999", "2024", "2155", "0"}, {"2024", "0"}},
      {"bits of different widths", "BIT(10)", "BIT(64)", {"b'0'", "b'1'", "b'1111111111'", "b'1000000000'"},
       {"b'1'", "1023", "18446744073709551615", "0"}},
      {"datetime against date", "DATETIME(6)", "DATE",
       {"'0000-00-00 00:00:00'", "'2024-01-01 00:00:00'", "'2024-01-01 00:00:00.000001'", "'2024-02-29 13:14:15.5'"},
       {"'2024-01-01'", "'2024-02-29'", "'1999-12-31'", "'0000-00-00'"}},
      {"timestamp against datetime", "TIMESTAMP(3) NULL", "DATETIME",
       {"'1970-01-01 00:00:01'", "'2038-01-19 03:14:07.999'", "'2000-01-01 00:00:00'"},
       {"'2038-01-19 03:14:07'", "'1970-01-01 00:00:01'"}},
      {"times, negative and fractional", "TIME(6)", "TIME",
       {"'-838:59:59'", "'-00:00:01.5'", "'00:00:00'", "'00:00:00.000001'", "'12:00:00'", "'838:59:59'"},
       {"'-00:00:01'", "'12:00:00'", "'100:00:00'"}},
      {"binary strings, zero bytes and prefixes", "VARBINARY(8)", "BINARY(3)",
       {"''", "X'00'", "X'0000'", "X'01'", "X'FF'", "'a'", "'ab'"}, {"X'000000'", "'ab'", "X'FF'"}},
      {"binary source, text destination", "VARBINARY(8)", "VARCHAR(8) CHARACTER SET utf8mb4",
       {"'a'", "X'C3A9'", "'B'"}, {"'a'", "'\xc3\xa9'", "'b'"}},
      {"case- and accent-insensitive, PAD SPACE", "VARCHAR(10) COLLATE utf8mb4_general_ci",
       "VARCHAR(10) COLLATE utf8mb4_general_ci",
       {"''", "'a'", "'A'", "'a '", "'a\t'", "'ab'", "'B'", "'\xc3\xa9'", "'e'", "'z'", "' '"},
       {"'A '", "'E'", "'Z'"}},
      {"UCA weights: expansions, a no-break space", "VARCHAR(10) COLLATE utf8mb4_unicode_ci",
       "VARCHAR(10) COLLATE utf8mb4_unicode_ci",
       {"'a'", "'a\xc2\xa0'", "'\xc3\x9f'", "'ss'", "'b'", "'a\t'", "'\xc3\x85'", "'ab'"}, {"'SS'", "'A'"}},
      {"NO PAD: trailing spaces count", "VARCHAR(10) COLLATE utf8mb4_nopad_bin",
       "VARCHAR(10) COLLATE utf8mb4_nopad_bin", {"'a'", "'a '", "'b'", "'B'", "''"}, {"'a  '"}},
      {"binary collation with PAD SPACE", "VARCHAR(10) COLLATE utf8mb4_bin", "VARCHAR(10) COLLATE utf8mb4_bin",
       {"'a'", "'a '", "'B'", "'b'", "'a\t'"}, {"'b  '"}},
      {"destination in another collation", "VARCHAR(10) COLLATE utf8mb4_general_ci",
       "VARCHAR(10) COLLATE utf8mb4_bin", {"'a'", "'B'", "'c'"}, {"'A'", "'b '", "'C'", "'d'"}},
      {"latin1 source, utf8mb4 destination", "VARCHAR(10) CHARACTER SET latin1",
       "VARCHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin",
       {"'a'", "'\xc3\xa5'", "'\xc3\xa4'", "'z'", "'A'"}, {"'\xc3\xa5'", "'Z'"}},
      {"weights in levels: accents, then case", "VARCHAR(10) COLLATE utf8mb4_uca1400_as_cs",
       "VARCHAR(10) COLLATE utf8mb4_uca1400_as_cs",
       {"'a'", "'a '", "'A'", "'\xc3\xa1'", "'b'", "'a\xc2\xa0'", "'ab'", "''"}, {"'A  '", "'\xc3\x81'"}},
      {"weights in levels under NO PAD", "VARCHAR(10) COLLATE utf8mb4_uca1400_nopad_ai_cs",
       "VARCHAR(10) COLLATE utf8mb4_uca1400_nopad_ai_cs",
       {"'a'", "'a '", "'A'", "'\xc3\xa1'", "'b'", "'\xc3\xa1 '"}, {"'A'", "'a '"}},
      {"two-byte character set", "VARCHAR(10) CHARACTER SET ucs2", "VARCHAR(10) CHARACTER SET ucs2",
       {"'a'", "'b '", "'B'", "''"}, {"'A'"}},
      {"enum ordered by its names", "ENUM('d','c','b','a')", "ENUM('a','b','c','d')",
       {"'a'", "'b'", "'c'", "'d'"}, {"'a'", "'d'"}},
      {"long text", "TEXT COLLATE utf8mb4_general_ci", "MEDIUMTEXT COLLATE utf8mb4_general_ci",
       {"REPEAT('x', 300)", "CONCAT(REPEAT('x', 300), 'y')", "REPEAT('X', 301)"}, {"REPEAT('x', 300)"}},
  };
  TestDatabase database("key_order");
  auto connection = database.Connect();
  ASSERT_TRUE(connection);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    database.ExecAll({"DROP TABLE IF EXISTS o",
                      "CREATE TABLE o (id INT PRIMARY KEY, s " + k.source_type + ", d " + k.destination_type + ")"});
    int id = 0;
    for (const std::string& v : k.source) database.Exec("INSERT INTO o (id, s) VALUES (" + std::to_string(++id) + "," + v + ")");
    for (const std::string& v : k.destination) database.Exec("INSERT INTO o (id, d) VALUES (" + std::to_string(++id) + "," + v + ")");
    std::vector<TableColumn> columns;
    ASSERT_TRUE(ReadTableColumns(connection.get(), database.name(), "o", columns).ok());
    ASSERT_EQ(columns.size(), 3u);
    KeyColumn key;
    ASSERT_TRUE(PlanKeyColumn("o", "s", columns[1], &columns[2], key).ok());
    KeyOrderColumn order;
    std::string why;
    ASSERT_TRUE(PlanKeyOrder(key, columns[1], &columns[2], order, why)) << why;

    // Each side's values as the source compares them (`s` on the source, `d`
    // on the destination), and as the merge orders them; every pair.
    const std::string side[] = {
        "(SELECT id, " + key.source_order + " AS e, " + order.source + " AS o FROM o WHERE s IS NOT NULL)",
        "(SELECT id, " + key.destination + " AS e, " + order.destination + " AS o FROM o WHERE d IS NOT NULL)"};
    size_t compared = 0;
    for (const std::string& a : side) {
      for (const std::string& b : side) {
        const Rows pairs =
            QueryRows(connection.get(), "SELECT a.id, b.id, a.e = b.e, a.e < b.e, a.o, b.o FROM " + a + " a JOIN " + b + " b");
        for (const auto& p : pairs) {
          const int server = *p[2] == "1" ? 0 : *p[3] == "1" ? -1 : 1;
          EXPECT_EQ(SignOf(CompareKeyValues(order.kind, *p[4], *p[5])), server) << "rows " << *p[0] << " and " << *p[1];
        }
        compared += pairs.size();
      }
    }
    EXPECT_EQ(compared, static_cast<size_t>(id * id));
    for (const auto& [expression, column] : {std::pair{order.source, "s"}, std::pair{order.destination, "d"}}) {
      const Rows sorted = QueryRows(connection.get(), "SELECT " + expression + " FROM o WHERE " + column +
                                                          " IS NOT NULL ORDER BY " + expression);
      for (size_t i = 1; i < sorted.size(); ++i) {
        EXPECT_LE(CompareKeyValues(order.kind, *sorted[i - 1][0], *sorted[i][0]), 0) << column << " row " << i;
      }
    }
  }
}

TEST(KeyOrder, TypesWithoutAnOrderOfTheProgramSaySo) {
  struct Case {
    const char* name;
    std::string type;
    std::string why;
  } cases[] = {
      {"float", "FLOAT", "its float column `s`"},
      {"double", "DOUBLE", "its double column `s`"},
      {"mixed-width weights", "VARCHAR(5) CHARACTER SET sjis", "its varchar(5) CHARACTER SET sjis column `s`"},
      {"spatial", "POINT", "its point column `s`"},
  };
  TestDatabase database("key_order_no");
  auto connection = database.Connect();
  ASSERT_TRUE(connection);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    database.ExecAll({"DROP TABLE IF EXISTS o", "CREATE TABLE o (s " + k.type + ")"});
    std::vector<TableColumn> columns;
    ASSERT_TRUE(ReadTableColumns(connection.get(), database.name(), "o", columns).ok());
    ASSERT_EQ(columns.size(), 1u);
    KeyColumn key;
    ASSERT_TRUE(PlanKeyColumn("o", "s", columns[0], &columns[0], key).ok());
    KeyOrderColumn order;
    std::string why;
    EXPECT_FALSE(PlanKeyOrder(key, columns[0], &columns[0], order, why));
    EXPECT_EQ(why, k.why);
  }
}

class SortedMerge : public SourceAndDestination {
 protected:
  // Compares with the index `qk` over the key on the sides named, the rest
  // without any.
  std::string Script(const std::string& key, bool source_index, bool destination_index, RowMode mode,
                     std::size_t piece_bytes) {
    Index(source_db, key, source_index);
    Index(destination_db, key, destination_index);
    DataComparisonOptions options;
    options.rows = mode;
    options.sorted_piece_bytes = piece_bytes;
    scripts.clear();
    std::vector<std::string> columns;
    for (size_t from = 0; from <= key.size();) {
      size_t comma = std::min(key.find(',', from), key.size());
      columns.push_back(key.substr(from, comma - from));
      from = comma + 1;
    }
    const Status status = Compare({{"t", columns}}, options);
    EXPECT_TRUE(status.ok()) << status.message();
    if (scripts.empty()) return std::string();
    EXPECT_EQ(scripts.size(), 1u);
    return scripts[0].CommandText;
  }
  void Index(const TestDatabase& database, const std::string& key, bool wanted) {
    const bool present = !QueryRows(source.get(), "SELECT 1 FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = '" +
                                                      database.name() + "' AND INDEX_NAME = 'qk'")
                              .empty();
    if (wanted && !present) database.Exec("ALTER TABLE t ADD INDEX qk (" + key + ")");
    if (!wanted && present) database.Exec("ALTER TABLE t DROP INDEX qk");
  }
  static std::vector<std::string> Sorted(const std::string& command_text) {
    std::vector<std::string> statements = StatementsOf(command_text);
    std::sort(statements.begin(), statements.end());
    return statements;
  }
};

// Each case's tables have no index of their own; the comparison runs with an
// index on both sides (the chunked comparison, where the key plan allows one)
// and with none on the source, the destination or both, at once and a key
// per piece. The missing rows' script is the same text; the sync script the
// same statements; run, the next comparison finds nothing.
TEST_F(SortedMerge, WritesTheScriptThatAnIndexedKeyGets) {
  struct Case {
    const char* name;
    std::string source_table;
    std::string destination_table;
    std::string key;
    std::string source_rows;
    std::string destination_rows;
  } cases[] = {
      {"integer key", "CREATE TABLE t (k INT NOT NULL, v VARCHAR(10))", "CREATE TABLE t (k INT NOT NULL, v VARCHAR(10))",
       "k", "(1,'a'),(2,'b'),(3,'c'),(5,'e'),(8,'h'),(-4,'m')", "(2,'b'),(3,'x'),(4,'d'),(8,'h'),(-4,'n')"},
      {"two columns of different integer widths", "CREATE TABLE t (a INT, b SMALLINT, v INT)",
       "CREATE TABLE t (a BIGINT, b INT, v INT)", "a,b", "(1,1,1),(1,2,2),(2,1,3),(2,-7,4),(3,3,5)",
       "(1,2,2),(2,1,9),(2,2,9),(9,9,9)"},
      {"case-insensitive text, trailing spaces", "CREATE TABLE t (k VARCHAR(10) COLLATE utf8mb4_general_ci, v INT)",
       "CREATE TABLE t (k VARCHAR(10) COLLATE utf8mb4_general_ci, v INT)", "k",
       "('abc',1),('Abd',2),('x ',3),('\xc3\xa9',4),('a\t',5),('q',6)", "('ABC',1),('x',3),('zz',7),('E',8),('Q',6)"},
      {"accent-insensitive UCA", "CREATE TABLE t (k VARCHAR(10) COLLATE utf8mb4_unicode_ci, v INT)",
       "CREATE TABLE t (k VARCHAR(10) COLLATE utf8mb4_unicode_ci, v INT)", "k",
       "('\xc3\x9f',1),('\xc3\x85',2),('b',3)", "('ss',1),('a',5),('c',6)"},
      {"NO PAD collation", "CREATE TABLE t (k VARCHAR(10) COLLATE utf8mb4_nopad_bin, v INT)",
       "CREATE TABLE t (k VARCHAR(10) COLLATE utf8mb4_nopad_bin, v INT)", "k", "('a',1),('a ',2),('b',3)",
       "('a',1),('b ',3)"},
      {"destination in another collation", "CREATE TABLE t (k VARCHAR(10) COLLATE utf8mb4_general_ci, v INT)",
       "CREATE TABLE t (k VARCHAR(10) COLLATE utf8mb4_bin, v INT)", "k", "('a',1),('B',2),('c',3),('d',4)",
       "('A',1),('b',5),('e',6)"},
      {"NULL keys", "CREATE TABLE t (a INT NULL, b VARCHAR(3) NULL, v INT)",
       "CREATE TABLE t (a INT NULL, b VARCHAR(3) NULL, v INT)", "a,b",
       "(NULL,'x',1),(1,NULL,2),(1,'x',3),(2,'y',4),(NULL,NULL,5)", "(NULL,'x',1),(1,'x',7),(5,NULL,9),(3,'a',7)"},
      {"repeated keys", "CREATE TABLE t (k INT, v INT)", "CREATE TABLE t (k INT, v INT)", "k",
       "(1,1),(1,1),(1,2),(2,5),(3,6),(3,6)", "(1,1),(1,3),(3,6),(4,4),(4,4)"},
      {"decimals of different scales", "CREATE TABLE t (k DECIMAL(8,2), v INT)", "CREATE TABLE t (k DECIMAL(10,3), v INT)",
       "k", "(1.00,1),(1.50,2),(-2.25,3),(7,4)", "(1,1),(1.5,2),(1.505,5),(7,9)"},
      {"datetime key", "CREATE TABLE t (k DATETIME(3), v INT)", "CREATE TABLE t (k DATETIME(3), v INT)", "k",
       "('2024-01-01 00:00:00',1),('2024-01-01 00:00:00.5',2),('1999-12-31 23:59:59',3)",
       "('2024-01-01 00:00:00',5),('2030-01-01 00:00:00',6)"},
      {"binary key", "CREATE TABLE t (k VARBINARY(8), v INT)", "CREATE TABLE t (k VARBINARY(8), v INT)", "k",
       "(X'00',1),(X'0000',2),(X'FF',3),('a',4)", "(X'0000',2),(X'01',5),('a',6)"},
      {"enum key", "CREATE TABLE t (k ENUM('d','c','b','a'), v INT)", "CREATE TABLE t (k ENUM('d','c','b','a'), v INT)",
       "k", "('a',1),('b',2),('c',3),('d',4)", "('b',2),('a',9)"},
      {"bit key", "CREATE TABLE t (k BIT(12), v INT)", "CREATE TABLE t (k BIT(12), v INT)", "k",
       "(b'0',1),(b'101',2),(4095,3)", "(5,2),(7,7)"},
      {"time key", "CREATE TABLE t (k TIME, v INT)", "CREATE TABLE t (k TIME, v INT)", "k",
       "('-01:00:00',1),('00:00:00',2),('100:00:00',3)", "('-01:00:00',1),('25:00:00',4)"},
      {"float key, compared range by range", "CREATE TABLE t (k FLOAT, v INT)", "CREATE TABLE t (k FLOAT, v INT)", "k",
       "(1.5,1),(2.5,2)", "(2.5,3)"},
  };
  struct Layout {
    const char* name;
    bool source_index, destination_index;
    std::size_t piece_bytes;
  } layouts[] = {
      {"no index on the source", false, true, 32u << 20},
      {"no index on the destination", true, false, 32u << 20},
      {"no index on either side", false, false, 32u << 20},
      {"no index on either side, a key per piece", false, false, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    source_db.ExecAll({"DROP TABLE IF EXISTS t", k.source_table, "INSERT INTO t VALUES " + k.source_rows, "ANALYZE TABLE t"});
    destination_db.ExecAll(
        {"DROP TABLE IF EXISTS t", k.destination_table, "INSERT INTO t VALUES " + k.destination_rows, "ANALYZE TABLE t"});
    for (RowMode mode : {RowMode::Missing, RowMode::Sync}) {
      SCOPED_TRACE(mode == RowMode::Sync ? "sync" : "missing");
      const std::string indexed = Script(k.key, true, true, mode, 32u << 20);
      EXPECT_NE(indexed, "");
      for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string merged = Script(k.key, layout.source_index, layout.destination_index, mode, layout.piece_bytes);
        if (mode == RowMode::Missing) {
          EXPECT_EQ(merged, indexed);
        } else {
          EXPECT_EQ(Sorted(merged), Sorted(indexed));
        }
      }
      // Run, the next comparison of the same mode finds nothing.
      EXPECT_EQ(Execute(), "");
      EXPECT_EQ(Script(k.key, false, false, mode, 1), "");
      EXPECT_EQ(Script(k.key, false, true, mode, 32u << 20), "");
    }
  }
}

TEST_F(SortedMerge, ReadsManyPiecesAndTheRowsToWriteInBatches) {
  // A thousand rows cut into pieces of a few dozen keys; the rows to be
  // written are asked for by key lists of a few rows each (the budget's
  // half), gathered across pieces, with chunks of 3 and of 10000 keys.
  source_db.ExecAll({"CREATE TABLE t (k INT, v VARCHAR(40))",
                     "INSERT INTO t SELECT seq * 3, CONCAT('row ', seq) FROM seq_1_to_1000", "ANALYZE TABLE t"});
  destination_db.ExecAll({"CREATE TABLE t (k INT, v VARCHAR(40), PRIMARY KEY (k))",
                          "INSERT INTO t SELECT seq * 3, CONCAT('row ', seq) FROM seq_1_to_1000 "
                          "WHERE seq % 7 <> 0 AND (seq < 400 OR seq > 600)",
                          "UPDATE t SET v = 'changed' WHERE k % 11 = 0", "INSERT INTO t VALUES (1, 'surplus')",
                          "ANALYZE TABLE t"});
  for (RowMode mode : {RowMode::Missing, RowMode::Sync}) {
    SCOPED_TRACE(mode == RowMode::Sync ? "sync" : "missing");
    const std::string indexed = Script("k", true, true, mode, 32u << 20);
    for (std::size_t piece : {std::size_t{2000}, std::size_t{8000}}) {
      SCOPED_TRACE("piece of " + std::to_string(piece) + " bytes");
      for (std::size_t chunk : {std::size_t{3}, std::size_t{10000}}) {
        DataComparisonOptions options;
        options.rows = mode;
        options.sorted_piece_bytes = piece;
        options.chunk_keys = chunk;
        Index(source_db, "k", false);
        scripts.clear();
        ASSERT_TRUE(Compare({{"t", {"k"}}}, options).ok());
        ASSERT_EQ(scripts.size(), 1u);
        if (mode == RowMode::Missing) {
          EXPECT_EQ(scripts[0].CommandText, indexed);
        } else {
          EXPECT_EQ(Sorted(scripts[0].CommandText), Sorted(indexed));
        }
      }
    }
  }
}

// Sync compares the rows of a key by a hash of their other values: rows that
// differ only in what the hash's text must keep apart (NULL, '', 'NULL', 'N',
// X'' and X'00', a comma moved from one column to the next) are updated, and
// where a key repeats the surplus row is deleted by its digest, which the
// hash does not give: run, the script leaves nothing to do.
TEST_F(SortedMerge, SyncTellsApartRowsThatDifferOnlyInTheirExactValues) {
  source_db.ExecAll({"CREATE TABLE t (k INT, a VARCHAR(10) NULL, b VARBINARY(10) NULL, c VARCHAR(10) NULL)",
                     "INSERT INTO t VALUES (1, NULL, 'x', 'y'), (2, 'NULL', 'x', 'y'), (3, 'N', 'x', 'y'),"
                     " (4, 'x', X'', 'y'), (5, 'x', NULL, 'y'), (6, 'x', 'a,b', 'c'), (7, 'x', X'2C', 'y'),"
                     " (8, 'same', 'x', NULL), (9, NULL, 'x', 'y'), (9, '', 'x', 'y'), (10, 'N', NULL, 'N')",
                     "ANALYZE TABLE t"});
  destination_db.ExecAll({"CREATE TABLE t (k INT, a VARCHAR(10) NULL, b VARBINARY(10) NULL, c VARCHAR(10) NULL)",
                          "INSERT INTO t VALUES (1, '', 'x', 'y'), (2, NULL, 'x', 'y'), (3, NULL, 'x', 'y'),"
                          " (4, 'x', X'00', 'y'), (5, 'x', X'', 'y'), (6, 'x', 'a', 'b,c'), (7, 'x', ',', 'y'),"
                          " (8, 'same', 'x', NULL), (9, '', 'x', 'y'), (9, '', 'x', 'y'), (10, 'N', NULL, 'N'),"
                          " (10, 'N', NULL, NULL)",
                          "ANALYZE TABLE t"});
  const std::string indexed = Script("k", true, true, RowMode::Sync, 32u << 20);
  const std::vector<std::string> statements = StatementsOf(indexed);
  // Keys 1 to 6 updated; key 7's byte is the same; key 9 and 10 repeat: a
  // row deleted by its digest (9 once more an insert).
  EXPECT_EQ(std::count_if(statements.begin(), statements.end(),
                          [](const std::string& s) { return s.rfind("UPDATE ", 0) == 0; }),
            6);
  EXPECT_EQ(std::count_if(statements.begin(), statements.end(),
                          [](const std::string& s) { return ContainsText(s, " LIMIT 1;"); }),
            2);
  for (bool source_index : {false, true}) {
    SCOPED_TRACE(source_index ? "no index on the destination" : "no index on the source");
    EXPECT_EQ(Sorted(Script("k", source_index, !source_index, RowMode::Sync, 32u << 20)), Sorted(indexed));
  }
  EXPECT_EQ(Sorted(Script("k", false, false, RowMode::Sync, 1)), Sorted(indexed));
  EXPECT_EQ(Execute(), "");
  EXPECT_EQ(Script("k", false, false, RowMode::Sync, 1), "");
}

// Many keys repeating across many pieces, with surplus rows on the
// destination: the digests of the rows deleted by them are read by key lists
// (a few keys each where the destination has an index, of a few hundred
// bytes where it has none), between the pieces and after the last.
TEST_F(SortedMerge, DeletesByDigestReadTheirDigestsInKeyLists) {
  source_db.ExecAll({"CREATE TABLE t (k INT, v VARCHAR(20))",
                     "INSERT INTO t SELECT seq % 97, CONCAT('row ', seq % 5) FROM seq_1_to_600", "ANALYZE TABLE t"});
  destination_db.ExecAll({"CREATE TABLE t (k INT, v VARCHAR(20))",
                          "INSERT INTO t SELECT seq % 97, CONCAT('row ', seq % 5) FROM seq_1_to_600 WHERE seq % 11 <> 0",
                          "INSERT INTO t SELECT seq % 97, CONCAT('surplus ', seq % 3) FROM seq_1_to_300",
                          "ANALYZE TABLE t"});
  const std::string indexed = Script("k", true, true, RowMode::Sync, 32u << 20);
  const std::vector<std::string> statements = StatementsOf(indexed);
  EXPECT_EQ(std::count_if(statements.begin(), statements.end(),
                          [](const std::string& s) { return ContainsText(s, " LIMIT 1;"); }),
            300);
  struct Layout {
    const char* name;
    bool source_index, destination_index;
  } layouts[] = {
      {"no index on the source", false, true},
      {"no index on the destination", true, false},
      {"no index on either side", false, false},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    DataComparisonOptions options;
    options.rows = RowMode::Sync;
    options.sorted_piece_bytes = 3000;
    options.chunk_keys = 3;
    options.chunk_bytes = 200;
    Index(source_db, "k", layout.source_index);
    Index(destination_db, "k", layout.destination_index);
    scripts.clear();
    ASSERT_TRUE(Compare({{"t", {"k"}}}, options).ok());
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(Sorted(scripts[0].CommandText), Sorted(indexed));
  }
  EXPECT_EQ(Execute(), "");
  EXPECT_EQ(Script("k", false, false, RowMode::Sync, 3000), "");
}

TEST_F(SortedMerge, OneConnectionServingBothSidesReadsThemInTurn) {
  // The table compared with itself through one connection, in pieces: each
  // side's keys of a piece are read in turn, never two results at once.
  source_db.ExecAll({"CREATE TABLE t (k INT, v INT)", "INSERT INTO t SELECT seq % 40, seq FROM seq_1_to_100",
                     "ANALYZE TABLE t"});
  for (RowMode mode : {RowMode::Missing, RowMode::Sync}) {
    DataComparisonOptions options;
    options.rows = mode;
    options.sorted_piece_bytes = 64;
    const Status status = CompareData(source.get(), source.get(), {{"t", {"k"}}}, scripts, view, nullptr, options);
    EXPECT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(Entries(scripts), std::vector<Entry>{});
  }
}

TEST_F(SortedMerge, TheProgressLineSaysWhichSideHasNoIndex) {
  source_db.ExecAll({"CREATE TABLE t (k INT, f FLOAT, v INT)", "INSERT INTO t VALUES (1, 1, 1), (2, 2, 2), (3, 3, 3)"});
  destination_db.ExecAll({"CREATE TABLE t (k INT PRIMARY KEY, f FLOAT, v INT, KEY (f))", "INSERT INTO t VALUES (2, 2, 2)"});
  struct Case {
    const char* name;
    std::string key;
    std::string note;
  } cases[] = {
      {"source without an index", "k", "the key has no index on the source: both sides read in key order and merged"},
      // The destination's index does not serve: its FLOAT is read as a DOUBLE.
      {"a float key", "f",
       "the key has no index on either side, and the program cannot order its float column `f`: compared range by "
       "range"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<DataProgressReport> reports;
    scripts.clear();
    ASSERT_TRUE(CompareData(source.get(), destination.get(), {{"t", {k.key}}}, scripts, view,
                            [&reports](const DataProgressReport& r) { reports.push_back(r); })
                    .ok());
    ASSERT_FALSE(reports.empty());
    for (const DataProgressReport& r : reports) EXPECT_EQ(r.note, k.note);
    EXPECT_EQ(reports.back().table, "t");
    EXPECT_EQ(reports.back().rows_done, 3u);
    EXPECT_EQ(reports.back().rows_total, 3u);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(StatementsOf(scripts[0].CommandText).size(), 2u);
  }
  // With an index on both sides the line has no remark.
  source_db.Exec("ALTER TABLE t ADD PRIMARY KEY (k)");
  std::vector<DataProgressReport> reports;
  scripts.clear();
  ASSERT_TRUE(CompareData(source.get(), destination.get(), {{"t", {"k"}}}, scripts, view,
                          [&reports](const DataProgressReport& r) { reports.push_back(r); })
                  .ok());
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().note, "");
}

TEST_F(SortedMerge, ASortThatDisagreesWithTheProgramFallsBackToRanges) {
  // The source server sorts by the first 64 bytes of a sort key only (its
  // least max_sort_length): the weights of keys that share their first 40
  // characters come in the order the rows were stored. The merge notices,
  // drops what it wrote and compares range by range.
  ExecOrFail(source.get(), "SET SESSION max_sort_length = 64");
  const std::string x(40, 'x');
  source_db.ExecAll({"CREATE TABLE t (k VARCHAR(60), v INT)",
                     "INSERT INTO t VALUES ('" + x + "d', 1), ('" + x + "c', 2), ('" + x + "b', 3), ('" + x + "a', 4)"});
  destination_db.ExecAll({"CREATE TABLE t (k VARCHAR(60) PRIMARY KEY, v INT)", "INSERT INTO t VALUES ('" + x + "b', 3)"});
  std::vector<DataProgressReport> reports;
  ASSERT_TRUE(CompareData(source.get(), destination.get(), {{"t", {"k"}}}, scripts, view,
                          [&reports](const DataProgressReport& r) { reports.push_back(r); })
                  .ok());
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().note,
            "the key has no index on the source, and a server sorted its values otherwise than the program: compared "
            "range by range");
  ASSERT_EQ(scripts.size(), 1u);
  std::multiset<std::string> inserted;
  for (const auto& statement : StatementsOf(scripts[0].CommandText)) {
    inserted.insert(statement.substr(statement.find("VALUES(")));
  }
  EXPECT_EQ(inserted, (std::multiset<std::string>{"VALUES('" + x + "a','4');", "VALUES('" + x + "c','2');",
                                                  "VALUES('" + x + "d','1');"}));
  ExecOrFail(source.get(), "SET SESSION max_sort_length = DEFAULT");
}

TEST_F(SortedMerge, FailuresNameSideStatementAndMessage) {
  // Views (which have no indexes) over a function that refuses some keys: the
  // sorted read of each side fails on the server.
  const std::vector<std::string> refusing = {
      "CREATE FUNCTION f(x INT) RETURNS INT DETERMINISTIC BEGIN IF x > 2 THEN SIGNAL SQLSTATE '45000' SET "
      "MESSAGE_TEXT = 'no key past two'; END IF; RETURN x; END",
      "CREATE TABLE base (k INT, v INT)", "INSERT INTO base VALUES (1, 1), (2, 2), (3, 3)",
      "CREATE VIEW t AS SELECT f(k) AS k, v FROM base"};
  const std::vector<std::string> plain = {"CREATE TABLE t (k INT, v INT)", "INSERT INTO t VALUES (1, 1)"};
  struct Case {
    const char* name;
    bool source_refuses;
    std::string side;
  } cases[] = {
      {"the source's read fails", true, "Reading the source failed: SELECT `k` FROM "},
      {"the destination's read fails", false, "Reading the destination failed: SELECT `k` FROM "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    for (const auto* database : {&source_db, &destination_db}) {
      database->ExecAll({"DROP VIEW IF EXISTS t", "DROP TABLE IF EXISTS t", "DROP TABLE IF EXISTS base",
                         "DROP FUNCTION IF EXISTS f"});
    }
    source_db.ExecAll(k.source_refuses ? refusing : plain);
    destination_db.ExecAll(k.source_refuses ? plain : refusing);
    scripts.clear();
    const Status status = Compare({{"t", {"k"}}});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message().rfind(k.side, 0), 0u) << status.message();
    EXPECT_TRUE(ContainsText(status.message(), " ORDER BY `k`")) << status.message();
    EXPECT_TRUE(ContainsText(status.message(), "no key past two")) << status.message();
    EXPECT_EQ(status.native_error(), 1644);
    EXPECT_EQ(status.sqlstate(), "45000");
    EXPECT_TRUE(scripts.empty());
  }
}

}  // namespace
}  // namespace qm::test
