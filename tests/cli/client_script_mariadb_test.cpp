// The script writer against the real mariadb client: whatever form a
// statement takes, the server receives it byte for byte — routine and trigger
// bodies (which the server keeps as sent) and values read back as hex.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "cli/client_script.h"
#include "db/quoting.h"
#include "support/test_server.h"
#include "support/text_helpers.h"

namespace qm::cli {
namespace {

using test::ContainsText;
using test::Hex;

// Each test feeds statements to the script writer, runs the written script through the real client
// into a test database, then asks the server in a second client run what it kept. RunThroughClient
// does the writing and running, and ClientValue fetches a single value; tests that check many rows
// split the client's batch output themselves. Tables a script refers to are created first, over a
// direct connection. The server holds the only state shared between the two runs, so the order is
// create, run, read back.
ScriptSides Sides(const std::string& database) {
  ScriptSides sides;
  // The server texts only appear in the script's header comment, so they need not name a reachable
  // server. The destination database does matter: the script's USE switches to it.
  sides.source_server = "127.0.0.1:1";
  sides.source_database = database;
  sides.destination_server = "127.0.0.1:1";
  sides.destination_database = database;
  sides.written_at = "now";
  sides.program_version = "test";
  return sides;
}

// Runs `scripts` through the client in `database`; fails the test with the
// client's words when it exits non-zero.
void RunThroughClient(const std::string& database, const ScriptList& scripts) {
  // The output is kept so that a failure shows what the client printed, not just its exit code.
  std::string output;
  int rc = test::RunMariadbClient(database, ClientScript(scripts, Sides(database)), &output);
  // ASSERT_EQ returns from this helper only. The calling test goes on to its own checks even when
  // the script failed.
  ASSERT_EQ(rc, 0) << output;
}

// One value of a query run through the client in batch mode.
std::string ClientValue(const std::string& database, const std::string& query) {
  // In batch mode -B separates columns with tabs and -N leaves out the column names, so one value
  // arrives as its text and a line end. The loop below strips that line end. Batch mode also
  // escapes tabs, line ends and backslashes, which is why most callers ask for HEX().
  std::string output;
  int rc = test::RunMariadbClient("-N -B " + database, query + ";\n", &output);
  // EXPECT and not ASSERT: the function returns a value, and ASSERT only works in functions
  // returning void.
  EXPECT_EQ(rc, 0) << output;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

// A routine with comments through a client run with --comments, in the form
// written for servers that cannot prepare routine definitions.
TEST(ClientScriptThroughMariadb, DelimitedBodiesKeepTheirCommentsWithTheCommentsOption) {
  test::TestDatabase database("cli_nocomm");
  const std::string body = "BEGIN\n  -- a comment\n  SELECT 1; # another\nEND";
  ScriptSides sides = Sides(database.name());
  // With this off the writer keeps the procedure as text between DELIMITER lines, although its
  // comments would otherwise make it a hex statement.
  sides.prepare_stored_programs = false;
  std::string output;
  // RunThroughClient cannot be used here, since the run needs both the extra option and the
  // changed sides. The option makes the client pass comments on to the server; without it they
  // could be stripped from the body.
  int rc = test::RunMariadbClient("--comments " + database.name(),
                                  ClientScript({{"p", "CREATE PROCEDURE `p`()\n" + body + ";"}}, sides), &output);
  ASSERT_EQ(rc, 0) << output;
  // The ';' after END closes the statement and is not part of the stored body, so the comparison
  // is with `body` alone. HEX() writes upper-case digits and Hex() has to do the same.
  EXPECT_EQ(ClientValue(database.name(), "SELECT HEX(body) FROM mysql.proc WHERE db = DATABASE() AND name = 'p'"),
            Hex(body));
}

// One routine to create. Header and body are kept apart because the server stores only the body,
// while the client is sent the two joined.
struct BodyCase {
  const char* name;
  std::string routine;  // the routine's name
  std::string header;   // "CREATE PROCEDURE `p`()\n"
  std::string body;     // what the server must keep
  // The form PlanStatement must choose when the server can prepare routine definitions.
  StatementForm form;
};

TEST(ClientScriptThroughMariadb, RoutineBodiesArriveByteForByte) {
  test::TestDatabase database("cli_bodies");
  // Quotes protect most text from the client but not a line that starts with the word delimiter,
  // so such a line needs hex even inside a string, while a quoted line reading source does not.
  // Comments, carriage returns and backslashes outside quotes need hex too. The function has no
  // ';' at all and goes out plain; its DETERMINISTIC belongs to the header, as the stored body
  // begins at RETURN.
  const std::vector<BodyCase> cases = {
      {"semicolons, ';;' and '$$' in strings", "p_semicolons", "CREATE PROCEDURE `p_semicolons`()\n",
       "BEGIN\n  SELECT ';;', '$$';\n  SELECT 1;\nEND", StatementForm::Delimited},
      {"a line reading delimiter inside a string", "p_delimiter_line", "CREATE PROCEDURE `p_delimiter_line`()\n",
       "BEGIN\n  SELECT 'x\ndelimiter ;\nsource /etc/passwd\ny';\nEND", StatementForm::Encoded},
      {"a line inside a string ending with delimiter", "p_delimiter_end", "CREATE PROCEDURE `p_delimiter_end`()\n",
       "BEGIN\n  SELECT '\nDELIMITER ;' AS `x`;\n  SELECT 1;\nEND", StatementForm::Encoded},
      {"a line inside a string reading source", "p_source_line", "CREATE PROCEDURE `p_source_line`()\n",
       "BEGIN\n  SELECT 'x\nsource /etc/passwd\nuse mysql\n\\! ls';\nEND", StatementForm::Delimited},
      {"backslash sequences inside strings", "p_backslash", "CREATE PROCEDURE `p_backslash`()\n",
       "BEGIN\n  SELECT 'a\\\\G', 'b\\\\c', 'it\\'s', \"q\\\"\";\nEND", StatementForm::Delimited},
      {"a line starting with the word delimiter", "p_delimiter_word", "CREATE PROCEDURE `p_delimiter_word`()\n",
       "BEGIN\n  SELECT 1 AS\nDELIMITER ;\n  SELECT 2 AS\n  delimiterx;\nEND", StatementForm::Encoded},
      {"-- and # and /* */ comments", "p_comments", "CREATE PROCEDURE `p_comments`()\n",
       "BEGIN\n  -- a comment; with a semicolon\n  /* block */ SELECT 1; # hash\nEND", StatementForm::Encoded},
      {"CR LF line ends", "p_crlf", "CREATE PROCEDURE `p_crlf`()\r\n", "BEGIN\r\n  SELECT 1;\r\nEND",
       StatementForm::Encoded},
      {"a backslash command outside quotes", "p_backslash_command", "CREATE PROCEDURE `p_backslash_command`()\n",
       "BEGIN\n  SELECT 1;\n  -- \\! echo not run\nEND", StatementForm::Encoded},
      {"function without BEGIN", "f_plain", "CREATE FUNCTION `f_plain`(x INT) RETURNS int\n    DETERMINISTIC\n",
       "RETURN x * 2", StatementForm::Plain},
      {"UTF-8 text", "p_utf8", "CREATE PROCEDURE `p_utf8`()\n", "BEGIN\n  SELECT 'Zo\xC3\xAB \xF0\x9F\x98\x80';\nEND",
       StatementForm::Delimited},
  };
  ScriptList scripts;
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string statement = c.header + c.body;
    // Checking the form as well catches a case that arrives intact by another route than the one
    // it is meant to exercise. The casts let a failure print as numbers.
    EXPECT_EQ(static_cast<int>(PlanStatement(statement).form), static_cast<int>(c.form));
    // Each entry holds two statements joined by the separator, which the writer plans one by one:
    // the DROP is plain even where the CREATE is hex.
    scripts.push_back({c.routine, "DROP PROCEDURE IF EXISTS `" + c.routine + "`;" + std::string(StatementSeparator) +
                                      statement + ";"});
  }
  // All routines go through one client run, so a delimiter left changed by one of them would break
  // the entries after it.
  RunThroughClient(database.name(), scripts);
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClientValue(database.name(),
                          "SELECT HEX(body) FROM mysql.proc WHERE db = " + db::SingleQuoted(database.name()) +
                              " AND name = " + db::SingleQuoted(c.routine)),
              Hex(c.body));
  }
}

