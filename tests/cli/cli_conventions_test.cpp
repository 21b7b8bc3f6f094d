// quillmere-cli as a DBA meets it: a my.cnf-style defaults file in place of
// connection strings, and the messages a person reads (an unknown command, a
// mistyped option, --help's width, comparing a database with itself).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "cli_process.h"
#include "shop_schema.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// A password that needs quoting in the file ('#') and braces in the
// connection string (';', '}').
const std::string kFilePassword = "Cnf;Pw}#9x";

// One file is run through four situations: it supplies both sides, it gives way to a connection
// string, its password is refused, and its content is rejected. The same path is rewritten between
// them, so the order of the steps matters.
TEST(CliDefaultsFile, DescribesBothSidesWithoutConnectionStrings) {
  TestDatabase source("cli_cnf_a"), destination("cli_cnf_b");
  CreateShopSource(source);
  CreateShopDestination(destination);
  ServerUser user("cli_cnf", kFilePassword, {source.name(), destination.name()});
  {
    // The block closes the administrator's connection as soon as the grant is made. MariaDB shows
    // the body of a routine to an account other than its definer only with read access to
    // mysql.proc, which rights on the two databases do not include.
    auto admin = Connect();
    ExecOrFail(admin.get(), "GRANT SELECT ON mysql.proc TO '" + user.name() + "'@'%'");
  }
  TempFolder folder;
  const std::string file = folder.path() + "/my.cnf";
  std::ostringstream cnf;
  // [client] holds what both sides share, and each shop group adds just its database. The
  // [mysqldump] group is a trap: reading its user would make the login fail. Spaces around "=",
  // the quoted password with its '#', and the comment after the last database name each have to be
  // parsed correctly for the run to connect.
  cnf << "# the client's file, as a DBA keeps it\n"
      << "[client]\nhost = 127.0.0.1\nport=" << Server().port << "\nuser=" << user.name()
      << "\npassword = \"" << kFilePassword << "\"\ndefault-character-set=utf8mb4\n"
      << "[mysqldump]\nuser=someone_else\n"
      << "[shop_v2]\ndatabase=" << source.name() << "\n"
      << "[shop_v1]\ndatabase=" << destination.name() << "  # the old one\n";
  WriteFile(file, cnf.str());

  CliResult result = RunCli({"compare", "--defaults-file", file, "--source-defaults-group", "shop_v2",
                             "--destination-defaults-group", "shop_v1", "--data", "customers:id"});
  // Code 1 shows that both logins worked and that the two groups led to different databases; the
  // same database on both sides would give 0.
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(
      ContainsText(result.out, "-- Source:      127.0.0.1:" + Server().port + ", database `" + source.name() + "`"));
  EXPECT_TRUE(ContainsText(result.out, "CREATE TABLE `orders`"));
  // The password must not reach the script, which may be stored or passed on, even though the
  // header describes the connection.
  EXPECT_FALSE(ContainsText(result.out, kFilePassword));

  // CONN wins over the file: the same file, but the destination's CONN names
  // the source's database, so the comparison finds nothing.
  CliResult conn_first = RunCli({"compare", "--defaults-file", file, "--source-defaults-group", "shop_v2",
                                 "--destination", "DATABASE=" + source.name(), "--quiet"});
  // The destination's string contains DATABASE and nothing else, so host, port, user and password
  // still come from [client]. The string overrides single settings and does not replace the file
  // as a whole.
  EXPECT_EQ(conn_first.exit_code, 0) << conn_first.err;

  // A password the server refuses, from the file: named as the file's, and
  // masked.
  WriteFile(file, "[client]\nhost=127.0.0.1\nport=" + Server().port + "\nuser=" + user.name() +
                      "\npassword=Wrong#Pw\n");
  // Neither side is described on the command line, so both fall back to [client]. The source is
  // named in the error, which shows that its failure is the one reported.
  CliResult refused = RunCli({"compare", "--defaults-file", file});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_TRUE(ContainsText(refused.err, "Connecting to the source failed"));
  EXPECT_TRUE(ContainsText(refused.err, "Access denied"));
  EXPECT_TRUE(ContainsText(refused.err, "PWD=***"));
  // The search is for the part before '#', so it catches a leak whether the unquoted value was
  // taken whole or cut at the '#'.
  EXPECT_FALSE(ContainsText(refused.err, "Wrong"));

  // A file that cannot be read, or is refused: the file and line named.
  WriteFile(file, "[client]\n!include /etc/mysql/secrets.cnf\n");
  CliResult included = RunCli({"compare", "--defaults-file", file});
  EXPECT_EQ(included.exit_code, 2);
  EXPECT_EQ(included.err, "quillmere-cli: " + file +
                              " line 2: '!include' is not read by quillmere-cli: put the settings it needs into "
                              "this file\n");
  // The path lies in the fresh temporary folder and was not created, so the file is certain to be
  // missing.
  CliResult missing = RunCli({"compare", "--defaults-file", folder.path() + "/none.cnf"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_TRUE(ContainsText(missing.err, "Cannot read the defaults file " + folder.path() + "/none.cnf"));
}

// These are errors of the command line itself. The names x and y are no usable connections, and
// the expected messages do not mention connecting, so the arguments are rejected before that.
TEST(CliMessages, UnknownCommandAndMistypedOptions) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  // A suggestion appears only when a known word is close: comapre leads to compare, while
  // frobnicate gets the plain list or no hint. For --src=DSN=x;PWD=Secret-1 the name ends at the
  // first '=', so the message repeats --src and leaves out the value. The value 0 for
  // --sync-sessions sits just below the permitted range of 1 to 64.
  const std::vector<Case> cases = {
      {"unknown command",
       {"frobnicate"},
       "quillmere-cli: unknown command 'frobnicate'; the command is compare\nRun with --help for more "
       "information.\n"},
      {"a command one letter off",
       {"comapre", "--source", "x"},
       "quillmere-cli: unknown command 'comapre'; did you mean 'compare'?\nRun with --help for more "
       "information.\n"},
      {"an abbreviated option, its value (a password) not repeated",
       {"compare", "--src=DSN=x;PWD=Secret-1", "--destination", "y"},
       "quillmere-cli: unknown option '--src'; did you mean '--source'?\nRun with --help for more information.\n"},
      {"two letters swapped",
       {"compare", "--source", "x", "--destiantion", "y"},
       "quillmere-cli: unknown option '--destiantion'; did you mean '--destination'?\nRun with --help for more "
       "information.\n"},
      {"nothing close",
       {"compare", "--source", "x", "--destination", "y", "--frobnicate"},
       "quillmere-cli: unknown option '--frobnicate'\nRun with --help for more information.\n"},
      {"a word an option does not take, named with the words it takes",
       {"compare", "--source", "x", "--destination", "y", "--on-error", "maybe"},
       "quillmere-cli: --on-error: 'maybe' is none of stop, continue\nRun with --help for more information.\n"},
      {"a row mode that is none",
       {"compare", "--source", "x", "--destination", "y", "--rows", "all"},
       "quillmere-cli: --rows: 'all' is none of missing, sync\nRun with --help for more information.\n"},
      {"no sessions for the sync mode",
       {"compare", "--source", "x", "--destination", "y", "--sync-sessions", "0"},
       "quillmere-cli: --sync-sessions: N is a number of sessions from 1 to 64\nRun with --help for more "
       "information.\n"},
      {"a format that is none",
       {"compare", "--source", "x", "--destination", "y", "--format", "xml"},
       "quillmere-cli: --format: 'xml' is none of sql, json, diff\nRun with --help for more information.\n"},
      {"a count of rows that is no whole number",
       {"compare", "--source", "x", "--destination", "y", "--safe-below-rows", "-3"},
       "quillmere-cli: --safe-below-rows: '-3' is no whole number of rows\nRun with --help for more "
       "information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliResult result = RunCli(c.args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    // The text is compared whole, so the message, its suggestion and the closing hint are fixed to
    // the character, and a value that leaked in would be noticed.
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(CliMessages, HelpFitsEightyColumnsAndNamesTheNewOptions) {
  // Both the general help and that of the command are measured. The first list names its type
  // because the loop's element type is deduced from it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"compare", "--help"}}) {
    SCOPED_TRACE(args.front());
    CliResult help = RunCli(args);
    EXPECT_EQ(help.exit_code, 0);
    std::istringstream lines(help.out);
    int count = 0;
    // getline removes the newline, so it does not count towards the width. The counter goes up
    // once for each line read.
    for (std::string line; std::getline(lines, line); ++count) {
      // The width is measured with the program's own CharacterCount and not with size(), which
      // would count a character of several bytes more than once.
      EXPECT_LE(cli::CharacterCount(line), 80u) << line;
    }
    // With empty or very short output the loop above would check little or nothing and still pass,
    // so a minimum number of lines is required.
    EXPECT_GT(count, 20);
  }
  CliResult help = RunCli({"compare", "--help"});
  for (const char* part : {"--ask-pass", "--defaults-file", "--defaults-group", "--source-defaults-group",
                           "--destination-defaults-group", "--ssl-ca", "--ssl-cert", "--ssl-key",
                           "--ssl-verify-server-cert"}) {
    EXPECT_TRUE(ContainsText(help.out, part)) << part;
  }
}

// A failing statement of the data comparison, far longer than a line: the
// server's reason first, the statement after, cut at 200 characters.
TEST(CliMessages, AFailedStatementComesAfterItsReasonCut) {
  TestDatabase source("cli_long_a"), destination("cli_long_b");
  // A key of four columns with long names; on the destination the last one
  // is a view's column whose value the server cannot compute.
  std::string columns, key;
  // Each turn adds one name of 60 equal letters: first sixty a's, then b's, then c's. columns
  // collects them for the table definitions and key for the --data option, both ending in a
  // separator that the fourth column completes.
  for (char c = 'a'; c <= 'c'; ++c) {
    columns += std::string(60, c) + " INT, ";
    key += std::string(60, c) + ",";
  }
  // The key is now 4 * 60 letters and 3 commas, 243 characters. A SELECT that names these columns
  // is longer than 200 characters, so the cut must take place.
  key += std::string(60, 'd');
  // The table is created without a primary or unique key, which is why the run below needs
  // --allow-non-unique-key to get as far as reading rows.
  source.Exec("CREATE TABLE wide (" + columns + std::string(60, 'd') + " INT)");
  source.Exec("INSERT INTO wide VALUES (1, 1, 1, 1)");
  std::string view_columns;
  for (char c = 'a'; c <= 'c'; ++c) view_columns += std::string(60, c) + ", ";
  // columns ends in a comma, so x completes the list as the fourth column. The view below leaves x
  // out and puts the failing expression in that place.
  destination.Exec("CREATE TABLE base (" + columns + "x INT)");
  destination.Exec("INSERT INTO base VALUES (1, 1, 1, 1)");
  // The subquery yields two rows where one value is wanted. The server accepts the view when it is
  // created and raises the error when the column is read, so the failure falls in the data
  // comparison and not in the setup.
  destination.Exec("CREATE VIEW wide AS SELECT " + view_columns + "(SELECT 1 UNION SELECT 2) AS " +
                   std::string(60, 'd') + " FROM base");
  CliResult result = RunCli({"compare", "--quiet", "--source", ConnectionString(source.name()), "--destination",
                             ConnectionString(destination.name()), "--data", "wide:" + key,
                             "--allow-non-unique-key"});
  EXPECT_EQ(result.exit_code, 2);
  const std::string reason = "Subquery returns more than 1 row";
  // The statement is found by its opening bracket and the word SELECT, so the two positions can be
  // compared to prove that the reason comes first.
  const size_t at_reason = result.err.find(reason), at_statement = result.err.find(" (statement: SELECT ");
  ASSERT_NE(at_reason, std::string::npos) << result.err;
  ASSERT_NE(at_statement, std::string::npos) << result.err;
  EXPECT_LT(at_reason, at_statement) << result.err;
  EXPECT_TRUE(StartsWithText(result.err, "quillmere-cli: Reading the destination failed: "));
  // One line, ending in the statement's first 200 characters and "...)".
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  // The text " (statement: " has 13 characters, so the piece begins at SELECT. The final - 1
  // leaves out the newline at the end of the message.
  const std::string statement = result.err.substr(at_statement + 13, result.err.size() - at_statement - 13 - 1);
  // 200 characters of the statement and the 4 of "...)" make 204.
  EXPECT_EQ(cli::CharacterCount(statement), 200u + 4u) << statement;
  EXPECT_EQ(statement.substr(statement.size() - 4), "...)") << statement;
}

// The same database reached two ways (TCP and the socket): a warning, and
// the comparison still runs and finds nothing.
TEST(CliMessages, ComparingADatabaseWithItselfWarns) {
  // One database stands behind both connections, so recognising it cannot rest on comparing the
  // connection strings, which differ.
  TestDatabase database("cli_self");
  database.Exec("CREATE TABLE t (id INT PRIMARY KEY)");
  CliResult result = RunCli({"compare", "--source", ConnectionString(database.name()), "--destination",
                             SocketConnectionString(database.name()), "--data", "t:id"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The whole of stderr is compared, so the warning must be the sole output there. It does not
  // raise the exit code, which stays 0.
  EXPECT_EQ(result.err, "quillmere-cli: warning: the source and the destination are the same database, `" +
                            database.name() + "` on the same server; there is nothing to compare\n");
}

}  // namespace
}  // namespace qm::test
