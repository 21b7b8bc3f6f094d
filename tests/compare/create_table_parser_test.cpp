// The CREATE TABLE parser on the text the test server prints for real tables,
// and on hand-written lines for what the server cannot be made to print.
#include "compare/create_table_parser.h"

#include <gtest/gtest.h>

#include "compare_fixture.h"

namespace qm {
namespace {

// Everything the parser fills, one field or list entry per line, so a failure
// shows the whole difference.
std::string Describe(const TableDefinition& t) {
  // The four table fields are written even when empty, so every expected text begins with these
  // four lines, and a missing primary key shows as "primary: " with nothing after it. The lists
  // below add no line when they are empty.
  std::string s;
  s += "primary: " + t.PrimaryKey + "\n";
  s += "engine: " + t.Engine + "\n";
  s += "charset: " + t.Charset + "\n";
  s += "collation: " + t.Collation + "\n";
  // Output is grouped by list, not by place in the CREATE text: plain keys, unique keys, foreign
  // keys, then columns. An expected text therefore has its key lines before its column lines even
  // where the parsed text has the column first. Order between the kinds of key can't be seen here;
  // DescribeMore prints KeyOrder for that.
  for (const auto& k : t.Keys) s += "key " + k.Name + ": " + k.Line + "\n";
  for (const auto& k : t.UniqueKeys) s += "unique " + k.Name + ": " + k.Line + "\n";
  // This list takes every CONSTRAINT line, not just foreign keys: the cases below expect a CHECK
  // constraint under "foreign" too.
  for (const auto& k : t.ForeignKeys) s += "foreign " + k.Name + ": " + k.Line + "\n";
  for (const auto& c : t.Columns) {
    // Charset and Collation are filled only when the column's own definition names them, and they
    // stay in Definition as well. A column that names neither shows two empty places, as in
    // "column a |  |  | int(11)".
    s += "column " + c.Name + " | " + c.Charset + " | " + c.Collation + " | " + c.Definition + "\n";
  }
  return s;
}

// One table made on the server and the Describe text wanted for it. The statements of all cases
// run in the same database, so each case needs table names that no other case uses.
struct ServerCase {
  const char* name;
  const char* table;
  std::vector<std::string> statements;
  std::string expected;
};

// All tables are created first and loaded with one call, then each case is looked up by name. This
// covers both the listing of a whole database and the parsing of each table in it.
TEST(CreateTableParser, ParsesWhatTheServerPrints) {
  // Expected texts hold the server's printed form, not the typed one: "int" comes back as int(11),
  // and "UNIQUE ub (b)" as a UNIQUE KEY line with quoted names. They also contain the server's
  // default engine, character set and collation, so a server with other defaults fails these
  // cases.
  const ServerCase cases[] = {
      {"columns, keys and a foreign key",
       "t",
       {"CREATE TABLE parent (id int NOT NULL PRIMARY KEY) ENGINE=InnoDB",
        "CREATE TABLE t (id int NOT NULL AUTO_INCREMENT, name varchar(100) NOT NULL,"
        " name_l1 varchar(50) CHARACTER SET latin1 COLLATE latin1_general_ci DEFAULT 'x',"
        " name_bin varchar(20) COLLATE utf8mb4_bin, body text, parent_id int,"
        " PRIMARY KEY (id), UNIQUE KEY uk_name (name), KEY k_multi (parent_id, name),"
        " FULLTEXT KEY ft_body (body),"
        " CONSTRAINT fk_parent FOREIGN KEY (parent_id) REFERENCES parent (id) ON DELETE CASCADE"
        ") ENGINE=InnoDB AUTO_INCREMENT=42 COMMENT='table''s comment'"},
       "primary: PRIMARY KEY (`id`)\n"
       "engine: InnoDB\n"
       "charset: utf8mb4\n"
       "collation: utf8mb4_general_ci\n"
       "key k_multi: KEY `k_multi` (`parent_id`,`name`)\n"
       "unique uk_name: UNIQUE KEY `uk_name` (`name`)\n"
       "foreign fk_parent: CONSTRAINT `fk_parent` FOREIGN KEY (`parent_id`) REFERENCES `parent` (`id`) ON DELETE "
       "CASCADE\n"
       "column id |  |  | int(11) NOT NULL AUTO_INCREMENT\n"
       "column name |  |  | varchar(100) NOT NULL\n"
       "column name_l1 | latin1 | latin1_general_ci | varchar(50) CHARACTER SET latin1 COLLATE latin1_general_ci "
       "DEFAULT 'x'\n"
       "column name_bin | utf8mb4 | utf8mb4_bin | varchar(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT "
       "NULL\n"
       "column body |  |  | text DEFAULT NULL\n"
       "column parent_id |  |  | int(11) DEFAULT NULL\n"},
      {"latin1 table without primary key: COLLATE after CHARSET on the closing line",
       "nk",
       {"CREATE TABLE nk (a int, b char(3)) DEFAULT CHARSET=latin1"},
       "primary: \n"
       "engine: InnoDB\n"
       "charset: latin1\n"
       "collation: latin1_swedish_ci\n"
       "column a |  |  | int(11) DEFAULT NULL\n"
       "column b |  |  | char(3) DEFAULT NULL\n"},
      {"options inside the table comment are text: quotes doubled, a backslash escaped, a line break, one at the "
       "end",
       "cm",
       {"CREATE TABLE cm (a int) ENGINE=InnoDB COMMENT='it''s ENGINE=Aria CHARSET=latin1 \\' COLLATE=x\\n"
        "KEY `k` (`a`) \\\\'"},
       "primary: \n"
       "engine: InnoDB\n"
       "charset: utf8mb4\n"
       "collation: utf8mb4_general_ci\n"
       "column a |  |  | int(11) DEFAULT NULL\n"},
      {"names with spaces and back-quotes are taken whole: columns, keys and a CHECK constraint",
       "sp",
       {"CREATE TABLE sp (`my col` int, `x``` int, ```a b`` c` varchar(5) CHARACTER SET latin1,"
        " KEY `by my col` (`my col`), UNIQUE KEY `u ``x`` y` (`x```),"
        " CONSTRAINT `chk ``1`` ok` CHECK (`my col` > 0))"},
       "primary: \n"
       "engine: InnoDB\n"
       "charset: utf8mb4\n"
       "collation: utf8mb4_general_ci\n"
       "key by my col: KEY `by my col` (`my col`)\n"
       "unique u ``x`` y: UNIQUE KEY `u ``x`` y` (`x```)\n"
       "foreign chk ``1`` ok: CONSTRAINT `chk ``1`` ok` CHECK (`my col` > 0)\n"
       "column my col |  |  | int(11) DEFAULT NULL\n"
       "column x`` |  |  | int(11) DEFAULT NULL\n"
       "column ``a b`` c | latin1 | latin1_swedish_ci | varchar(5) CHARACTER SET latin1 COLLATE latin1_swedish_ci "
       "DEFAULT NULL\n"},
      {"FULLTEXT and SPATIAL keys are skipped",
       "g",
       {"CREATE TABLE g (id int PRIMARY KEY, p point NOT NULL, d text, SPATIAL KEY sp (p), FULLTEXT KEY ft (d),"
        " KEY k (id))"},
       "primary: PRIMARY KEY (`id`)\n"
       "engine: InnoDB\n"
       "charset: utf8mb4\n"
       "collation: utf8mb4_general_ci\n"
       "key k: KEY `k` (`id`)\n"
       "column id |  |  | int(11) NOT NULL\n"
       "column p |  |  | point NOT NULL\n"
       "column d |  |  | text DEFAULT NULL\n"},
      {"partition clauses after the closing line are skipped",
       "pt",
       {"CREATE TABLE pt (id int NOT NULL, PRIMARY KEY (id)) PARTITION BY RANGE (id)"
        " (PARTITION p0 VALUES LESS THAN (10), PARTITION p1 VALUES LESS THAN MAXVALUE)"},
       "primary: PRIMARY KEY (`id`)\n"
       "engine: InnoDB\n"
       "charset: utf8mb4\n"
       "collation: utf8mb4_general_ci\n"
       "column id |  |  | int(11) NOT NULL\n"},
      {"MyISAM with two unique keys and a row format",
       "m",
       {"CREATE TABLE m (a int NOT NULL, b int, UNIQUE KEY ua (a), UNIQUE ub (b)) ENGINE=MyISAM ROW_FORMAT=FIXED"},
       "primary: \n"
       "engine: MyISAM\n"
       "charset: utf8mb4\n"
       "collation: utf8mb4_general_ci\n"
       "unique ua: UNIQUE KEY `ua` (`a`)\n"
       "unique ub: UNIQUE KEY `ub` (`b`)\n"
       "column a |  |  | int(11) NOT NULL\n"
       "column b |  |  | int(11) DEFAULT NULL\n"},
  };

  test::TestDatabase database("parse");
  auto c = database.Connect();
  ASSERT_TRUE(c);
  // Statement order matters within a case: parent has to exist before t can refer to it in a
  // foreign key.
  for (const auto& k : cases) test::ExecAllOrFail(c.get(), k.statements);
  // The view selects from nk, so it can only be created once the cases' tables exist. Its name is
  // absent from the list expected below, which is how the test shows that views are left out.
  test::ExecOrFail(c.get(), "CREATE VIEW v AS SELECT a FROM nk");

  std::vector<TableDefinition> tables;
  Status status = LoadTableDefinitions(c.get(), tables, "source");
  // Stops the test here, since every check below reads the loaded tables.
  ASSERT_TRUE(status.ok()) << status.message();

  std::vector<std::string> names;
  for (const auto& t : tables) names.push_back(t.Name);
  // The list is in name order while the cases are not, and it includes parent, which has no case
  // of its own. A new case must add each table it creates here.
  EXPECT_EQ(names, (std::vector<std::string>{"cm", "g", "m", "nk", "parent", "pt", "sp", "t"}))
      << "only base tables, in the server's order";

  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Points into tables, which must not be changed while the pointer is in use.
    const TableDefinition* found = nullptr;
    for (const auto& t : tables) {
      if (t.Name == k.table) found = &t;
    }
    // Guards the dereferences below. A failed ASSERT leaves the whole test, so the cases after
    // this one are not checked either.
    ASSERT_NE(found, nullptr);
    // CreateText must be the server's own text for the table, compared before the parsed fields so
    // that a wrong text can be told from a wrong parse.
    EXPECT_EQ(found->CreateText, test::ServerCreateText(c.get(), k.table, "TABLE"));
    EXPECT_EQ(Describe(*found), k.expected) << found->CreateText;
  }
}

// What the complete rules read beyond the fields above: FULLTEXT and SPATIAL
// keys, the order of all keys, every table option with its value as printed
// (a comment with spaces, quotes and an option-like word whole), and the
// partitioning after the closing line.
std::string DescribeMore(const TableDefinition& t) {
  std::string s;
  for (const auto& k : t.TextKeys) s += "text key " + k.Name + ": " + k.Line + "\n";
  // The label is written even without keys, and each name brings its own leading space, so a table
  // without such keys gives "key order:" with nothing after it. The primary key is not listed:
  // table p has one and still expects the empty form.
  s += "key order:";
  for (const auto& name : t.KeyOrder) s += " " + name;
  s += "\n";
  // Value is kept as printed, quotes included, so a comment reads 'it''s ...' with its outer
  // quotes and doubled quote intact.
  for (const auto& o : t.Options) s += "option " + o.Name + " = " + o.Value + "\n";
  s += "partitioning: " + t.Partitioning + "\n";
  // The two flags print a line only when set. An expected text without the line therefore checks
  // that the flag is false, which is what the case with versioning named only in a comment relies
  // on.
  if (t.SystemVersioned) s += "system versioned\n";
  if (t.SystemPeriod) s += "system period\n";
  return s;
}

// The expected order is that of the server's text, not of the typed statement. The first case
// declares ka, ft, sp, ua and expects "ua ka sp ft"; its options are reordered in the same way.
TEST(CreateTableParser, ReadsKeysOptionsAndPartitioningOfTheServersText) {
  // In the partitioned case the server adds "ENGINE = InnoDB" to each partition. That text belongs
  // to Partitioning alone: the expected options hold a single ENGINE, from the closing line.
  const struct {
    const char* name;
    std::string create;
    std::string expected;
  } cases[] = {
      {"text keys among the others, options with a quoted comment",
       "CREATE TABLE t (id int AUTO_INCREMENT PRIMARY KEY, body text, g point NOT NULL, a int, KEY ka (a), FULLTEXT KEY ft (body),"
       " SPATIAL KEY sp (g), UNIQUE KEY ua (a)) ENGINE=InnoDB AUTO_INCREMENT=9 ROW_FORMAT=DYNAMIC STATS_PERSISTENT=1"
       " COMMENT='it''s ENGINE=x, a \\\\ b'",
       "text key sp: SPATIAL KEY `sp` (`g`)\n"
       "text key ft: FULLTEXT KEY `ft` (`body`)\n"
       "key order: ua ka sp ft\n"
       "option ENGINE = InnoDB\n"
       "option AUTO_INCREMENT = 9\n"
       "option CHARSET = utf8mb4\n"
       "option COLLATE = utf8mb4_general_ci\n"
       "option STATS_PERSISTENT = 1\n"
       "option ROW_FORMAT = DYNAMIC\n"
       "option COMMENT = 'it''s ENGINE=x, a \\\\ b'\n"
       "partitioning: \n"},
      {"partitioning after the closing line, the final ; left out",
       "CREATE TABLE p (id int NOT NULL, y int NOT NULL, PRIMARY KEY (id, y)) PARTITION BY RANGE (y)"
       " (PARTITION p0 VALUES LESS THAN (2000), PARTITION p1 VALUES LESS THAN MAXVALUE)",
       "key order:\n"
       "option ENGINE = InnoDB\n"
       "option CHARSET = utf8mb4\n"
       "option COLLATE = utf8mb4_general_ci\n"
       "partitioning: PARTITION BY RANGE (`y`) (PARTITION `p0` VALUES LESS THAN (2000) ENGINE = InnoDB,"
       " PARTITION `p1` VALUES LESS THAN MAXVALUE ENGINE = InnoDB)\n"},
      {"system versioning after a comment that names it",
       "CREATE TABLE v (id int PRIMARY KEY) WITH SYSTEM VERSIONING COMMENT='not WITH SYSTEM VERSIONING'",
       "key order:\n"
       "option ENGINE = InnoDB\n"
       "option CHARSET = utf8mb4\n"
       "option COLLATE = utf8mb4_general_ci\n"
       "option COMMENT = 'not WITH SYSTEM VERSIONING'\n"
       "partitioning: \n"
       "system versioned\n"},
      {"a comment that names system versioning is no versioning",
       "CREATE TABLE v (id int PRIMARY KEY) COMMENT='x WITH SYSTEM VERSIONING'",
       "key order:\n"
       "option ENGINE = InnoDB\n"
       "option CHARSET = utf8mb4\n"
       "option COLLATE = utf8mb4_general_ci\n"
       "option COMMENT = 'x WITH SYSTEM VERSIONING'\n"
       "partitioning: \n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case gets a database of its own, because two of them create a table called v and the
    // check below wants exactly one table.
    test::TestDatabase database("parse_more");
    auto c = database.Connect();
    ASSERT_TRUE(c);
    test::ExecOrFail(c.get(), k.create);
    std::vector<TableDefinition> tables;
    Status status = LoadTableDefinitions(c.get(), tables, "source");
    ASSERT_TRUE(status.ok()) << status.message();
    // Must be an ASSERT, as tables[0] is read next and would be out of range for an empty list.
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(DescribeMore(tables[0]), k.expected) << tables[0].CreateText;
  }
}

// A database without tables is a success with an empty list, not an error.
TEST(CreateTableParser, EmptyDatabaseGivesNoTables) {
  test::TestDatabase database("parse_empty");
  auto c = database.Connect();
  ASSERT_TRUE(c);
  std::vector<TableDefinition> tables;
  Status status = LoadTableDefinitions(c.get(), tables, "destination");
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(tables.size(), 0u);
}

// Text given straight to the parser with no server involved, so it can be incomplete or malformed.
// It may be a single line of a CREATE statement.
struct LiteralCase {
  const char* name;
  std::string text;
  std::string expected;
};

TEST(CreateTableParser, LiteralLines) {
  // What Describe gives when no table field was found. Cases append their key and column lines to
  // it, so it has to change together with the first four lines of Describe.
  const std::string none = "primary: \nengine: \ncharset: \ncollation: \n";
  // Lines split at \n alone, and commas are dropped only from the very end. In "`a` int(11),\r"
  // the last character is the carriage return, so the comma stays in the definition. An option's
  // value ends at a second "=": CHARSET=a=b gives "a".
  const LiteralCase cases[] = {
      {"closing line with AUTO_INCREMENT and the appended semicolon",
       "CREATE TABLE `t` (\n  `a` int(11)\n) ENGINE=InnoDB AUTO_INCREMENT=12 DEFAULT CHARSET=utf8;",
       "primary: \nengine: InnoDB\ncharset: utf8\ncollation: \ncolumn a |  |  | int(11)\n"},
      {"COLLATE after DEFAULT CHARSET", ") ENGINE=InnoDB DEFAULT CHARSET=utf8 COLLATE=utf8_bin",
       "primary: \nengine: InnoDB\ncharset: utf8\ncollation: utf8_bin\n"},
      {"a later word of the same key wins", ") ENGINE=InnoDB COMMENT='x' ENGINE=Aria CHARSET=a=b",
       "primary: \nengine: Aria\ncharset: a\ncollation: \n"},
      {"spaces around = are not an option", ") ENGINE = InnoDB", none},
      {"options in quoted text are not read: a doubled quote, a backslash-escaped one, an escaped backslash",
       ") ENGINE=InnoDB COMMENT='it''s ENGINE=x' CONNECTION='a\\' CHARSET=y' DEFAULT CHARSET=latin1"
       " COMMENT='\\\\' COLLATE=latin1_bin",
       "primary: \nengine: InnoDB\ncharset: latin1\ncollation: latin1_bin\n"},
      {"a quote left open hides the rest of the line", ") ENGINE=InnoDB COMMENT='x ENGINE=Aria",
       "primary: \nengine: InnoDB\ncharset: \ncollation: \n"},
      {"a column name that is not closed is the first word", "  `a b int(11)",
       none + "column a |  |  | b int(11)\n"},
      {"lower-case keywords are skipped", "  primary key (`id`),\n  key `k` (`a`),\n  unique key `u` (`a`)", none},
      {"FULLTEXT and SPATIAL are skipped", "  FULLTEXT KEY `f` (`d`),\n  SPATIAL KEY `s` (`p`)", none},
      {"all trailing commas go, inner ones stay",
       "  KEY `k` (`a`,`b`),,\n  `c` enum('x','y'),,",
       none + "key k: KEY `k` (`a`,`b`)\ncolumn c |  |  | enum('x','y')\n"},
      {"a later PRIMARY line replaces the earlier one", "  PRIMARY KEY (`a`),\n  PRIMARY KEY (`b`)",
       "primary: PRIMARY KEY (`b`)\nengine: \ncharset: \ncollation: \n"},
      {"the last line before the closing line has no comma and is stored alike",
       "  `a` int(11),\n  `b` int(11)\n) ENGINE=InnoDB",
       "primary: \nengine: InnoDB\ncharset: \ncollation: \ncolumn a |  |  | int(11)\ncolumn b |  |  | int(11)\n"},
      {"a carriage return stays part of the line", "  `a` int(11),\r\n  KEY `k` (`a`)\r",
       none + "key k: KEY `k` (`a`)\r\ncolumn a |  |  | int(11),\r\n"},
      {"a key line without its name gives an empty name", "  KEY\n  UNIQUE KEY\n  CONSTRAINT",
       none + "key : KEY\nunique : UNIQUE KEY\nforeign : CONSTRAINT\n"},
      {"a column line of the name alone", "  `a`", none + "column a |  |  | \n"},
      {"key and constraint names with spaces are taken whole",
       "  KEY `by parent` (`p`),\n  UNIQUE KEY `u x``y` (`a`),\n  CONSTRAINT `my c` CHECK (`a` > 0)",
       none + "key by parent: KEY `by parent` (`p`)\nunique u x``y: UNIQUE KEY `u x``y` (`a`)\n"
              "foreign my c: CONSTRAINT `my c` CHECK (`a` > 0)\n"},
      {"the empty text", "", none},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A new definition for each case, so that nothing found in one text can show up in the next
    // result.
    TableDefinition t;
    // Malformed text is not reported as an error here: what can't be read leaves its field empty
    // or adds no entry, and the expected texts pin down which.
    ParseCreateTable(k.text, t);
    EXPECT_EQ(Describe(t), k.expected);
  }
}

// Both functions take a column definition without its name and give an empty string when nothing
// is found.
TEST(CreateTableParser, CharacterSetAndCollationOfADefinition) {
  // The definition is read as words parted by single spaces, so a double space makes an empty
  // word. "COLLATE  y" gives the empty word after COLLATE, not y, and "CHARACTER  SET x" has an
  // empty word between the two keywords, so they no longer count as a pair.
  struct Case {
    const char* name;
    const char* definition;
    const char* charset;
    const char* collation;
  } cases[] = {
      {"both named", "varchar(50) CHARACTER SET latin1 COLLATE latin1_bin NOT NULL", "latin1", "latin1_bin"},
      {"neither named", "int(11) NOT NULL", "", ""},
      {"the first of two", "text CHARACTER SET a COLLATE b COMMENT 'CHARACTER SET c COLLATE d'", "a", "b"},
      {"the definition ends after the keyword", "varchar(5) CHARACTER SET", "", ""},
      {"the definition ends after COLLATE", "varchar(5) COLLATE", "", ""},
      {"two spaces give an empty word before the pair", "varchar(5)  CHARACTER SET x COLLATE  y", "x", ""},
      {"a split pair is no pair", "varchar(5) CHARACTER  SET x", "", ""},
      {"lower case is not recognised", "varchar(5) character set x collate y", "", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The two lookups are independent: a definition may yield a character set and no collation, as
    // the double-space case does with x and an empty string.
    EXPECT_EQ(FindCharacterSet(k.definition), k.charset);
    EXPECT_EQ(FindCollation(k.definition), k.collation);
  }
}

}  // namespace
}  // namespace qm