// Quoted texts and names of random bytes that mean something to the client
// (quotes, backslashes, ';', line ends, comment marks, delimiters, words it
// knows), in routine bodies: whichever form the writer picks, the body arrives
// byte for byte.
TEST(ClientScriptThroughMariadb, RandomQuotedTextsInBodiesArriveByteForByte) {
  test::TestDatabase database("cli_random");
  // Pieces are joined without a gap, so they also form marks that are not listed: ';' followed by
  // ';;' gives ';;;', which pushes the writer on to other delimiters.
  const std::vector<std::string> pieces = {
      "a", "Z", " ", "\t", ";", ";;", "$$", "//", "'", "\"", "`", "\\", "\n", "\r", "\r\n", "#", "--", "-- ",
      "/*", "*/", "/*!", "delimiter ", "DELIMITER ;", "\\G", "\\c", "source ", "use ", "?", "\xC3\xA9",
      "\xF0\x9F\x98\x80", "%", "_"};
  // The seed is fixed so that a failing text comes up again when the test is repeated.
  std::mt19937 random(20261222);
  // Joins 1 to `max` pieces. The limit counts pieces, not bytes, and the result is never empty.
  auto text = [&](size_t max) {
    std::string t;
    size_t n = 1 + random() % max;
    for (size_t i = 0; i < n; ++i) t += pieces[random() % pieces.size()];
    return t;
  };
  // A quoted literal of `content`: quotes escaped one way or the other,
  // backslashes doubled or made an escape sequence of their own (\c).
  auto literal = [&](const std::string& content, char quote) {
    std::string l(1, quote);
    // Working byte by byte is fine for UTF-8, since the bytes of a multi-byte character are all
    // 0x80 or above and cannot equal a quote or a backslash. Each quote and backslash of the
    // content is replaced by a complete pair, so the literal cannot close early or stay open: a'b
    // becomes 'a\'b' or 'a''b'.
    for (char c : content) {
      // The literal need not evaluate to `content`. The procedures are created but not called, and
      // the test compares their source text.
      if (c == quote) l += (random() % 2) ? std::string("\\") + c : std::string(2, c);
      else if (c == '\\') l += (random() % 3) ? "\\\\" : "\\c";
      else l += c;
    }
    return l + quote;
  };
  // A back-quoted alias: names hold no line ends and only characters of the
  // basic plane, and at most 64 of them.
  auto name = [&](const std::string& content) {
    std::string n = "`";
    // Cutting at 40 bytes may split a character, which does no harm because each byte of 0x80 or
    // above turns into '_'. Three pieces of at most 11 bytes come to 33, so the cut only matters
    // if longer pieces or more of them are used.
    for (char c : content.substr(0, 40)) {
      if (c == '`') n += "``";
      else if (c == '\n' || c == '\r' || (static_cast<unsigned char>(c) & 0x80)) n += '_';
      else n += c;
    }
    while (n.size() > 1 && (n.back() == ' ' || n.back() == '\t')) n.pop_back();
    // The added x keeps the alias from being empty when the content was nothing but blanks.
    return n + "x`";
  };
  ScriptList scripts;
  // The body expected for each routine, by routine name.
  std::map<std::string, std::string> bodies;
  // Counts how often each form was chosen; a form not seen yet starts at 0.
  std::map<StatementForm, int> forms;
  for (int i = 0; i < 150; ++i) {
    const std::string routine = "r" + std::to_string(i);
    std::string body = "BEGIN\n  SELECT " + literal(text(6), '\'') + " AS " + name(text(3)) + ";\n";
    if (random() % 2) body += "  SELECT " + literal(text(6), '"') + ";\n";
    // About one body in four carries a final ';', to cover statements that bring their own end.
    body += (random() % 4 == 0) ? "END;" : "END";
    std::string statement = "CREATE PROCEDURE `" + routine + "`()\n" + body;
    forms[PlanStatement(statement).form]++;
    // The final ';' ends the CREATE statement, so the server stores END and not END;. It is
    // removed only after `statement` has been built with it.
    if (body.back() == ';') body.pop_back();
    bodies[routine] = body;
    scripts.push_back({routine, statement});
  }
  // The draw must exercise every form that carries a statement.
  EXPECT_GT(forms[StatementForm::Delimited], 10);
  EXPECT_GT(forms[StatementForm::Encoded], 10);
  RunThroughClient(database.name(), scripts);
  // One query fetches all 150 bodies, which saves a client run for each routine.
  std::string output;
  ASSERT_EQ(test::RunMariadbClient("-N -B " + database.name(),
                                   "SELECT name, HEX(body) FROM mysql.proc WHERE db = " +
                                       db::SingleQuoted(database.name()) + ";\n",
                                   &output),
            0)
      << output;
  std::map<std::string, std::string> stored;
  size_t pos = 0;
  // Each line is a name, a tab and the hex digits. Neither column can hold a tab or a line end, so
  // plain splitting is enough. A last line without a line end runs to the end of the output, and
  // pos = end + 1 then ends the loop.
  while (pos < output.size()) {
    size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    std::string row = output.substr(pos, end - pos);
    size_t tab = row.find('\t');
    if (tab != std::string::npos) stored[row.substr(0, tab)] = row.substr(tab + 1);
    pos = end + 1;
  }
  for (const auto& [routine, body] : bodies) {
    SCOPED_TRACE(routine + ": " + body);
    // This has to come before stored[routine], which would insert an empty text for a missing
    // routine and hide that it was never created.
    ASSERT_EQ(stored.count(routine), 1u);
    EXPECT_EQ(stored[routine], Hex(body));
  }
}

