// Every column type of MariaDB 10.11 with values at its edges, and keys of the
// kinds real schemas have: each table is compared, its script run on the
// destination (through the executor, and through the `mariadb` client), the
// destination's rows must then equal the source's byte for byte, and a second
// comparison must find nothing.
#include <gtest/gtest.h>

#include "data_test_support.h"
#include "db/quoting.h"
#include "support/text_helpers.h"

namespace qm::test {
namespace {

// Feeds a list of table definitions and rows to the data comparison and checks that the script it
// yields turns the destination into a copy of the source. A TypeCase goes through Prepare, which
// rebuilds table t on both sides; Contents then reads the source as the expected result, Compare
// leaves its script in the fixture's scripts, and that script is run before Contents reads the
// destination. Two tests walk the whole list this way, while the other three build small tables of
// their own for column order, session time zones and collations. They share the table name t and
// the scripts list, so t has to be recreated for each case and scripts emptied before another
// comparison is judged.
struct TypeCase {
  const char* name;
  std::string table;                        // CREATE TABLE t ... on both sides
  // These run in order on one connection, so a SET SESSION placed first governs the INSERTs after
  // it.
  std::vector<std::string> source_rows;     // run on the source connection
  // Has to be a proper subset of the source rows with the same values. The tests expect exactly
  // one script, so at least one row must be absent here, and the later sync comparison expects no
  // difference, so a row already present must not deviate.
  std::vector<std::string> destination_rows;  // run on the destination connection
  // The columns handed to Compare as the row's identity. They need not be the primary key: one
  // case names a stored generated column and an invisible one that are covered by a UNIQUE key.
  std::vector<std::string> key;
  // Row lists are compared position by position, so the ORDER BY must give one definite order. HEX
  // and MD5 work on the stored bytes, which keeps the connection's character set from hiding a
  // changed byte.
  std::string contents;  // a SELECT of every value as exact text, ordered
  std::string destination_table = "";  // when the destination's copy differs
};

// Many values are chosen because a script has to escape or spell them exactly. In the bits case
// b'0100111' is 39, the code of a quote, and b'1011100' is 92, a backslash. Cases that set
// sql_mode replace the whole mode list: modes that refuse zero dates are then off, and a 0 put
// into an AUTO_INCREMENT column stays 0 instead of drawing the next number.
std::vector<TypeCase> Cases() {
  // The key cases hold neighbours that a loose comparison would merge. The doubles 0.3 and
  // 0.30000000000000004 share their other key columns except for nothing but f, and the
  // destination holds just the first, so the second must still be copied. X'61', X'6100' and
  // X'610000' all become 610000 in BINARY(3), which leaves the VARBINARY column alone to tell
  // those rows apart. In FLOAT, 16777217 is stored as 16777216 on both sides and has to match
  // itself. The generated key a * 10 gives 10, 10, 20 and -30, so h must separate the first two.
  return {
      {"integers at their limits",
       "CREATE TABLE t (id INT PRIMARY KEY, ti TINYINT, tu TINYINT UNSIGNED, si SMALLINT, su SMALLINT UNSIGNED,"
       " mi MEDIUMINT, mu MEDIUMINT UNSIGNED, i INT, iu INT UNSIGNED, bi BIGINT, bu BIGINT UNSIGNED, b1 BOOL)",
       {"INSERT INTO t VALUES (1, -128, 0, -32768, 0, -8388608, 0, -2147483648, 0, -9223372036854775808, 0, 0),"
        " (2, 127, 255, 32767, 65535, 8388607, 16777215, 2147483647, 4294967295, 9223372036854775807,"
        " 18446744073709551615, 1),"
        " (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), (4, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1)"},
       {"INSERT INTO t VALUES (4, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1)"},
       {"id"},
       "SELECT id, ti, tu, si, su, mi, mu, i, iu, bi, bu, b1 FROM t ORDER BY id"},
      {"decimals and floating point",
       "CREATE TABLE t (id INT PRIMARY KEY, d DECIMAL(65,30), du DECIMAL(10,0) UNSIGNED, f FLOAT, d2 DOUBLE,"
       " fm FLOAT(7,3), r REAL)",
       {"INSERT INTO t VALUES"
        " (1, '99999999999999999999999999999999999.999999999999999999999999999999', 0, 3.4028234e38,"
        " 1.7976931348623157e308, 1234.567, 0.1),"
        " (2, '-99999999999999999999999999999999999.999999999999999999999999999999', 9999999999, -1.1754944e-38,"
        " 2.2250738585072014e-308, -9999.999, 1e-300),"
        " (3, 0.000000000000000000000000000001, 1, 1.0000001, 0.30000000000000004, 0, 1/3),"
        " (4, NULL, NULL, NULL, NULL, NULL, NULL),"
        " (5, 0, 0, 16777217, 4.35, 0.001, 123456789.123456789),"
        " (6, -0.5, 5, 0.1, -0.0, 1, 5e-324),"
        " (7, 1, 1, 1, 1, 1, 1)"},
       {"INSERT INTO t VALUES (7, 1, 1, 1, 1, 1, 1)"},
       {"id"},
       // Floating point values as the exact doubles they hold.
       "SELECT id, d, du, CAST(f AS DOUBLE) = f, HEX(CAST(CAST(f AS DOUBLE) AS DECIMAL(65,30))),"
       " CONCAT(CAST(f AS DOUBLE)), CONCAT(d2), CONCAT(CAST(fm AS DOUBLE)), CONCAT(r)"
       " FROM t ORDER BY id"},
      {"bits",
       "CREATE TABLE t (id INT PRIMARY KEY, b1 BIT(1), b7 BIT(7), b64 BIT(64))",
       {"INSERT INTO t VALUES (1, b'0', b'0', b'0'), (2, b'1', b'1111111',"
        " b'1111111111111111111111111111111111111111111111111111111111111111'),"
        " (3, NULL, NULL, NULL), (4, b'1', b'0100111', b'1000000000000000000000000000000000000000000000000000000000000000'),"
        " (5, b'0', b'1011100', 39)"},
       {},
       {"id"},
       "SELECT id, HEX(b1), HEX(b7), HEX(b64) FROM t ORDER BY id"},
      {"dates and times, zero dates included",
       "CREATE TABLE t (id INT PRIMARY KEY, d DATE, dt DATETIME(6), dt0 DATETIME, tm TIME(6), tm0 TIME, y YEAR)",
       {"SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO'",
        "INSERT INTO t VALUES (1, '0000-00-00', '0000-00-00 00:00:00', '0000-00-00 00:00:00', '00:00:00', '00:00:00', 0),"
        " (2, '1000-01-01', '1000-01-01 00:00:00.000000', '1000-01-01 00:00:00', '-838:59:59.000000', '-838:59:59', 1901),"
        " (3, '9999-12-31', '9999-12-31 23:59:59.999999', '9999-12-31 23:59:59', '838:59:59.000000', '838:59:59', 2155),"
        " (4, '2000-00-00', '2024-02-29 00:00:00.000001', '2000-02-00 12:00:00', '-00:00:00.500000', '25:00:00', 2000),"
        " (5, NULL, NULL, NULL, NULL, NULL, NULL),"
        " (6, '2024-02-29', '2024-03-31 02:30:00.5', '1970-01-01 00:00:00', '100:00:00.000001', '-1:00:00', 1970)"},
       {},
       {"id"},
       "SELECT id, CAST(d AS CHAR), CAST(dt AS CHAR), CAST(dt0 AS CHAR), CAST(tm AS CHAR), CAST(tm0 AS CHAR), y"
       " FROM t ORDER BY id"},
      {"timestamps",
       "CREATE TABLE t (id INT PRIMARY KEY, ts TIMESTAMP(6) NULL DEFAULT NULL, ts0 TIMESTAMP NULL DEFAULT NULL)",
       {"SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO'",
        "INSERT INTO t VALUES (1, '1970-01-01 00:00:01.000000', '2038-01-19 03:14:07'),"
        " (2, '2038-01-19 03:14:07.999999', '0000-00-00 00:00:00'), (3, NULL, NULL),"
        " (4, '2024-10-27 01:30:00.25', '2024-03-31 02:30:00')"},
       {},
       {"id"},
       "SELECT id, UNIX_TIMESTAMP(ts), UNIX_TIMESTAMP(ts0), HEX(ts0) FROM t ORDER BY id"},
      {"character sets, collations and trailing spaces",
       "CREATE TABLE t (id INT PRIMARY KEY, c CHAR(10), cb CHAR(4) BINARY, l VARCHAR(20) CHARACTER SET latin1,"
       " u3 VARCHAR(20) CHARACTER SET utf8mb3, u4 VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin,"
       " vb VARBINARY(10), bn BINARY(4), ascii VARCHAR(10) CHARACTER SET ascii, ucs VARCHAR(10) CHARACTER SET ucs2,"
       " big5 VARCHAR(10) CHARACTER SET big5)",
       {"INSERT INTO t VALUES"
        " (1, 'pad  ', 'ab ', _utf8mb4 'caf\xc3\xa9 \xe2\x82\xac ', _utf8mb4 '\xc3\xbc\xc3\x9f ', "
        "'\xf0\x9f\x98\x80 end  ', X'0000', X'61', 'sp  ', _utf8mb4 '\xc3\xa9 ', _utf8mb4 '\xe4\xb8\xad')," 
        " (2, '', '', '', '', '', X'', X'', '', '', ''),"
        " (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
        " (4, ' lead', 'A', _latin1 X'80818DFF', 'tab\t', 'MiXeD', X'20', X'00000000', '\\\\', 'x', 'y')"},
       {},
       {"id"},
       "SELECT id, HEX(c), HEX(cb), HEX(l), HEX(u3), HEX(u4), HEX(vb), HEX(bn), HEX(ascii), HEX(ucs), HEX(big5)"
       " FROM t ORDER BY id"},
      {"long text and blobs",
       "CREATE TABLE t (id INT PRIMARY KEY, tt TINYTEXT, mt MEDIUMTEXT, lt LONGTEXT, tb TINYBLOB, mb MEDIUMBLOB,"
       " lb LONGBLOB)",
       {"INSERT INTO t VALUES (1, REPEAT('a', 255), REPEAT('x\\'y', 40000), REPEAT(_utf8mb4 '\xc3\xa9', 70000),"
        " REPEAT(X'00', 255), REPEAT(X'FF00', 100000), REPEAT(X'5C27', 50000)),"
        " (2, '', '', '', '', '', ''), (3, NULL, NULL, NULL, NULL, NULL, NULL)"},
       {},
       {"id"},
       "SELECT id, MD5(tt), MD5(mt), MD5(lt), MD5(tb), MD5(mb), MD5(lb), LENGTH(lt), LENGTH(mb) FROM t ORDER BY id"},
      {"enums and sets with commas and quotes",
       "CREATE TABLE t (id INT PRIMARY KEY, e ENUM('a,b', 'it''s', 'back\\\\slash', ' sp', 'Z'),"
       " s SET('x', 'y''q', 'z\\\\w', 'v v'))",
       {"INSERT INTO t VALUES (1, 'a,b', 'x,y''q'), (2, 'it''s', 'z\\\\w,v v'), (3, 'back\\\\slash', ''),"
        " (4, ' sp', 'x,y''q,z\\\\w,v v'), (5, NULL, NULL), (6, 'Z', 'x')"},
       {"INSERT INTO t VALUES (6, 'Z', 'x')"},
       {"id"},
       "SELECT id, HEX(e), e + 0, HEX(s), s + 0 FROM t ORDER BY id"},
      {"JSON, INET6, UUID and geometry",
       "CREATE TABLE t (id INT PRIMARY KEY, j JSON, ip INET6, u UUID, g GEOMETRY, p POINT, ls LINESTRING,"
       " pg POLYGON)",
       {"INSERT INTO t VALUES (1, '{\"a\": [1, 2.5, \"it''s \\\\\\\"q\\\\\\\"\"], \"e\": \"\xc3\xa9\"}', '::1',"
        " '00000000-0000-0000-0000-000000000000', ST_GeomFromText('POINT(1.5 -2.25)'), POINT(0.1, 1e300),"
        " ST_GeomFromText('LINESTRING(0 0, 1 1, 2 0)'), ST_GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 0))')),"
        " (2, 'null', 'ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff', 'ffffffff-ffff-ffff-ffff-ffffffffffff',"
        " ST_GeomFromText('GEOMETRYCOLLECTION(POINT(1 1))', 4326), POINT(-0, 0), NULL, NULL),"
        " (3, NULL, '::ffff:192.0.2.1', '123e4567-e89b-12d3-a456-426614174000', NULL, NULL, NULL, NULL),"
        " (4, '\"\"', '2001:db8::', NULL, ST_GeomFromText('MULTIPOINT(1 2, 3 4)'), NULL, NULL, NULL)"},
       {},
       {"id"},
       "SELECT id, HEX(j), HEX(ip), HEX(u), HEX(g), HEX(p), HEX(ls), HEX(pg), ST_SRID(g) FROM t ORDER BY id"},
      {"generated and invisible columns",
       "CREATE TABLE t (id INT PRIMARY KEY, a INT, v INT AS (a * 2) VIRTUAL, s VARCHAR(20) AS (CONCAT('#', a))"
       " STORED, h INT INVISIBLE DEFAULT 7, hn VARCHAR(5) INVISIBLE NULL)",
       {"INSERT INTO t (id, a, h, hn) VALUES (1, 1, 1, 'one'), (2, NULL, NULL, NULL), (3, 3, 30, '')"},
       {},
       {"id"},
       "SELECT id, a, v, s, h, hn FROM t ORDER BY id"},
      {"an auto-increment key holding 0",
       "CREATE TABLE t (id BIGINT UNSIGNED AUTO_INCREMENT PRIMARY KEY, v VARCHAR(5))",
       {"SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO'",
        "INSERT INTO t VALUES (0, 'zero'), (1, 'one'), (18446744073709551614, 'top')"},
       {"INSERT INTO t VALUES (1, 'one')"},
       {"id"},
       "SELECT id, v FROM t ORDER BY id"},
      {"a composite key of mixed types",
       "CREATE TABLE t (d DATE, s VARCHAR(10) COLLATE utf8mb4_general_ci, u INT UNSIGNED, m DECIMAL(20,10),"
       " b VARBINARY(4), tm TIME(3), v INT, PRIMARY KEY (d, s, u, m, b, tm))",
       {"INSERT INTO t VALUES ('2024-01-01', 'a', 0, 0, X'', '00:00:00', 1), ('2024-01-01', 'a', 0, 0, X'00', '00:00:00', 2),"
        " ('2024-01-01', 'a', 0, -0.0000000001, X'', '-00:00:00.001', 3), ('2024-01-01', 'b', 4294967295, 1.5, X'FF', '838:59:59', 4),"
        " ('0000-00-00', 'it''s', 1, 1, X'5C', '-838:59:59', 5), ('2024-01-02', '\\\\', 2, 2, X'27', '24:00:00', 6),"
        " ('2024-01-01', 'a', 0, 0, X'0000', '00:00:00', 7)"},
       {"INSERT INTO t VALUES ('2024-01-01', 'a', 0, 0, X'', '00:00:00', 1), ('2024-01-01', 'b', 4294967295, 1.5, X'FF', '838:59:59', 4)"},
       {"d", "s", "u", "m", "b", "tm"},
       "SELECT CAST(d AS CHAR), HEX(s), u, m, HEX(b), CAST(tm AS CHAR), v FROM t ORDER BY d, s, u, m, b, tm"},
      {"keys of floating point, bit, year, enum and big numbers",
       "CREATE TABLE t (f DOUBLE, bt BIT(8), y YEAR, e ENUM('b', 'a', 'c'), n DECIMAL(65,30), bu BIGINT UNSIGNED,"
       " v INT, PRIMARY KEY (f, bt, y, e, n, bu))",
       {"INSERT INTO t VALUES (0.1, b'0', 2000, 'b', 0, 0, 1), (0.30000000000000004, b'1', 2000, 'a', 0, 0, 2),"
        " (0.3, b'1', 2000, 'a', 0, 0, 3), (1e-300, 255, 1901, 'c', 1e-30, 18446744073709551615, 4),"
        " (-1.7976931348623157e308, 39, 2155, 'a', -1, 1, 5), (1/3, 92, 0, 'b', 0.000000000000000000000000000001, 2, 6)"},
       {"INSERT INTO t VALUES (0.1, b'0', 2000, 'b', 0, 0, 1), (0.3, b'1', 2000, 'a', 0, 0, 3)"},
       {"f", "bt", "y", "e", "n", "bu"},
       "SELECT CONCAT(f), HEX(bt), y, e, n, bu, v FROM t ORDER BY f, bt, y, e, n, bu"},
      {"keys of dates with fractions and of timestamps",
       "CREATE TABLE t (dt DATETIME(6), ts TIMESTAMP(6) NOT NULL DEFAULT '2000-01-01 00:00:00', v INT,"
       " PRIMARY KEY (dt, ts))",
       {"INSERT INTO t VALUES ('2024-01-01 00:00:00.000001', '2024-01-01 00:00:00.000001', 1),"
        " ('2024-01-01 00:00:00', '2024-01-01 00:00:00.5', 2), ('2024-01-01 00:00:00', '2024-01-01 00:00:00', 3),"
        " ('9999-12-31 23:59:59.999999', '2038-01-19 03:14:07.999999', 4)"},
       {"INSERT INTO t VALUES ('2024-01-01 00:00:00', '2024-01-01 00:00:00', 3)"},
       {"dt", "ts"},
       "SELECT CAST(dt AS CHAR), UNIX_TIMESTAMP(ts), v FROM t ORDER BY dt, ts"},
      {"keys of CHAR and BINARY with trailing bytes",
       "CREATE TABLE t (c CHAR(5) COLLATE utf8mb4_bin, b BINARY(3), vb VARBINARY(3), v INT, PRIMARY KEY (c, b, vb))",
       {"INSERT INTO t VALUES ('a', X'61', X'61', 1), ('a', X'6100', X'6100', 2), ('a', X'610000', X'610000', 3),"
        " ('', X'', X'', 4), (' a', X'20', X'6120', 5)"},
       {"INSERT INTO t VALUES ('a', X'61', X'61', 1)"},
       {"c", "b", "vb"},
       "SELECT HEX(c), HEX(b), HEX(vb), v FROM t ORDER BY c, b, vb"},
      {"keys of FLOAT",
       "CREATE TABLE t (f FLOAT, g FLOAT(7,3), v INT, PRIMARY KEY (f, g))",
       {"INSERT INTO t VALUES (16777217, 1.5, 1), (1.0000001, 0.001, 2), (1, 0.001, 3), (3.4028234e38, -9999.999, 4),"
        " (0.1, 0, 5)"},
       {"INSERT INTO t VALUES (16777217, 1.5, 1), (1, 0.001, 3)"},
       {"f", "g"},
       "SELECT CONCAT(CAST(f AS DOUBLE)), CONCAT(CAST(g AS DOUBLE)), v FROM t ORDER BY f, g"},
      {"keys of INET6, UUID and JSON text",
       "CREATE TABLE t (ip INET6, u UUID, v INT, PRIMARY KEY (ip, u))",
       {"INSERT INTO t VALUES ('::', '00000000-0000-0000-0000-000000000000', 1), ('::1', '00000000-0000-0000-0000-000000000001', 2),"
        " ('::ffff:1.2.3.4', 'ffffffff-ffff-ffff-ffff-ffffffffffff', 3), ('ffff::', '123e4567-e89b-12d3-a456-426614174000', 4),"
        " ('::1', '123e4567-e89b-12d3-a456-426614174000', 5)"},
       {"INSERT INTO t VALUES ('::1', '00000000-0000-0000-0000-000000000001', 2), ('ffff::', '123e4567-e89b-12d3-a456-426614174000', 4)"},
       {"ip", "u"},
       "SELECT HEX(ip), HEX(u), v FROM t ORDER BY ip, u"},
      {"a key on a stored generated column and an invisible one",
       "CREATE TABLE t (a INT, g INT AS (a * 10) STORED, h INT NOT NULL INVISIBLE DEFAULT 0, v VARCHAR(5), UNIQUE KEY (g, h))",
       {"INSERT INTO t (a, h, v) VALUES (1, 1, 'a'), (1, 2, 'b'), (2, 1, 'c'), (-3, 0, 'd')"},
       {"INSERT INTO t (a, h, v) VALUES (1, 2, 'b')"},
       {"g", "h"},
       "SELECT a, g, h, v FROM t ORDER BY g, h"},
      {"legacy character sets whose bytes do not survive a trip through Unicode",
       "CREATE TABLE t (id INT PRIMARY KEY, a VARCHAR(10) CHARACTER SET cp932, b VARCHAR(10) CHARACTER SET sjis,"
       " c VARCHAR(10) CHARACTER SET ujis, w VARCHAR(10) CHARACTER SET cp1250, g TEXT CHARACTER SET greek,"
       " h CHAR(5) CHARACTER SET hebrew, e ENUM('x', 'y') CHARACTER SET cp932, k VARCHAR(10) CHARACTER SET gbk)",
       // NEC and IBM rows of cp932 (one character, two byte sequences), bytes
       // the single-byte sets leave undefined, quotes and backslashes.
       {"INSERT INTO t VALUES (1, X'87908740ED40FA5C', X'8790', X'ADE2', X'81', X'AE', X'D0', 'y', X'A1A4'),"
        " (2, X'5C27', X'815F', X'8FA2B7', X'27', X'5C', NULL, 'x', ''), (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
        " (4, 'plain', 'plain', 'plain', 'plain', 'plain', 'plain', 'x', 'plain')"},
       {"INSERT INTO t VALUES (4, 'plain', 'plain', 'plain', 'plain', 'plain', 'plain', 'x', 'plain')"},
       {"id"},
       "SELECT id, HEX(a), HEX(b), HEX(c), HEX(w), HEX(g), HEX(h), e, HEX(k) FROM t ORDER BY id"},
  };
}

// The databases, the open sessions source and destination, and the scripts list come from the base
// fixture. The helpers here reset table t and scripts, so cases run one after another in a single
// test do not see each other's rows.
class ColumnTypes : public SourceAndDestination {
 protected:
  // Leaves t freshly created and filled on both sides and scripts empty. An ASSERT in here returns
  // from this method alone, so the caller has to check HasFatalFailure before going on.
  void Prepare(const TypeCase& c) {
    source_db.Exec("DROP TABLE IF EXISTS t");
    destination_db.Exec("DROP TABLE IF EXISTS t");
    source_db.Exec(c.table);
    // An empty destination_table means that both sides get the same definition.
    destination_db.Exec(c.destination_table.empty() ? c.table : c.destination_table);
    // The rows go in through connections opened just for this call. A sql_mode set by a case
    // therefore ends with them and does not reach the sessions that the comparison and Contents
    // use later.
    auto src = source_db.Connect();
    auto dst = destination_db.Connect();
    ASSERT_TRUE(src && dst);
    for (const std::string& s : c.source_rows) ExecOrFail(src.get(), s);
    for (const std::string& s : c.destination_rows) ExecOrFail(dst.get(), s);
    scripts.clear();
  }

