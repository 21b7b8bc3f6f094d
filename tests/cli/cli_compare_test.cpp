// quillmere-cli compare, run as a program: its exit codes, its one error
// message, what it writes where, and --data.
#include <gtest/gtest.h>

#include <regex>

#include <string>
#include <vector>

#include "cli_process.h"
#include "shop_schema.h"
#include "quillmere_version.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// An error run: exit 2, nothing on stdout, one message on stderr.
void ExpectOneError(const CliResult& result, const std::vector<std::string>& parts) {
  // The exit code is checked first, with stderr streamed into the failure, so a run that ends with
  // 0 or 1 still shows what it printed.
  EXPECT_EQ(result.exit_code, 2) << result.err;
  EXPECT_EQ(result.out, "");
  // The next check needs this guard. On an empty stderr, size() - 1 wraps round to npos, which is
  // also what find returns, so the two would compare equal and a silent failure would pass. ASSERT
  // leaves this helper but not the test that called it, so a loop over cases goes on.
  ASSERT_FALSE(result.err.empty());
  // The first newline must also be the last character: for "abc\n" both sides are 3. A second line
  // would put the first newline earlier, and a message without a final newline gives npos.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "more than one line: " << result.err;
  for (const std::string& part : parts) EXPECT_TRUE(ContainsText(result.err, part));
}

