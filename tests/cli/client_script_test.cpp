// How the script writer puts each statement in front of the mariadb client:
// plain, in a DELIMITER change, or as hex through PREPARE, and the lines
// around the statements.
#include "cli/client_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmere_version.h"
#include "support/text_helpers.h"

namespace qm::cli {
namespace {

using test::ContainsText;

// The writer's functions are called directly and their results compared as text, with no client or
// server involved. They build on one another: PlanStatement picks a form, ChooseDelimiter supplies
// the delimiter a body can bear, WriteStatement turns a plan into script lines, and ClientScript
// puts header and trailer around the statements. WriteClientScript hands the same text to a sink
// in pieces. Many expectations hold whole lines of the script, so a change of its wording or order
// shows up here.
struct PlanCase {
  const char* name;
  std::string statement;
  StatementForm form;
  std::string delimiter;  // for Plain and Delimited
  // The text the plan should carry, without the statement's own end where the form is plain or
  // delimited. It is not compared for an empty statement.
  std::string body;
};

// Lets a failed comparison print the name of a form instead of a number. The switch has no
// default, so a compiler can warn when a new form is not handled.
const char* FormName(StatementForm form) {
  switch (form) {
    case StatementForm::Plain: return "Plain";
    case StatementForm::Delimited: return "Delimited";
    case StatementForm::Encoded: return "Encoded";
    case StatementForm::Empty: return "Empty";
  }
  // Reached only for a value that is none of the enumerators.
  return "?";
}

TEST(PlanStatement, ChoosesTheFormTheClientPassesOnUnchanged) {
  // Built from parts because a std::string made from a single literal would stop at the NUL.
  const std::string WithNul = std::string("INSERT INTO `t` VALUES ('a") + '\0' + "b')";
  // A ';' outside quotes calls for another delimiter, and anything the client would alter or obey
  // calls for hex. Only one final ';' is taken as the statement's end: END;; keeps one in its
  // body, and since that body then ends in ';' the delimiter moves on from ';;' to '$$'. The word
  // delimiter matters only at the start of a line, in any letter case and even inside quotes.
  const std::vector<PlanCase> cases = {
      {"simple statement gets a ';'", "DROP TABLE IF EXISTS `t`", StatementForm::Plain, ";",
       "DROP TABLE IF EXISTS `t`"},
      {"a statement's own final ';' is its end", "DROP VIEW IF EXISTS `v`;", StatementForm::Plain, ";",
       "DROP VIEW IF EXISTS `v`"},
      {"trailing line end after the ';'", "DROP VIEW IF EXISTS `v`;\r\n", StatementForm::Plain, ";",
       "DROP VIEW IF EXISTS `v`"},
      {"';' inside a quoted value needs no DELIMITER", "INSERT INTO `t` VALUES ('a;b', \"c;d\")",
       StatementForm::Plain, ";", "INSERT INTO `t` VALUES ('a;b', \"c;d\")"},
      {"escaped quote inside a value", "INSERT INTO `t` VALUES ('it\\'s; fine')", StatementForm::Plain, ";",
       "INSERT INTO `t` VALUES ('it\\'s; fine')"},
      {"doubled quote inside a value", "INSERT INTO `t` VALUES ('it''s; fine')", StatementForm::Plain, ";",
       "INSERT INTO `t` VALUES ('it''s; fine')"},
      {"backslash sequence inside a value is data", "INSERT INTO `t` VALUES ('\\\\G \\\\c \\\\!')",
       StatementForm::Plain, ";", "INSERT INTO `t` VALUES ('\\\\G \\\\c \\\\!')"},
      {"comment marks inside a value are data", "CREATE ALGORITHM=UNDEFINED VIEW `v` AS select '-- x /* y */ # z' AS `c`",
       StatementForm::Plain, ";", "CREATE ALGORITHM=UNDEFINED VIEW `v` AS select '-- x /* y */ # z' AS `c`"},
      {"the word DELIMITER inside a statement", "ALTER TABLE `t` ADD COLUMN `delimiter` int",
       StatementForm::Plain, ";", "ALTER TABLE `t` ADD COLUMN `delimiter` int"},
      {"CR LF between the clauses of ALTER TABLE", "ALTER TABLE `t`\r\n  ADD COLUMN `b` int,\r\n  DROP COLUMN `c`",
       StatementForm::Plain, ";", "ALTER TABLE `t`\r\n  ADD COLUMN `b` int,\r\n  DROP COLUMN `c`"},
      {"version comment is code to the client", "CREATE TABLE `t` (`a` int) /*!50100 PARTITION BY HASH (`a`) */",
       StatementForm::Plain, ";", "CREATE TABLE `t` (`a` int) /*!50100 PARTITION BY HASH (`a`) */"},
      {"routine body holds ';'", "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT 1;\nEND", StatementForm::Delimited, ";;",
       "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT 1;\nEND"},
      {"routine body with its final ';'", "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT 1;\nEND;",
       StatementForm::Delimited, ";;", "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT 1;\nEND"},
      {"';;' in the body: the next delimiter", "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT ';;';\nEND",
       StatementForm::Delimited, "$$", "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT ';;';\nEND"},
      {"';;', '$$' and '//' in the body", "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT ';;$$//';\nEND",
       StatementForm::Delimited, ";;;", "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT ';;$$//';\nEND"},
      {"body ending in ';;' keeps its inner ';'", "CREATE PROCEDURE `p`() BEGIN SELECT 1; END;;",
       StatementForm::Delimited, "$$", "CREATE PROCEDURE `p`() BEGIN SELECT 1; END;"},
      {"a line starting with delimiter inside a quoted value",
       "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT 'a\ndelimiter ;';\nEND", StatementForm::Encoded, "",
       "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT 'a\ndelimiter ;';\nEND"},
      {"the word delimiter inside a line of a quoted value",
       "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT 'a\nthe delimiter ;';\nEND", StatementForm::Delimited, ";;",
       "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT 'a\nthe delimiter ;';\nEND"},
      {"a line starting with delimiter outside quotes", "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT 1 AS\nDelimiter;\nEND",
       StatementForm::Encoded, "", "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT 1 AS\nDelimiter;\nEND"},
      {"a column named delimiter at a line start", "CREATE TABLE t (a int,\n  delimiter int)", StatementForm::Encoded,
       "", "CREATE TABLE t (a int,\n  delimiter int)"},
      {"-- comment in a routine body", "CREATE PROCEDURE `p`()\nBEGIN\n  -- note\n  SELECT 1;\nEND",
       StatementForm::Encoded, "", "CREATE PROCEDURE `p`()\nBEGIN\n  -- note\n  SELECT 1;\nEND"},
      {"/* comment */ in a trigger body",
       "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW\nBEGIN\n  /* note */ SET NEW.a = 1;\nEND",
       StatementForm::Encoded, "",
       "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW\nBEGIN\n  /* note */ SET NEW.a = 1;\nEND"},
      {"# comment", "CREATE PROCEDURE `p`() SELECT 1 # note", StatementForm::Encoded, "",
       "CREATE PROCEDURE `p`() SELECT 1 # note"},
      {"CR LF in a routine body", "CREATE PROCEDURE `p`()\r\nBEGIN\r\n  SELECT 1;\r\nEND", StatementForm::Encoded,
       "", "CREATE PROCEDURE `p`()\r\nBEGIN\r\n  SELECT 1;\r\nEND"},
      {"CR LF inside a quoted value", "INSERT INTO `t` VALUES ('a\r\nb')", StatementForm::Encoded, "",
       "INSERT INTO `t` VALUES ('a\r\nb')"},
      {"backslash outside quotes", "CREATE PROCEDURE `p`() SELECT 1 \\G", StatementForm::Encoded, "",
       "CREATE PROCEDURE `p`() SELECT 1 \\G"},
      {"backslash inside a back-quoted name", "CREATE TABLE `a\\` (`b` int)", StatementForm::Encoded, "",
       "CREATE TABLE `a\\` (`b` int)"},
      {"first word is a client command", "use `other`", StatementForm::Encoded, "", "use `other`"},
      {"first word is a client command after blanks", "  SOURCE x", StatementForm::Encoded, "", "  SOURCE x"},
      {"NUL byte", WithNul, StatementForm::Encoded, "", WithNul},
      {"quoted value not closed", "INSERT INTO `t` VALUES ('a", StatementForm::Encoded, "",
       "INSERT INTO `t` VALUES ('a"},
      {"empty statement", "", StatementForm::Empty, "", ""},
      {"blank statement", "  \r\n", StatementForm::Empty, "", ""},
      {"';' alone", ";", StatementForm::Empty, "", ""},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    StatementPlan plan = PlanStatement(c.statement);
    EXPECT_STREQ(FormName(plan.form), FormName(c.form));
    // The other two forms use no delimiter, so nothing is expected of that field.
    if (c.form == StatementForm::Plain || c.form == StatementForm::Delimited) {
      EXPECT_EQ(plan.delimiter, c.delimiter);
    }
    if (c.form != StatementForm::Empty) {
      EXPECT_EQ(plan.body, c.body);
    }
    // The reason is printed in the comment above the hex, so a plan without one would leave that
    // sentence unfinished.
    if (c.form == StatementForm::Encoded) {
      EXPECT_NE(plan.reason, "");
    }
  }
}

TEST(ChooseDelimiter, NeverOneThatTheBodyHoldsOrThatRunsIntoItsEnd) {
  struct Case {
    const char* name;
    std::string body;
    std::string delimiter;
  };
  // Candidates are tried in the order ';;', '$$', '//', ';;;', ';;;;'. A body must neither hold
  // the delimiter nor end in its character: END; followed by ';;' would be cut one character early
  // and lose its own ';'. In the fourth case ';;' is in the body and the final '$' rules out '$$',
  // which leaves '//'.
  const std::vector<Case> cases = {
      {"plain body", "BEGIN SELECT 1; END", ";;"},
      {"body holds ;;", "SELECT ';;'; END", "$$"},
      {"body ends in ';'", "END;", "$$"},
      {"body ends in '$'", "SELECT ';;'; SELECT '$", "//"},
      {"body ends in '/'", "SELECT ';;$$'; SELECT 1/", ";;;"},
      {"body holds every short one", "';;' '$$' '//' ';;;'", ";;;;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseDelimiter(c.body), c.delimiter);
  }
}

TEST(WriteStatement, EachFormAsTheClientReadsIt) {
  // The statement's own ';' is dropped and ';;' follows END directly. The last line sets the
  // delimiter back, so the next statement can again end in ';'.
  StatementPlan delimited = PlanStatement("CREATE PROCEDURE `p`()\nBEGIN\n  SELECT 1;\nEND;");
  EXPECT_EQ(WriteStatement(delimited, "p"),
            "DELIMITER ;;\nCREATE PROCEDURE `p`()\nBEGIN\n  SELECT 1;\nEND;;\nDELIMITER ;\n");

  StatementPlan plain = PlanStatement("DROP TABLE `t`");
  EXPECT_EQ(WriteStatement(plain, "t"), "DROP TABLE `t`;\n");

  // The ';' stands on a line of its own, after the comment. It stays in the statement, as the
  // closing 0A3B of the hex shows.
  StatementPlan encoded = PlanStatement("SELECT 1 -- x\n;");
  // The entry's name goes into a comment line, so its line end is written as '?'; otherwise the
  // rest of the name would start a line that the client runs. The readable copy has the comment
  // mark on each of its lines for the same reason.
  EXPECT_EQ(WriteStatement(encoded, "a\nb"),
            "-- a?b: the statement as hex, since the client would change a -- comment; it reads:\n"
            "--   SELECT 1 -- x\n"
            "--   ;\n"
            "SET @quillmere_statement = X'53454C4543542031202D2D20780A3B';\n"
            "PREPARE quillmere_statement FROM @quillmere_statement;\n"
            "EXECUTE quillmere_statement;\n"
            "DEALLOCATE PREPARE quillmere_statement;\n");

  // An empty statement leaves only a comment, since sending the server an empty query would be an
  // error.
  StatementPlan empty = PlanStatement(";");
  EXPECT_EQ(WriteStatement(empty, "p"), "-- p: an empty statement, nothing to send\n");
}

// Fixed values, so the header can be compared letter by letter. The two databases have different
// names, so a mix-up of source and destination would show.
ScriptSides Sides() {
  ScriptSides sides;
  sides.source_server = "127.0.0.1:3306";
  sides.source_database = "shop_v2";
  sides.destination_server = "localhost via /run/mysqld/mysqld.sock";
  sides.destination_database = "shop_v1";
  sides.written_at = "2026-12-22 10:15:02 +0100";
  sides.program_version = QUILLMERE_VERSION;
  // NO_AUTO_VALUE_ON_ZERO stands last here on purpose: the script is expected to move it to the
  // front.
  sides.session_sql_mode = "STRICT_TRANS_TABLES,NO_AUTO_VALUE_ON_ZERO";
  return sides;
}

TEST(ClientScript, SessionModesFirstThenTheSidesThenTheClipboardScript) {
  // The second entry holds two statements that end up in different forms, the DROP plain and the
  // CREATE between DELIMITER lines.
  ScriptList scripts = {
      {"t", "CREATE TABLE `t` (\n  `a` int(11) NOT NULL\n) ENGINE=InnoDB;"},
      {"p", std::string("DROP PROCEDURE IF EXISTS `p`;") + std::string(StatementSeparator) +
                "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT 1;\nEND;"},
  };
  // The time zone and SQL mode are saved in user variables before they are changed, and put back
  // in reverse order at the end. The USE comes before the first statement that touches a table.
  // Foreign key checks are off in between, so tables can be created or dropped in any order. No
  // statement is hex here, so the trailer has no line that clears the statement variable.
  EXPECT_EQ(ClientScript(scripts, Sides()),
            "/*!40101 SET NAMES utf8mb4 */;\n"
            "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE, TIME_ZONE='+00:00' */;\n"
            "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO,STRICT_TRANS_TABLES' */;\n"
            "-- Quillmere " QUILLMERE_VERSION ": the script that makes the destination look like the source\n"
            "-- Source:      127.0.0.1:3306, database `shop_v2`\n"
            "-- Destination: localhost via /run/mysqld/mysqld.sock, database `shop_v1`\n"
            "-- Written:     2026-12-22 10:15:02 +0100\n"
            "-- Every statement below runs in the destination database `shop_v1` (the USE that follows)\n"
            "USE `shop_v1`;\n"
            "\n"
            "SET FOREIGN_KEY_CHECKS = FALSE;\n"
            "\n"
            "CREATE TABLE `t` (\n  `a` int(11) NOT NULL\n) ENGINE=InnoDB;\n"
            "DROP PROCEDURE IF EXISTS `p`;\n"
            "DELIMITER ;;\n"
            "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT 1;\nEND;;\n"
            "DELIMITER ;\n"
            "SET FOREIGN_KEY_CHECKS = TRUE;\n"
            "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
            "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n");
}

TEST(ScriptSqlMode, TheDestinationsModeWithoutModesThatChangeQuoting) {
  struct Case {
    const char* name;
    std::string session_mode;
    std::string expected;
  };
  // NO_AUTO_VALUE_ON_ZERO is put first and not repeated when the session has it already; the other
  // modes keep their order. ANSI_QUOTES, NO_BACKSLASH_ESCAPES and the combined modes ANSI and
  // ORACLE are left out, because the script's literals rely on the usual meaning of quotes and
  // backslashes. In the last case the list is split at the comma, and the second part is dropped
  // whole because it is not a plain mode name.
  const std::vector<Case> cases = {
      {"unknown: the usual strict mode", "",
       "NO_AUTO_VALUE_ON_ZERO,STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION"},
      {"the connection layer's mode, kept in order",
       "STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION,NO_AUTO_VALUE_ON_ZERO",
       "NO_AUTO_VALUE_ON_ZERO,STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,"
       "NO_ENGINE_SUBSTITUTION"},
      {"a server without modes", "NO_AUTO_VALUE_ON_ZERO", "NO_AUTO_VALUE_ON_ZERO"},
      {"quoting modes dropped", "ANSI_QUOTES,NO_BACKSLASH_ESCAPES,PIPES_AS_CONCAT,ANSI,ORACLE",
       "NO_AUTO_VALUE_ON_ZERO,PIPES_AS_CONCAT"},
      {"nothing but mode names inside the quotes", "STRICT_ALL_TABLES,X' */; DROP TABLE t; --",
       "NO_AUTO_VALUE_ON_ZERO,STRICT_ALL_TABLES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScriptSqlMode(c.session_mode), c.expected);
  }
}

TEST(ClientScript, ANameWithALineEndCannotEndTheHeaderComment) {
  ScriptSides sides = Sides();
  // The name holds two line ends, and each becomes one '?' in the header line expected below.
  sides.source_database = "x\nDROP DATABASE important;\n";
  const std::string script = ClientScript({}, sides);
  EXPECT_FALSE(ContainsText(script, "\nDROP DATABASE"));
  EXPECT_TRUE(ContainsText(script, "-- Source:      127.0.0.1:3306, database `x?DROP DATABASE important;?`\n"));
}

TEST(ClientScript, NoEntriesGiveTheHeaderAndTrailerOnly) {
  const std::string script = ClientScript({}, Sides());
  // The two lines follow each other with only the blank line between them, so an empty list leaves
  // no trace of a statement.
  EXPECT_TRUE(ContainsText(script, "SET FOREIGN_KEY_CHECKS = FALSE;\n\nSET FOREIGN_KEY_CHECKS = TRUE;\n"));
}

TEST(ClientScript, EncodedStatementsClearTheirVariableAtTheEnd) {
  // The comment in the body is what makes this statement hex, and so brings the variable into use.
  ScriptList scripts = {{"p", "CREATE PROCEDURE `p`()\nBEGIN\n  -- note\n  SELECT 1;\nEND"}};
  const std::string script = ClientScript(scripts, Sides());
  // A user variable lasts as long as the session, so it would otherwise go on holding the text of
  // the last hex statement.
  EXPECT_TRUE(ContainsText(script, "SET FOREIGN_KEY_CHECKS = TRUE;\nSET @quillmere_statement = NULL;\n"));
}

// Large entries reach the sink in pieces of about a mebibyte; a sink that fails
// (a full disk, a closed pipe) stops the writer there, even inside an entry.
TEST(WriteClientScript, HandsOutPiecesAndStopsAtTheFirstFailedOne) {
  // One entry of four 600 KB statements: a piece is handed out after the
  // second and after the fourth, then the rest at the end.
  const std::string statement = "INSERT INTO `t` VALUES('" + std::string(600000, 'x') + "');";
  // One statement of 600,000 bytes stays below a mebibyte (1,048,576) and two exceed it, so the
  // limit is passed after every second statement.
  std::string command = statement;
  for (int i = 0; i < 3; ++i) command += std::string(StatementSeparator) + statement;
  // The short second entry does not fill a piece of its own. It goes out with the trailer in the
  // third and last one.
  const ScriptList scripts = {{"t", command}, {"u", "DROP TABLE `u`;"}};
  struct Case {
    const char* name;
    int fail_at;  // the sink call that fails, counted from 1; 0: none
    // What WriteClientScript must return: true only if the sink accepted every piece.
    bool written;
    // How often the sink is called, counting the call that fails. A higher number would mean that
    // the writer went on after a failure.
    int calls;
  } cases[] = {
      {"a sink that never fails gets three pieces", 0, true, 3},
      {"failing inside the entry stops at once", 1, false, 1},
      {"failing at the second piece", 2, false, 2},
      {"failing at the last piece", 3, false, 3},
  };
  // The same script in one string, as the measure for what the sink receives.
  const std::string whole = ClientScript(scripts, Sides());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    int calls = 0;
    // Gathers every piece handed out, including the one the sink then refuses.
    std::string text;
    bool written = WriteClientScript(scripts, Sides(), [&](std::string_view piece) {
      ++calls;
      text += piece;
      // Calls count from 1, so a fail_at of 0 matches none of them and the sink accepts
      // everything.
      return calls != k.fail_at;
    });
    EXPECT_EQ(written, k.written);
    EXPECT_EQ(calls, k.calls);
    // What was handed out is the script's beginning.
    EXPECT_EQ(text, whole.substr(0, k.written ? std::string::npos : text.size()));
  }
}

}  // namespace
}  // namespace qm::cli

namespace qm::cli {
namespace {

TEST(PreparesStoredPrograms, MariadbFromTenSix) {
  // The parts of a version have to be compared as numbers: as text, 10.11 would sort before 10.6
  // and be taken for the older one. An empty version counts as unable to prepare, which leads to
  // the form that needs no PREPARE.
  struct Case {
    const char* version;
    bool expected;
  } cases[] = {
      {"10.11.19-MariaDB-0+deb12u1", true}, {"10.6.16-MariaDB", true}, {"11.4.2-MariaDB-log", true},
      {"10.5.23-MariaDB", false},           {"8.0.36", false},         {"5.7.44-log", false},
      {"", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.version);
    EXPECT_EQ(PreparesStoredPrograms(k.version), k.expected);
  }
}

// A server that cannot prepare stored-program definitions gets them as they
// are, in a DELIMITER change, with a note to run the client with --comments;
// other statements the client would change stay hex.
TEST(PlanStatement, StoredProgramsAsTheyAreWhereTheServerCannotPrepareThem) {
  struct Case {
    const char* name;
    std::string statement;
    // The form expected for the same statement when the server can prepare stored programs, and
    // when it cannot.
    StatementForm can_prepare, cannot_prepare;
  } cases[] = {
      {"procedure with a comment", "CREATE PROCEDURE `p`()\nBEGIN\n  -- note\n  SELECT 1;\nEND;",
       StatementForm::Encoded, StatementForm::Delimited},
      {"trigger with a comment", "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW\nBEGIN\n  # n\n  SET @a = 1;\nEND;",
       StatementForm::Encoded, StatementForm::Delimited},
      {"insert with a carriage return in a value", "INSERT INTO `t` VALUES('a\r\nb');", StatementForm::Encoded,
       StatementForm::Encoded},
      {"plain procedure", "CREATE PROCEDURE `p`()\nBEGIN\n  SELECT 1;\nEND;", StatementForm::Delimited,
       StatementForm::Delimited},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The second argument says whether the server can prepare stored programs. It changes the
    // result only for the procedure and the trigger with comments: the INSERT is no stored
    // program, so it can still go through PREPARE, and the plain procedure needs no hex in the
    // first place.
    EXPECT_EQ(static_cast<int>(PlanStatement(k.statement, true).form), static_cast<int>(k.can_prepare));
    EXPECT_EQ(static_cast<int>(PlanStatement(k.statement, false).form), static_cast<int>(k.cannot_prepare));
  }
  ScriptSides sides;
  sides.prepare_stored_programs = false;
  // The first case is used because its comment is what the client might strip, so the note about
  // the option has to appear.
  const std::string script = ClientScript({{"p", cases[0].statement}}, sides);
  EXPECT_TRUE(ContainsText(script, "--comments option"));
  EXPECT_TRUE(ContainsText(script, "DELIMITER ;;\nCREATE PROCEDURE `p`()\nBEGIN\n  -- note\n"));
}

}  // namespace
}  // namespace qm::cli

namespace qm::cli {
namespace {

// What a statement would destroy stands in a comment line right above it;
// a text that could end the comment cannot.
TEST(ClientScript, EachLossStandsAboveItsStatement) {
  // One entry with two statements, so each loss has to find its own statement and not just the top
  // of the entry.
  ScriptItem item{"orders", std::string("ALTER TABLE `orders` \r\n   DROP COLUMN `legacy_ref`;") +
                                std::string(StatementSeparator) + "DROP TABLE IF EXISTS `old`;"};
  // The first number is the statement's position within the entry, counted from 0: the ALTER has 0
  // and the DROP has 1. The second text holds a line end that would put DROP DATABASE on a line of
  // its own.
  item.Losses = {{0, "loses 3 non-NULL values of `orders`.`legacy_ref`", 3, false, true},
                 {1, "destroys 2 rows of `old`\nDROP DATABASE x", 2, false, true}};
  const std::string script = ClientScript({item}, ScriptSides{});
  // The line end in the loss text is written as '?', which keeps it within one comment line. The
  // CR LF inside the ALTER becomes a bare line feed when the statement is written, although
  // PlanStatement leaves it in the plan's body.
  EXPECT_TRUE(ContainsText(script, "-- loses 3 non-NULL values of `orders`.`legacy_ref`\n"
                        "ALTER TABLE `orders` \n   DROP COLUMN `legacy_ref`;\n"
                        "-- destroys 2 rows of `old`?DROP DATABASE x\n"
                        "DROP TABLE IF EXISTS `old`;\n"));
  EXPECT_FALSE(ContainsText(script, "\r")) << "a carriage return in the script";
}

}  // namespace
}  // namespace qm::cli