  // One key pair of KeysMatchByTheirCollation: the source holds `source_key`
  // and 'zz', the destination `destination_key`.
  void CheckCollationCase(const std::string& column, const std::string& source_key,
                          const std::string& destination_key, bool missing, RowMode mode) {
    // The mode decides how many statements and rows are expected below, because sync also removes
    // destination rows whose key the source lacks.
    const bool sync = mode == RowMode::Sync;
    SCOPED_TRACE(sync ? "sync" : "missing");
    source_db.Exec("DROP TABLE IF EXISTS t");
    destination_db.Exec("DROP TABLE IF EXISTS t");
    const std::string table = "CREATE TABLE t (k " + column + " PRIMARY KEY, v INT)";
    // Both key rows carry v = 1, so under sync the pair has no differing value and only the key
    // can make a difference. The row 'zz' is absent from the destination in each case, which
    // guarantees a script even where the two keys count as equal.
    source_db.ExecAll({table, "INSERT INTO t VALUES (" + source_key + ", 1), ('zz', 2)"});
    destination_db.ExecAll({table, "INSERT INTO t VALUES (" + destination_key + ", 1)"});
    // With these limits each copied row gets a statement of its own, which is what lets the
    // statement count below stand for a row count.
    DataComparisonOptions options{1, 1 << 20, 1};
    options.rows = mode;
    scripts.clear();
    Status status = Compare({{"t", {"k"}}}, options);
    ASSERT_TRUE(status.ok()) << status.message();
    ASSERT_EQ(scripts.size(), 1u);
    // Under sync a key the source does not have goes as well.
    const std::size_t statements = missing ? (sync ? 3u : 2u) : 1u;
    // Where the keys match, only 'zz' is inserted: 1 statement. Where 'a  ' and 'a' are different
    // keys, both source rows are inserted, making 2, and sync adds the removal of the
    // destination's 'a', making 3. A case-only difference such as 'ABC' against 'abc' must not
    // produce an update when the collation ignores case.
    EXPECT_EQ(StatementsOf(scripts[0].CommandText).size(), statements) << scripts[0].CommandText;
    EXPECT_EQ(Execute(), "");
    // What was copied arrives with its bytes.
    EXPECT_EQ(DestinationRows("SELECT HEX(k) FROM t WHERE v = 2"), SourceRows("SELECT HEX(k) FROM t WHERE v = 2"));
    if (missing) {
      // The destination starts with 1 row and receives 2. Missing mode keeps the old one, giving
      // 3, and sync removes it, giving 2.
      EXPECT_EQ(DestinationRows("SELECT COUNT(*) FROM t"), (Rows{{std::string(sync ? "2" : "3")}}));
    }
    // The second run uses the same options. For matching keys the destination still holds its own
    // spelling, for example 'abc' beside the source's 'ABC', and that must not be reported again.
    scripts.clear();
    ASSERT_TRUE(Compare({{"t", {"k"}}}, options).ok());
    EXPECT_TRUE(scripts.empty()) << (scripts.empty() ? "" : scripts[0].CommandText);
  }