// Exit code 0 stands for "no differences". The script is still written, with its frame but no
// statement inside.
TEST(CliCompare, IdenticalDatabasesExitZeroWithAnEmptyScript) {
  TestDatabase source("cli_same_a"), destination("cli_same_b");
  // Both sides get the same definition and no rows, so neither the schema comparison nor the data
  // comparison on t has anything to report.
  for (const TestDatabase* d : {&source, &destination}) d->Exec("CREATE TABLE t (id INT PRIMARY KEY, a TEXT)");
  CliResult result = RunCli({"compare", "--source", ConnectionString(source.name()), "--destination",
                             ConnectionString(destination.name()), "--data", "t:id"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The two SET statements must follow each other with one blank line between. A statement
  // generated by mistake would land between them and break this match, which a search for either
  // line alone would not notice.
  EXPECT_TRUE(ContainsText(result.out, "SET FOREIGN_KEY_CHECKS = FALSE;\n\nSET FOREIGN_KEY_CHECKS = TRUE;\n"));
}

// Exit code 1 means the comparison worked and found differences. It is kept apart from 2, the code
// of an error, so stderr must be empty here although the code is not zero.
TEST(CliCompare, DifferencesExitOneWithTheScriptOnStdoutOnly) {
  TestDatabase source("cli_diff_a"), destination("cli_diff_b");
  CreateShopSource(source);
  CreateShopDestination(destination);
  CliResult result = RunCli(ShopCompareArgs(source, destination));
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(result.err, "");
  // The script starts with the session modes, then names both sides.
  EXPECT_TRUE(StartsWithText(result.out, "/*!40101 SET NAMES utf8mb4 */;\n"));
  // The header names host, port and database, which lets a reader check the direction of the
  // script before running it. The spaces after "Source:" line the value up with that of
  // "Destination:" and are part of the expected text.
  EXPECT_TRUE(
      ContainsText(result.out, "-- Source:      127.0.0.1:" + Server().port + ", database `" + source.name() + "`"));
  EXPECT_TRUE(ContainsText(result.out,
                           "-- Destination: 127.0.0.1:" + Server().port + ", database `" + destination.name() + "`"));
  // No account of the connections in the script, only the DEFINER the
  // created objects keep (the account exists on the destination).
  static const std::regex definer("DEFINER=`[^`]*`@`[^`]*`");
  // At least one DEFINER has to be present. Without this check the next one could pass on a script
  // that had lost its definers altogether.
  EXPECT_TRUE(std::regex_search(result.out, definer)) << result.out;
  // The clauses are cut out before the search because a definer may itself be root, as in
  // DEFINER=`root`@`%`. What remains must not mention the account the tests connect with.
  EXPECT_FALSE(ContainsText(std::regex_replace(result.out, definer, ""), "root")) << "a user name in the script";
  EXPECT_TRUE(ContainsText(result.out, "CREATE TABLE `orders`"));
  // Bodies of triggers and routines hold semicolons of their own, so the client needs another
  // delimiter around them, or it would send a body in pieces.
  EXPECT_TRUE(ContainsText(result.out, "DELIMITER ;;\n"));
}

// The command line compares by the complete rules unless --rules classic is
// given; --alter-algorithm and --alter-lock end every ALTER TABLE.
TEST(CliCompare, RulesAndAlterMethodOptions) {
  // The table comment is the one difference between the two sides. Whether a run reports it
  // therefore depends on the rule set alone.
  TestDatabase source("cli_rules_a"), destination("cli_rules_b");
  source.Exec("CREATE TABLE t (id INT PRIMARY KEY) COMMENT='new'");
  destination.Exec("CREATE TABLE t (id INT PRIMARY KEY) COMMENT='old'");
  const std::vector<std::string> base = {"compare", "--source", ConnectionString(source.name()), "--destination",
                                         ConnectionString(destination.name())};
  // Each call copies base before adding its options, so the options of one run do not carry over
  // into the next.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args);
  };
  CliResult complete = with({});
  EXPECT_EQ(complete.exit_code, 1) << complete.err;
  // The space after `t` and the three-space indent belong to the generated text, so a change of
  // layout in the script fails here too.
  EXPECT_TRUE(ContainsText(complete.out, "ALTER TABLE `t` \n   COMMENT='new';"));

  // The classic rules do not count a differing table comment, so the same two databases now
  // compare as equal: exit code 0 and no ALTER TABLE.
  CliResult classic = with({"--rules", "classic"});
  EXPECT_EQ(classic.exit_code, 0) << classic.err;
  EXPECT_FALSE(ContainsText(classic.out, "ALTER TABLE"));

  // The algorithm is given in lower case and the lock in upper case. The script below has both in
  // upper case, so the letter case of the word given does not matter.
  CliResult method = with({"--alter-algorithm", "inplace", "--alter-lock", "NONE"});
  EXPECT_EQ(method.exit_code, 1) << method.err;
  // Both clauses come after the real change, joined to it by commas within the same statement,
  // with the semicolon moved to the very end.
  EXPECT_TRUE(ContainsText(method.out, "ALTER TABLE `t` \n   COMMENT='new',\n   ALGORITHM=INPLACE,\n   LOCK=NONE;"));

  // The first element spells out its type because the element type of the braced list is deduced
  // from it; the plain braces after it could not supply one.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--rules", "strict"}, {"--alter-algorithm", "FAST"}, {"--alter-lock", "ALL"}}) {
    CliResult refused = with(wrong);
    EXPECT_EQ(refused.exit_code, 2) << wrong[0];
    EXPECT_EQ(refused.out, "") << wrong[0];
    // wrong[0] is the option's name, so the message has to say which option was refused and not
    // just that a value was bad.
    EXPECT_TRUE(ContainsText(refused.err, wrong[0]));
  }
}