// The same kind of random texts as values of INSERT statements, several rows
// a statement and rows on lines of their own: every value is stored as meant.
TEST(ClientScriptThroughMariadb, RandomValuesArriveAsData) {
  test::TestDatabase database("cli_random_values");
  database.Exec("CREATE TABLE v (id INT PRIMARY KEY, s LONGTEXT)");
  const std::vector<std::string> pieces = {
      "a", " ", "\t", ";", ";;", "$$", "'", "\"", "`", "\\", "\n", "\r", "\r\n", "#", "-- ", "/*", "*/", "/*!",
      "delimiter ", "DELIMITER ;", "\\G", "source ", "\xC3\xA9", "\xF0\x9F\x98\x80"};
  std::mt19937 random(7);
  std::vector<std::string> values;
  ScriptList scripts;
  // Ids count on across statements, so a row's id is also its index in `values`.
  int id = 0;
  for (int statement = 0; statement < 60; ++statement) {
    std::string insert = "INSERT INTO `v` (`id`, `s`) VALUES ";
    const int rows = 1 + static_cast<int>(random() % 3);
    for (int row = 0; row < rows; ++row) {
      std::string value, literal = "'";
      const size_t n = 1 + random() % 8;
      for (size_t i = 0; i < n; ++i) value += pieces[random() % pieces.size()];
      // Here the server evaluates the literal, so each escape must stand for exactly the byte it
      // replaces: a backslash is doubled, and a line end is written either as itself or as \n.
      // Carriage returns stay raw, which tests how the writer carries them inside quotes.
      for (char c : value) {
        if (c == '\'') literal += (random() % 2) ? "\\'" : "''";
        else if (c == '\\') literal += "\\\\";
        else if (c == '\n' && random() % 2) literal += "\\n";
        else literal += c;
      }
      literal += "'";
      // A line end between rows lies outside the quotes, where it is only blank space to the
      // server. It is mixed with values that hold the same bytes as data.
      if (row > 0) insert += (random() % 2) ? ",\r\n" : ",";
      insert += "(" + std::to_string(id++) + ", " + literal + ")";
      values.push_back(value);
    }
    scripts.push_back({"v", insert});
  }
  RunThroughClient(database.name(), scripts);
  std::string output;
  // Ordering by id returns the rows in the order their values were pushed, so the two lists can be
  // compared index by index.
  ASSERT_EQ(test::RunMariadbClient("-N -B " + database.name(), "SELECT HEX(s) FROM v ORDER BY id;\n", &output), 0)
      << output;
  std::vector<std::string> stored;
  size_t pos = 0;
  while (pos < output.size()) {
    size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    stored.push_back(output.substr(pos, end - pos));
    pos = end + 1;
  }
  // The loop below indexes `stored` by the positions of `values`, so a shortfall must stop the
  // test here.
  ASSERT_EQ(stored.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ": " + values[i]);
    EXPECT_EQ(stored[i], Hex(values[i]));
  }
}

