// Bulk mode's arrays of parameter sets: the rows of a batch read back into
// values (the pure conversion), and on the real server every column type
// arriving byte for byte as the single-row statements would store it, with
// one prepared statement for all the batches of a table and one execution a
// batch.
#include "execute/row_parameters.h"

#include <gtest/gtest.h>

#include "data/row_comparison.h"
#include "execute/executor.h"
#include "support/recording_views.h"
#include "support/test_server.h"
#include "support/two_sides.h"

namespace qm {
namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// A column's values as the sets hold them: the bytes, or "NULL".
std::vector<std::string> Values(const db::ParameterColumn& column) {
  std::vector<std::string> values;
  for (size_t r = 0; r < column.lengths.size(); ++r) {
    if (column.lengths[r] < 0) {
      values.push_back("NULL");
      continue;
    }
    values.push_back(column.values.substr(r * column.width, static_cast<size_t>(column.lengths[r])));
  }
  return values;
}

TEST(BatchParameters, ReadsEveryFormTheComparisonWritesIntoColumnsOfValues) {
  using namespace std::string_literals;
  const std::vector<std::string_view> rows = {
      "INSERT INTO `d`.`t` VALUES('1','a b',NULL,_utf8mb4 X'6E756C006869',X'00FF',DEFAULT);",
      "INSERT INTO `d`.`t` VALUES('22','',_utf8mb4 X'',NULL,X'',DEFAULT);",
  };
  std::string statement;
  std::vector<db::ParameterColumn> columns;
  ASSERT_TRUE(BatchParameters(rows, 1 << 20, statement, columns));
  // The generated column stays DEFAULT; no final ';', so the driver prepares
  // it on the server.
  EXPECT_EQ(statement, "INSERT INTO `d`.`t` VALUES(?,?,?,?,?,DEFAULT)");
  ASSERT_EQ(columns.size(), 5u);
  EXPECT_EQ(Values(columns[0]), (std::vector<std::string>{"1", "22"}));
  EXPECT_EQ(Values(columns[1]), (std::vector<std::string>{"a b", ""}));
  EXPECT_EQ(Values(columns[2]), (std::vector<std::string>{"NULL", ""}));
  EXPECT_EQ(Values(columns[3]), (std::vector<std::string>{"nul\0hi"s, "NULL"}));
  EXPECT_EQ(Values(columns[4]), (std::vector<std::string>{"\x00\xff"s, ""}));
  // Text travels in the session's character set; only X'..' as raw bytes.
  EXPECT_EQ((std::vector<bool>{columns[0].binary, columns[1].binary, columns[2].binary, columns[3].binary,
                               columns[4].binary}),
            (std::vector<bool>{false, false, false, false, true}));

  std::vector<std::string_view> listed = {"INSERT INTO `d`.`t` (`a`,`b`) VALUES('x',NULL);"};
  ASSERT_TRUE(BatchParameters(listed, 1 << 20, statement, columns));
  EXPECT_EQ(statement, "INSERT INTO `d`.`t` (`a`,`b`) VALUES(?,?)");
}

TEST(BatchParameters, LeavesABatchItCannotCarryExactlyToItsMultiRowStatement) {
  struct Case {
    const char* name;
    std::vector<std::string_view> rows;
    size_t max_bytes = 1 << 20;
  } cases[] = {
      // Read differently with and without NO_BACKSLASH_ESCAPES.
      {"a backslash inside quotes", {"INSERT INTO `d`.`t` VALUES('a\\'b');"}},
      {"a doubled quote", {"INSERT INTO `d`.`t` VALUES('a''b');"}},
      // The server reads a bare number as a number, not as the text it stores.
      {"a bare number", {"INSERT INTO `d`.`t` VALUES(1);"}},
      {"another character set", {"INSERT INTO `d`.`t` VALUES(_latin1 X'E9');"}},
      {"an expression", {"INSERT INTO `d`.`t` VALUES(NOW());"}},
      {"odd hex digits", {"INSERT INTO `d`.`t` VALUES(X'ABC');"}},
      {"a space after a comma", {"INSERT INTO `d`.`t` VALUES('a', 'b');"}},
      {"rows of different lengths", {"INSERT INTO `d`.`t` VALUES('1');", "INSERT INTO `d`.`t` VALUES('1','2');"}},
      {"two tables", {"INSERT INTO `d`.`t` VALUES('1');", "INSERT INTO `d`.`u` VALUES('2');"}},
      {"DEFAULT in some rows only", {"INSERT INTO `d`.`t` VALUES(DEFAULT);", "INSERT INTO `d`.`t` VALUES('2');"}},
      {"no value but DEFAULT", {"INSERT INTO `d`.`t` VALUES(DEFAULT);", "INSERT INTO `d`.`t` VALUES(DEFAULT);"}},
      {"text and bytes in one column", {"INSERT INTO `d`.`t` VALUES('a');", "INSERT INTO `d`.`t` VALUES(X'61');"}},
      {"not a row insert", {"UPDATE `d`.`t` SET `a` = '1';"}},
      // Two slots of 3 bytes (the widest value) for two rows: 6 bytes.
      {"a layout over the limit", {"INSERT INTO `d`.`t` VALUES('abc');", "INSERT INTO `d`.`t` VALUES('a');"}, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string statement;
    std::vector<db::ParameterColumn> columns;
    EXPECT_FALSE(BatchParameters(k.rows, k.max_bytes, statement, columns));
  }
}

// A source table of every kind of column, with values that break naive
// literals, and its empty copy in the destination.
class BulkArrays : public ::testing::Test, protected test::DatabasePair {
 protected:
  BulkArrays() : DatabasePair("", "arr_src", "arr_dst") {}

  void SetUp() override {
    ASSERT_TRUE(source);
    ASSERT_TRUE(destination);
    const std::string table =
        "CREATE TABLE every ("
        " id INT PRIMARY KEY, ti TINYINT, tu TINYINT UNSIGNED, si SMALLINT, mi MEDIUMINT, bi BIGINT,"
        " bu BIGINT UNSIGNED, d DECIMAL(30,10), f FLOAT, db DOUBLE, b1 BIT(1), b64 BIT(64),"
        " da DATE, tm TIME(3), dt DATETIME(6), ts TIMESTAMP(2) NULL, y YEAR,"
        " c CHAR(5), v VARCHAR(100), l VARCHAR(20) CHARACTER SET latin1, u VARCHAR(10) CHARACTER SET ucs2,"
        " t TEXT, bn BINARY(4), vb VARBINARY(10), bl BLOB, e ENUM('1','2','x y'), st SET('a','b','c'),"
        " j JSON, g POINT NULL, gen INT AS (id * 2) VIRTUAL)";
    Both({table});
    Source({
        "INSERT INTO every (id, ti, tu, si, mi, bi, bu, d, f, db, b1, b64, da, tm, dt, ts, y, c, v, l, u, t, bn, vb,"
        " bl, e, st, j, g) VALUES"
        " (1, -128, 255, -32768, 8388607, -9223372036854775808, 18446744073709551615,"
        "  -12345678901234567890.0123456789, 1.17549e-38, -2.2250738585072014e-308, b'1', b'1111111111111111',"
        "  '1000-01-01', '-838:59:59.000', '9999-12-31 23:59:59.999999', '2038-01-19 03:14:07.99', 1901,"
        "  'ab', 'it''s a \\\\ back\\nslash', _utf8mb4 X'C3A9', 'x', _utf8mb4 X'6E756C0069', X'00010203',"
        "  X'', X'FFFE00', '2', 'a,c', '{\"k\": [1, \"\\\\u00e9\"]}', ST_GeomFromText('POINT(1 2)')),"
        " (2, 0, 0, 0, 0, 0, 0, 0, 0, 0, b'0', b'0', '0000-00-00', '00:00:00', '0000-00-00 00:00:00', NULL, 0,"
        "  '', '', '', '', '', X'00000000', X'00', X'', 'x y', '', 'null', NULL),"
        " (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
        "  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
        " (4, 1, 2, 3, 4, 5, 6, 0.5, 0.1, 0.1, b'1', b'10', '2024-02-29', '12:34:56.789',"
        "  '2024-02-29 13:14:15.123456', '2024-02-29 13:14:15.12', 2024, 'abcde', _utf8mb4 X'F09F98800D0A1D',"
        "  _utf8mb4 X'636166C3A9', _utf8mb4 X'E282AC', REPEAT('long text ', 50), X'FFFFFFFF', X'5C27', REPEAT(X'00FF', 300),"
        "  '1', 'a,b,c', '[]', ST_GeomFromText('POINT(-1.5 1e10)')),"
        " (5, 7, 7, 7, 7, 7, 7, 7, 7, 7, b'0', b'1', '2000-01-01', '01:00:00', '2000-01-01 00:00:00',"
        "  '2000-01-01 00:00:00', 2000, 'a\\tb', '\\r', '\\n', 'z', 'ends with a line end\\r\\n', X'0D0A0D0A',"
        "  X'0D', X'1D', 'x y', 'b', '\"a string\"', NULL)",
    });
  }

  // Every column of every row, as the bytes the server holds.
  Rows Contents(db::DbConnection* connection) {
    return test::QueryRows(connection,
                           "SELECT id, ti, tu, si, mi, bi, bu, d, CONCAT(f), CONCAT(db), HEX(b1), HEX(b64), da, tm, dt, ts,"
                           " y, HEX(c), HEX(v), HEX(l), HEX(u), HEX(t), HEX(bn), HEX(vb), HEX(bl), e, st, HEX(j),"
                           " HEX(g), gen FROM every ORDER BY id");
  }

  // Runs the comparison's entry for `every` on a fresh destination session
  // (with `session` run first), in bulk mode of `batch_rows`; returns the
  // report and leaves in `reused` how many more statements that session
  // executed on the server than it prepared there: a batch sent as an array
  // is one execution of the INSERT prepared for the first one.
  std::string Run(size_t batch_rows, const std::string& session, long& reused) {
    test::ExecOrFail(destination.get(), "DELETE FROM every");
    auto connection = destination_db.Connect();
    EXPECT_TRUE(connection);
    if (!connection) return "no connection";
    if (!session.empty()) test::ExecOrFail(connection.get(), session);
    auto counter = [&](const char* name) {
      const std::string value = test::One(connection.get(), std::string("SELECT VARIABLE_VALUE FROM "
                                                                        "information_schema.SESSION_STATUS WHERE "
                                                                        "VARIABLE_NAME = '") + name + "'");
      return std::stol(value);
    };
    const long executed = counter("COM_STMT_EXECUTE"), prepared = counter("COM_STMT_PREPARE");
    test::RecordingResultView rows;
    rows.AddRow(RowText(scripts[0].ObjectName, scripts[0].CommandText), RowIcon::Pending);
    test::RecordingJobHost host;
    ExecutionState state;
    ExecutionOptions options;
    options.batch_rows = batch_rows;
    ExecuteJob(false, connection.get(), scripts, rows, host, state, options, std::chrono::milliseconds(0));
    // The reads of the counters are one prepare and one execution each.
    reused = (counter("COM_STMT_EXECUTE") - executed) - (counter("COM_STMT_PREPARE") - prepared);
    return state.ErrorReport;
  }

  ScriptList scripts;
};

TEST_F(BulkArrays, EveryColumnTypeArrivesByteForByteAsTheSingleRowStatementsStoreIt) {
  test::RecordingResultView view;
  ASSERT_TRUE(CompareData(source.get(), destination.get(), {{"every", {"id"}}}, scripts, view).ok());
  ASSERT_EQ(scripts.size(), 1u);
  const Rows expected = Contents(source.get());
  ASSERT_EQ(expected.size(), 5u);

  // Batches of two rows: 2, 2 and 1, the last sent alone as its statement.
  struct Case {
    const char* name;
    std::string session;
    long reused;  // the second array reuses the first's prepared INSERT
  } cases[] = {
      {"default sql_mode", "", 1},
      {"NO_BACKSLASH_ESCAPES", "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')", 1},
      // That mode reads a '' literal as NULL; the batches keep the text, so
      // the rows arrive as the single-row statements leave them.
      {"EMPTY_STRING_IS_NULL", "SET SESSION sql_mode = CONCAT(@@sql_mode, ',EMPTY_STRING_IS_NULL')", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    long reused = -1;
    EXPECT_EQ(Run(0, k.session, reused), "");
    EXPECT_EQ(reused, 0);
    const Rows single = Contents(destination.get());
    if (k.reused > 0) {
      EXPECT_EQ(single, expected);
    }
    EXPECT_EQ(Run(2, k.session, reused), "");
    EXPECT_EQ(reused, k.reused);
    EXPECT_EQ(Contents(destination.get()), single);
  }
}

}  // namespace
}  // namespace qm