// Two runs share one output path: the first succeeds and creates the file, the second fails and
// must leave it alone.
TEST(CliCompare, WritesFileOnlyWhenTheComparisonSucceeds) {
  TestDatabase source("cli_file_a"), destination("cli_file_b");
  CreateShopSource(source);
  CreateShopDestination(destination);
  TempFolder folder;
  const std::string file = folder.path() + "/sync.sql";

  CliResult ok = RunCli({"compare", "--source", ConnectionString(source.name()), "--destination",
                         ConnectionString(destination.name()), "--output", file});
  // The code is still 1 with --output. Sending the script to a file changes where it goes, not
  // what the exit code says about differences.
  EXPECT_EQ(ok.exit_code, 1) << ok.err;
  EXPECT_EQ(ok.out, "");
  EXPECT_TRUE(ContainsText(ReadFile(file), "CREATE TABLE `orders`"));

  // A data comparison that fails on the destination (its table has no such
  // key column) leaves the earlier file as it was, and no temporary file.
  destination.Exec("CREATE TABLE keyless (a INT)");
  // The source side is valid for the key id, so the failure can come only from the destination,
  // whose table has the column a and nothing else.
  source.Exec("CREATE TABLE keyless (id INT PRIMARY KEY, a INT)");
  source.Exec("INSERT INTO keyless VALUES (1, 1)");
  // Replacing the script with a known text makes the later check exact: a truncated, rewritten or
  // partly written file would differ from it.
  WriteFile(file, "the earlier script");
  CliResult failed = RunCli({"compare", "--source", ConnectionString(source.name()), "--destination",
                             ConnectionString(destination.name()), "--data", "keyless:id", "--output", file});
  ExpectOneError(failed, {"destination", "keyless", "id"});
  EXPECT_EQ(ReadFile(file), "the earlier script");
  // The folder listing must hold the one name. A temporary file left behind by the failed run
  // would show up as a second entry.
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"sync.sql"});
}