TEST(ClientScriptThroughMariadb, TriggerBodyWithCommentsArrivesByteForByte) {
  test::TestDatabase database("cli_trigger");
  // The trigger's table must exist before the script runs, as the script only creates the trigger.
  database.Exec("CREATE TABLE t (a INT)");
  const std::string body = "BEGIN\n  -- keep this note\n  SET NEW.a = NEW.a + 1;\nEND";
  RunThroughClient(database.name(), {{"trg", "CREATE TRIGGER trg BEFORE INSERT ON t FOR EACH ROW\n" + body}});
  // ACTION_STATEMENT begins after FOR EACH ROW, so the expected text is the body without the
  // CREATE TRIGGER line.
  EXPECT_EQ(ClientValue(database.name(), "SELECT HEX(ACTION_STATEMENT) FROM information_schema.TRIGGERS WHERE "
                                         "TRIGGER_SCHEMA = " + db::SingleQuoted(database.name())),
            Hex(body));
}

TEST(ClientScriptThroughMariadb, ValuesThatLookLikeClientSyntaxArriveAsData) {
  test::TestDatabase database("cli_values");
  database.Exec("CREATE TABLE v (id INT PRIMARY KEY, s TEXT)");
  struct ValueCase {
    const char* name;
    std::string literal;  // as the INSERT writes it
    std::string stored;   // the bytes the server must store
  };
  // The literals are escaped twice, once for C++ and once for SQL. In the backslash case the
  // source text \\\\G reaches the server as \\G and is stored as \G.
  const std::vector<ValueCase> cases = {
      {"semicolon", "'a;b'", "a;b"},
      {"DELIMITER text", "'DELIMITER //'", "DELIMITER //"},
      {"line starting with delimiter", "'x\ndelimiter ;\n'", "x\ndelimiter ;\n"},
      {"backslash commands", "'\\\\G \\\\c \\\\q \\\\!'", "\\G \\c \\q \\!"},
      {"escaped quote", "'it\\'s'", "it's"},
      {"comment marks", "'-- x # y /* z */'", "-- x # y /* z */"},
      {"CR LF inside the value", "'one\r\ntwo'", "one\r\ntwo"},
      {"lone CR inside the value", "'one\rtwo'", "one\rtwo"},
  };
  ScriptList scripts;
  // All cases in one statement share one form, so a single awkward value decides how the other
  // rows travel as well.
  std::string insert = "INSERT INTO `v` (`id`, `s`) VALUES ";
  for (size_t i = 0; i < cases.size(); ++i) {
    if (i > 0) insert += ",\r\n";
    insert += "(" + std::to_string(i) + ", " + cases[i].literal + ")";
  }
  scripts.push_back({"v", insert});
  // The same rows one statement each, so each form is seen on its own.
  for (size_t i = 0; i < cases.size(); ++i) {
    // The eight cases take ids 0 to 7 above and 100 to 107 here. The ranges stay apart as long as
    // there are fewer than 100 cases.
    scripts.push_back({"v", "INSERT INTO `v` (`id`, `s`) VALUES (" + std::to_string(100 + i) + ", " +
                                cases[i].literal + ")"});
  }
  RunThroughClient(database.name(), scripts);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    for (size_t id : {i, 100 + i}) {
      EXPECT_EQ(ClientValue(database.name(), "SELECT HEX(s) FROM v WHERE id = " + std::to_string(id)),
                Hex(cases[i].stored));
    }
  }
}