  // Takes the connection as an argument so that the same SELECT is put to both sides and the
  // results can be compared directly.
  Rows Contents(db::DbConnection* connection, const TypeCase& c) { return QueryRows(connection, c.contents); }
};

// Compares three times per case: once to get the script, once after running it with the same
// options, and once in sync mode, which looks at the values of rows that both sides hold.
TEST_F(ColumnTypes, EveryTypeArrivesUnchangedThroughTheExecutor) {
  for (const TypeCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Prepare(c);
    // A fatal failure inside Prepare does not stop this test by itself. Going on would compare
    // tables that are missing or only partly filled.
    if (HasFatalFailure()) return;
    // Read before the script runs, so the expectation does not depend on anything the script does.
    const Rows expected = Contents(source.get(), c);
    // Two empty results would compare equal, and the case would pass without having tested a
    // value.
    ASSERT_FALSE(expected.empty());
    // Small chunks and pages, so ranges and paging meet every key type.
    Status status = Compare({{"t", c.key}}, {2, 1 << 20, 2});
    ASSERT_TRUE(status.ok()) << status.message();
    ASSERT_EQ(scripts.size(), 1u);
    // Execute returns the error text, so an empty string means success. The script is cut to 2000
    // characters in the message because the long text case produces scripts of several hundred
    // thousand bytes.
    EXPECT_EQ(Execute(), "") << scripts[0].CommandText.substr(0, 2000);
    EXPECT_EQ(Contents(destination.get(), c), expected) << scripts[0].CommandText.substr(0, 2000);
    // The script has been executed by now and has to go, as the check below is about what the
    // second comparison yields on its own.
    scripts.clear();
    status = Compare({{"t", c.key}}, {2, 1 << 20, 2});
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_TRUE(scripts.empty()) << (scripts.empty() ? "" : scripts[0].CommandText.substr(0, 2000));
    // Nor does the sync mode find a value that differs: every type reads the
    // same on both sides.
    DataComparisonOptions sync{2, 1 << 20, 2};
    sync.rows = RowMode::Sync;
    status = Compare({{"t", c.key}}, sync);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_TRUE(scripts.empty()) << (scripts.empty() ? "" : scripts[0].CommandText.substr(0, 2000));
  }
}

// Takes the same cases through Compare's default options and gives the script to the client
// program, which splits and reads the text by itself. Contents alone decides the outcome here; no
// second comparison follows.
TEST_F(ColumnTypes, EveryTypeArrivesUnchangedThroughTheMariadbClient) {
  for (const TypeCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Prepare(c);
    if (HasFatalFailure()) return;
    const Rows expected = Contents(source.get(), c);
    Status status = Compare({{"t", c.key}});
    ASSERT_TRUE(status.ok()) << status.message();
    ASSERT_EQ(scripts.size(), 1u);
    // As a user runs the copied script: the client's own session, with the
    // modes the script needs.
    std::string script =
        "SET NAMES utf8mb4;\nSET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO');\n"
        "SET time_zone = '+00:00';\n";
    for (const auto& statement : StatementsOf(scripts[0].CommandText)) script += statement + "\n";
    std::string output;
    // A nonzero exit status is a failure, and the output collected from the client is then shown
    // as the reason.
    EXPECT_EQ(RunMariadbClient("--database=" + destination_db.name(), script, &output), 0) << output;
    EXPECT_EQ(Contents(destination.get(), c), expected);
  }
}

// A destination whose columns are the source's in the same order takes the
// INSERTs without a column list; one whose columns differ gets them named, so
// no value lands in another column (two INT columns in swapped order would
// take each other's values without complaint), and the next comparison finds
// nothing.
TEST_F(ColumnTypes, ValuesGoIntoTheirColumnsByName) {
  struct Case {
    const char* name;
    std::string destination_table;
    // Whether the INSERT is expected to carry a column list.
    bool named;
  } cases[] = {
      {"the same columns", "CREATE TABLE t (id INT PRIMARY KEY, a INT, b INT)", false},
      {"another column order", "CREATE TABLE t (id INT PRIMARY KEY, b INT, a INT)", true},
      {"an extra column", "CREATE TABLE t (id INT PRIMARY KEY, a INT, b INT, extra INT)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source_db.Exec("DROP TABLE IF EXISTS t");
    destination_db.Exec("DROP TABLE IF EXISTS t");
    // Column a holds 5 and 6 and column b holds 10 and 20, so a value that lands in the wrong
    // column is visible in the SELECT below.
    source_db.ExecAll({"CREATE TABLE t (id INT PRIMARY KEY, a INT, b INT)",
                       "INSERT INTO t VALUES (1, 5, 10), (2, 6, 20)"});
    // The columns are named because the definitions differ. By position, the swapped table would
    // take 5 into b and 10 into a, and the table with four columns would refuse three values.
    destination_db.ExecAll({c.destination_table, "INSERT INTO t (id, a, b) VALUES (1, 5, 10)"});
    scripts.clear();
    Status status = Compare({{"t", {"id"}}});
    ASSERT_TRUE(status.ok()) << status.message();
    ASSERT_EQ(scripts.size(), 1u);
    const std::string into = "INSERT INTO " + db::BackQuoted(destination_db.name()) + ".`t`";
    // Row 1 is on both sides, so the script holds just row 2. The comparison is on the exact text:
    // the database name in front of the table, numbers written in quotes, and a CRLF after the
    // statement. The column extra is not in the list and so takes its default, NULL.
    EXPECT_EQ(scripts[0].CommandText, into + (c.named ? " (`id`,`a`,`b`)" : "") + " VALUES('2','6','20');\r\n");
    EXPECT_EQ(Execute(), "");
    // The columns are selected by name, so the result is the same whatever order the destination
    // keeps them in.
    EXPECT_EQ(DestinationRows("SELECT id, a, b FROM t ORDER BY id"), SourceRows("SELECT id, a, b FROM t ORDER BY id"));
    scripts.clear();
    ASSERT_TRUE(Compare({{"t", {"id"}}}).ok());
    EXPECT_EQ(Entries(scripts), std::vector<Entry>{});
  }
}

// Two servers in different time zones: the sessions the comparison is given
// are set to zones of their own after connecting. Keys must still match by
// moment, the session zones must be as they were afterwards, and the rows must
// arrive at the same moments.
TEST_F(ColumnTypes, TimestampsKeepTheirMomentAcrossSessionTimeZones) {
  const std::string table =
      "CREATE TABLE t (ts TIMESTAMP(6) NOT NULL DEFAULT '2000-01-01 00:00:00', at TIMESTAMP NULL, v INT,"
      " PRIMARY KEY (ts))";
  source_db.Exec(table);
  destination_db.Exec(table);
  ExecOrFail(source.get(), "SET time_zone = '+05:00'");
  ExecOrFail(destination.get(), "SET time_zone = '-08:00'");
  // These literals are read at +05:00. Row 1 is therefore 2023-12-31 19:00:00 in UTC, and row 4 is
  // midnight UTC on 2024-01-01. The second value of row 2 comes to 1970-01-01 00:00:01 UTC, the
  // lowest moment a TIMESTAMP holds, and row 3 comes to 03:14:07.5 UTC on 2038-01-19, half a
  // second below the upper end.
  ExecOrFail(source.get(),
             "INSERT INTO t VALUES ('2024-01-01 00:00:00', '2024-01-01 00:00:00', 1),"
             " ('2024-06-30 23:59:59.999999', '1970-01-01 05:00:01', 2), ('2038-01-19 08:14:07.5', NULL, 3),"
             " ('2024-01-01 05:00:00', '2024-03-31 02:30:00', 4)");
  // The destination holds rows 1 and 3 already, at the same moments.
  ExecOrFail(destination.get(), "INSERT INTO t SELECT * FROM " + db::BackQuoted(source_db.name()) +
                                    ".t WHERE v IN (1, 3)");
  // UNIX_TIMESTAMP counts seconds from a fixed moment, so two sessions in different zones return
  // the same number for the same row. Selecting the columns as text would differ by 13 hours.
  const std::string contents = "SELECT UNIX_TIMESTAMP(ts), UNIX_TIMESTAMP(at), v FROM t ORDER BY ts";

  Status status = Compare({{"t", {"ts"}}}, {1, 1 << 20, 1});
  ASSERT_TRUE(status.ok()) << status.message();
  ASSERT_EQ(scripts.size(), 1u);
  // Rows 2 and 4 are missing, one statement each. If keys were matched by the text each session
  // shows, row 1 would read 2024-01-01 00:00:00 on one side and 2023-12-31 11:00:00 on the other,
  // and all four rows would appear to be missing.
  EXPECT_EQ(StatementsOf(scripts[0].CommandText).size(), 2u) << scripts[0].CommandText;
  EXPECT_EQ(QueryRows(source.get(), "SELECT @@SESSION.time_zone"), (Rows{{std::string("+05:00")}}));
  EXPECT_EQ(QueryRows(destination.get(), "SELECT @@SESSION.time_zone"), (Rows{{std::string("-08:00")}}));

  // The script runs in a session of the program's own, which is in UTC
  // whatever zone other sessions of the server use.
  auto executing = destination_db.Connect();
  ASSERT_TRUE(executing);
  EXPECT_EQ(QueryRows(executing.get(), "SELECT @@SESSION.time_zone"), (Rows{{std::string("+00:00")}}));
  // The script is run in this session rather than in destination, whose zone of -08:00 would shift
  // the moments its literals stand for.
  EXPECT_EQ(Execute(executing.get()), "");
  EXPECT_EQ(QueryRows(destination.get(), contents), QueryRows(source.get(), contents));
  scripts.clear();
  status = Compare({{"t", {"ts"}}}, {1, 1 << 20, 1});
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(Entries(scripts), std::vector<Entry>{});
}

}  // namespace
}  // namespace qm::test

namespace qm::test {
namespace {

// Key equality is the source server's: a collation that ignores case, accents
// or trailing spaces makes those keys the same (the destination's unique key
// would refuse the copy too); a binary or NO PAD collation keeps them apart.
TEST_F(ColumnTypes, KeysMatchByTheirCollation) {
  struct Case {
    const char* name;
    std::string column;
    // Both keys are pasted into the INSERT as they stand, so they may carry a character set
    // introducer. For example, _utf8mb4 X'C389' is a capital E with an acute accent, which
    // utf8mb4_general_ci treats as equal to 'e'.
    std::string source_key;       // a literal
    std::string destination_key;  // a literal
    // True where the collation keeps the two keys apart, so that the source's row has to be copied
    // as well.
    bool missing;
  } cases[] = {
      {"case-insensitive", "VARCHAR(10) COLLATE utf8mb4_general_ci", "'ABC'", "'abc'", false},
      {"accent-insensitive", "VARCHAR(10) COLLATE utf8mb4_general_ci", "_utf8mb4 X'C389'", "'e'", false},
      {"accent-insensitive latin1", "VARCHAR(10) CHARACTER SET latin1 COLLATE latin1_swedish_ci",
       "_utf8mb4 X'C3A9'", "'E'", false},
      {"trailing spaces, PAD SPACE", "VARCHAR(10) COLLATE utf8mb4_general_ci", "'a  '", "'a'", false},
      {"trailing spaces, binary collation", "VARCHAR(10) COLLATE utf8mb4_bin", "'a  '", "'a'", false},
      {"trailing spaces, NO PAD", "VARCHAR(10) COLLATE utf8mb4_nopad_bin", "'a  '", "'a'", true},
      {"letter case, binary collation", "VARCHAR(10) COLLATE utf8mb4_bin", "'ABC'", "'abc'", true},
      {"letter case, VARBINARY", "VARBINARY(10)", "'ABC'", "'abc'", true},
      {"CHAR with trailing spaces", "CHAR(10) COLLATE utf8mb4_bin", "'a  '", "'a'", false},
  };
  // Each call recreates both tables, so the sync run does not start from what the run in missing
  // mode left behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckCollationCase(c.column, c.source_key, c.destination_key, c.missing, RowMode::Missing);
    CheckCollationCase(c.column, c.source_key, c.destination_key, c.missing, RowMode::Sync);
  }
}

}  // namespace
}  // namespace qm::test