// Each case breaks the connection at a different point and states the text that must appear. Where
// the message names a side, it must be the one that was broken.
TEST(CliCompare, ConnectionFailuresNameTheSideAndTheDriversMessage) {
  TestDatabase database("cli_conn");
  ServerUser user("cli_conn", "Right-Pass-9", {database.name()});
  // The ini file defines a single DSN, so in the unknown DSN case the source's name resolves and
  // the failure belongs to the destination.
  OdbcIniFile ini({{"qm_cli_known", database.name()}});
  const EnvironmentOverrides env = {{"ODBCINI", ini.path()}};
  // env is passed to the child process of that case alone, which is how one case can supply a
  // password and another an ODBCINI path without affecting the rest.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    EnvironmentOverrides env;
    std::vector<std::string> parts;
  };
  // The cases differ in how far a connection gets. With an unknown DSN or a dead port no server is
  // reached, with a wrong password the server refuses the login, and with an unknown database the
  // login works and the USE statement fails, which is why that message quotes USE.
  const std::vector<Case> cases = {
      {"wrong password in CONN",
       {"compare", "--source", UserConnectionString(user.name(), database.name()) + "PWD=Wrong-Pass-1;",
        "--destination", ConnectionString(database.name())},
       {},
       {"Connecting to the source failed", "Access denied for user", user.name(), "PWD=***"}},
      {"wrong password in the environment",
       {"compare", "--source", ConnectionString(database.name()), "--destination",
        UserConnectionString(user.name(), database.name())},
       {{"QUILLMERE_DESTINATION_PASSWORD", "Wrong-Pass-2"}},
       {"Connecting to the destination failed", "Access denied for user"}},
      {"unknown DSN",
       {"compare", "--source", "qm_cli_known", "--destination", "qm_cli_no_such_dsn"},
       env,
       {"Connecting to the destination failed", "Data source name not found", "DSN=qm_cli_no_such_dsn;"}},
      {"unknown database",
       {"compare", "--source", ConnectionString(database.name()), "--destination", ConnectionString(),
        "--destination-database", "qm_cli_no_such_database"},
       {},
       {"destination", "USE `qm_cli_no_such_database`", "Unknown database 'qm_cli_no_such_database'"}},
      {"no database at all",
       {"compare", "--source", ConnectionString(), "--destination", ConnectionString(database.name())},
       {},
       {"The source has no current database", "--source-database"}},
      {"nothing on the port",
       {"compare", "--source", "DRIVER={" + Server().driver + "};SERVER=127.0.0.1;PORT=1;UID=root;",
        "--destination", ConnectionString(database.name())},
       {},
       {"Connecting to the source failed", "Can't connect"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliResult result = RunCli(c.args, c.env);
    ExpectOneError(result, c.parts);
    // Both bad passwords begin with "Wrong-Pass", so one search covers the password inside a
    // connection string, shown as PWD=***, and the one taken from the environment.
    EXPECT_FALSE(ContainsText(result.err, "Wrong-Pass"));
  }
}

TEST(CliCompare, ADsnNameConnectsThroughOdbcIni) {
  TestDatabase source("cli_dsn_a"), destination("cli_dsn_b");
  source.Exec("CREATE TABLE t (id INT PRIMARY KEY)");
  // Each DSN leads to its own database. If both names resolved to the same one, the comparison
  // would find nothing and the exit code would be 0.
  OdbcIniFile ini({{"qm_cli_source", source.name()}, {"qm_cli_destination", destination.name()}});
  CliResult result =
      RunCli({"compare", "--source", "qm_cli_source", "--destination", "qm_cli_destination"}, {{"ODBCINI", ini.path()}});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  // With a DSN the header shows the name that was given, in place of the host and port it shows
  // for a full connection string.
  EXPECT_TRUE(ContainsText(result.out, "-- Source:      DSN qm_cli_source"));
  EXPECT_TRUE(ContainsText(result.out, "CREATE TABLE `t`"));
}

TEST(CliCompare, DataOptionsAreCheckedAsThePanelAddsThem) {
  TestDatabase source("cli_data_a"), destination("cli_data_b");
  // The tables exist with equal definitions on both sides and stay empty, so an error below comes
  // from the --data options and not from a difference.
  source.ExecAll({"CREATE TABLE t (id INT PRIMARY KEY, a INT)", "CREATE TABLE nokey (a INT)"});
  destination.ExecAll({"CREATE TABLE t (id INT PRIMARY KEY, a INT)", "CREATE TABLE nokey (a INT)"});
  const std::vector<std::string> base = {"compare", "--source", ConnectionString(source.name()), "--destination",
                                         ConnectionString(destination.name())};
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::vector<std::string> parts;
  };
  // The first two cases show that a table may be added once, whatever the key: t:a is refused
  // after t:id, and also after --all-primary-keys has brought in t. The others fail on the text of
  // the option or on a lookup, and the lookup is exact, so T does not find t.
  const std::vector<Case> cases = {
      {"the same table twice", {"--data", "t:id", "--data", "t:a"}, {"--data t:a: t is already added"}},
      {"a table the primary keys already brought", {"--all-primary-keys", "--data", "t:a"}, {"t is already added"}},
      {"unknown column", {"--data", "t:id,nope"}, {"--data t:id,nope", "table `t`", "no column `nope`"}},
      {"unknown table", {"--data", "nope:id"}, {"--data nope:id", "no base table `nope`"}},
      {"letter case counts", {"--data", "T:id"}, {"no base table `T`"}},
      {"no key column", {"--data", "t:"}, {"--data t:", "no key column"}},
      {"no table", {"--data", ":id"}, {"--data :id", "no table"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ExpectOneError(RunCli(args), c.parts);
  }
  // A table without a primary key can still be added by hand next to the
  // primary keys; as its key does not identify a row, only when that is
  // allowed.
  std::vector<std::string> args = base;
  // --all-primary-keys brings in t and passes over nokey, which has no primary key. Naming nokey
  // by hand is therefore not a second addition, and the run gets as far as the check of its key.
  args.insert(args.end(), {"--all-primary-keys", "--data", "nokey:a"});
  ExpectOneError(RunCli(args), {"nokey (a)", "neither the primary key nor a unique key", "--allow-non-unique-key"});
  // The same command line with one more option now succeeds, which shows that the missing
  // permission was the sole obstacle. The code is 0 because the tables are equal and empty.
  args.push_back("--allow-non-unique-key");
  CliResult result = RunCli(args);
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST(CliCompare, ProgressGoesToATerminalOnlyAndNeverToStdout) {
  TestDatabase source("cli_tty_a"), destination("cli_tty_b");
  // seq_1_to_20000 is a virtual table of MariaDB's Sequence engine, so the 20000 rows need no
  // loop. They are missing on the destination, and the summary below counts them as 1 entry with 1
  // insert.
  source.ExecAll({"CREATE TABLE t (id INT PRIMARY KEY, a VARCHAR(20))",
                  "INSERT INTO t SELECT seq, CONCAT('row ', seq) FROM seq_1_to_20000"});
  destination.Exec("CREATE TABLE t (id INT PRIMARY KEY, a VARCHAR(20))");
  const std::vector<std::string> args = {"compare", "--source", ConnectionString(source.name()), "--destination",
                                         ConnectionString(destination.name()), "--data", "t:id"};
  // The last argument runs the program with a terminal, the condition for the progress line. Its
  // carriage returns are looked for next, since the line is redrawn in place.
  CliResult shown = RunCli(args, {}, true);
  EXPECT_EQ(shown.exit_code, 1) << shown.err;
  EXPECT_TRUE(ContainsText(shown.err, "\r"));
  EXPECT_TRUE(ContainsText(shown.err, "Data `t` ["));
  EXPECT_TRUE(ContainsText(shown.err, "rows/s"));
  // The status line is cleared before the summary line, the last thing on
  // the terminal.
  const std::string summary_line = "quillmere-cli: 1 entry: rows 1 insert";
  // rfind takes the last occurrence, so that what follows it can be checked as the end of the
  // output.
  const size_t summary = shown.err.rfind(summary_line);
  ASSERT_NE(summary, std::string::npos) << shown.err;
  EXPECT_EQ(shown.err.substr(summary + summary_line.size()), "\r\n") << shown.err;  // the terminal's line end
  // Without this guard, summary - 4 could wrap below zero, and substr would then throw instead of
  // reporting a failed check.
  ASSERT_GE(summary, 4u);
  // These four characters are a carriage return and the escape sequence ESC [ K, which erases to
  // the end of the line. Without them the tail of a longer progress line would stay visible behind
  // the summary.
  EXPECT_EQ(shown.err.substr(summary - 4, 4), "\r\x1b[K") << shown.err;
  EXPECT_TRUE(StartsWithText(shown.out, "/*!40101 SET NAMES utf8mb4 */;\n"));

  std::vector<std::string> quiet_args = args;
  quiet_args.push_back("--quiet");
  CliResult quiet = RunCli(quiet_args, {}, true);
  EXPECT_EQ(quiet.exit_code, 1) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  // Only the lengths are compared: progress text that leaked into stdout of the first run would
  // make it longer than the quiet one.
  EXPECT_EQ(quiet.out.size(), shown.out.size());
}

TEST(CliCompare, VersionHelpAndUsageErrors) {
  CliResult version = RunCli({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // QUILLMERE_VERSION has to be a string literal, because it is joined to its neighbours at
  // compile time.
  EXPECT_EQ(version.out, "quillmere-cli " QUILLMERE_VERSION "\n");

  CliResult help = RunCli({"compare", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* part : {"--source", "--destination", "--data", "--all-primary-keys", "--output", "--execute",
                           "--quiet", "QUILLMERE_SOURCE_PASSWORD", "QUILLMERE_DESTINATION_PASSWORD", "ODBCINI"}) {
    EXPECT_TRUE(ContainsText(help.out, part)) << part;
  }

  // The missing option is reported although "x" is no usable connection, so the command line is
  // checked before a connection is tried.
  CliResult missing = RunCli({"compare", "--source", "x"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_TRUE(ContainsText(missing.err, "--destination is required"));
  // Running without arguments counts as a usage error and returns 2, unlike a request for help,
  // which returns 0.
  CliResult none = RunCli({});
  EXPECT_EQ(none.exit_code, 2);
}

}  // namespace
}  // namespace qm::test