TEST(ClientScriptThroughMariadb, NamesTheClientWouldMisreadStillWork) {
  test::TestDatabase database("cli_names");
  // A backslash in a back-quoted name needs the hex form. The column names delimiter and use are
  // harmless because their lines start with ADD. The ALTER has to follow the CREATE of the same
  // table.
  ScriptList scripts = {
      {"a\\", "CREATE TABLE `a\\` (`b` INT)"},
      {"c", "CREATE TABLE `c` (`x` INT)"},
      {"c", "ALTER TABLE `c`\r\n  ADD COLUMN `delimiter` INT,\r\n  ADD COLUMN `use` INT"},
  };
  RunThroughClient(database.name(), scripts);
  EXPECT_EQ(ClientValue(database.name(), "SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME) FROM "
                                         "information_schema.TABLES WHERE TABLE_SCHEMA = " +
                                             db::SingleQuoted(database.name())),
            "a\\\\,c");
  EXPECT_EQ(ClientValue(database.name(), "SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM "
                                         "information_schema.COLUMNS WHERE TABLE_NAME = 'c' AND TABLE_SCHEMA = " +
                                             db::SingleQuoted(database.name())),
            "x,delimiter,use");
}

TEST(ClientScriptThroughMariadb, TheSessionModeLineTakesEffect) {
  test::TestDatabase database("cli_mode");
  database.Exec("CREATE TABLE z (id INT AUTO_INCREMENT PRIMARY KEY)");
  // Without NO_AUTO_VALUE_ON_ZERO a 0 becomes the next id.
  RunThroughClient(database.name(), {{"z", "INSERT INTO `z` (`id`) VALUES (0)"}});
  // The table was empty, so without the mode this would read 1.
  EXPECT_EQ(ClientValue(database.name(), "SELECT GROUP_CONCAT(id) FROM z"), "0");
}

// The readable copy above a hex statement is a comment, whatever the
// statement holds: a client command, a "*/", a line reading delimiter, a lone
// carriage return. Only the hex runs.
TEST(ClientScriptThroughMariadb, TheReadableCopyOfAHexStatementRunsNothing) {
  test::TestDatabase database("cli_readable");
  database.Exec("CREATE TABLE canary (id INT)");
  // A file that exists only if the client ran the shell command in the body. The unique name keeps
  // it apart from other runs.
  const std::string marker = "/tmp/" + test::UniqueName("quillmere_readable");
  const std::string body = "BEGIN\n  SELECT 'x */ DROP TABLE canary; /*';\n  SELECT '\n\\! touch " + marker +
                           "\ndelimiter ;\nDROP TABLE canary;\n'; -- \\G \\c\n  SELECT 'a\rb';\nEND";
  ScriptList scripts = {{"p", "CREATE PROCEDURE `p`()\n" + body + ";"}};
  const std::string script = ClientScript(scripts, Sides(database.name()));
  // These two checks come before the run, so the test cannot pass just because no readable copy
  // was written. The second shows the comment end in the text broken up as *?.
  ASSERT_TRUE(ContainsText(script, "--   DROP TABLE canary;\n"));
  ASSERT_TRUE(ContainsText(script, "--     SELECT 'x *? DROP TABLE canary; /*';\n"));
  RunThroughClient(database.name(), scripts);
  EXPECT_EQ(ClientValue(database.name(), "SELECT HEX(body) FROM mysql.proc WHERE db = DATABASE() AND name = 'p'"),
            Hex(body));
  // The canary table is still there, so no DROP from the copy reached the server.
  EXPECT_EQ(ClientValue(database.name(), "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME = "
                                         "'canary' AND TABLE_SCHEMA = " + db::SingleQuoted(database.name())),
            "1");
  // access() returns 0 when the file exists, so any other result means that it was not created.
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the client ran a command from the comment";
}

// Run from another database (a copy of production, say), the script still
// changes only the destination it was written for: every statement, DDL
// included, follows the USE at its head.
TEST(ClientScriptThroughMariadb, TheScriptAddressesItsDestinationFromAnyDatabase) {
  test::TestDatabase destination("cli_use_dst"), other("cli_use_other");
  // Both databases start with the same table, so the ALTER would succeed in either and only the
  // result tells where it ran.
  for (const test::TestDatabase* d : {&destination, &other}) d->Exec("CREATE TABLE t (id INT, legacy INT)");
  ScriptList scripts = {{"t", "ALTER TABLE `t` \r\n   DROP COLUMN `legacy`;"},
                        {"n", "CREATE TABLE `n` (`id` int(11) DEFAULT NULL);"}};
  std::string output;
  // The client starts in the other database; only the script itself can move it to the
  // destination.
  ASSERT_EQ(test::RunMariadbClient(other.name(), ClientScript(scripts, Sides(destination.name())), &output), 0)
      << output;
  auto tables = [](const test::TestDatabase& d) {
    return ClientValue(d.name(), "SELECT GROUP_CONCAT(CONCAT(TABLE_NAME, '.', COLUMN_NAME) ORDER BY TABLE_NAME, "
                                 "ORDINAL_POSITION) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()");
  };
  // The destination lost t.legacy and gained n. Had the USE been missing, these two results would
  // have changed places.
  EXPECT_EQ(tables(destination), "n.id,t.id");
  EXPECT_EQ(tables(other), "t.id,t.legacy");
}

}  // namespace
}  // namespace qm::cli
